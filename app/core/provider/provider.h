#pragma once
// The provider account (player_api.php calls and the import of its live channels and films),
// the settings files of the account, sync and update check, and the bounds of every call.
// Pure rules and transfers: no widgets, callable from the pool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/http.h"

namespace zelvo::provider {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A failure whose text is fit for the user (already redacted).
class ProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read time-out, total deadline and body cap of one kind of call.
struct Bounds {
    std::chrono::milliseconds read;
    std::chrono::milliseconds total;
    std::int64_t max_bytes;
};
inline constexpr Bounds kTestBounds{25s, 60s, 1LL << 20};
inline constexpr Bounds kSeriesBounds{25s, 60s, 256LL << 20};
inline constexpr Bounds kImportBounds{25s, 300s, 256LL << 20};
inline constexpr Bounds kSyncBounds{15s, 60s, 64LL << 20};
inline constexpr Bounds kManifestBounds{15s, 30s, 1LL << 20};

// ---- settings files (secrets stored protected, plain in memory) ----
struct ProviderConfig {
    std::string base_url;
    std::string username;
    std::string password;
};
struct SyncConfig {
    std::string endpoint;
    std::string token;
};

// A plain secret found in the file is rewritten protected at once.
ProviderConfig load_provider(const std::filesystem::path& file);
SyncConfig load_sync(const std::filesystem::path& file);
// False (warning logged, nothing written) when the file or the protection fails.
bool save_provider(const std::filesystem::path& file, const ProviderConfig& config);
bool save_sync(const std::filesystem::path& file, const SyncConfig& config);

// Blanks trimmed, trailing "/" removed.
std::string trim_base(std::string_view server);
std::string trim(std::string_view text);
// application/x-www-form-urlencoded value.
std::string form_encode(std::string_view value);
// A stream path segment: "%", "/", "?", "#" and blanks percent-encoded, the rest as typed.
std::string path_segment(std::string_view value);

// ---- player_api.php ----
using Query = std::vector<std::pair<std::string, std::string>>;
// base + "/player_api.php?username=..&password=..[&action=..][&extra..]".
std::string xtream_url(const ProviderConfig& config, std::string_view action = {}, const Query& extra = {});
// The decoded reply. Throws ProviderError: missing fields, HTTP failure (client text, redacted),
// a reply that is no JSON ("O provedor respondeu em formato inesperado (<ação>).").
json xtream_call(const http::Client& client, const ProviderConfig& config, std::string_view action = {},
                 const Query& extra = {}, const Bounds& bounds = kTestBounds,
                 const http::CancelToken* cancel = nullptr);

// "Status: ..", "Conexões máximas: ..", "Conexões ativas: ..", "Expira: .." from a test reply.
std::string test_text(const json& reply);
// The count, " séries disponíveis.", a blank line and the first 1000 names.
std::string series_text(const json& reply);

struct ImportResult {
    std::vector<Channel> channels;  // live first, then films, each in server order
    std::size_t skipped = 0;        // entries without a stream id
};
// Parses one streams reply (an array of objects) record by record; throws ProviderError with
// the unexpected-format text for anything else. live: get_live_streams, else get_vod_streams.
void parse_streams(std::string_view body, const ProviderConfig& config, bool live, ImportResult& into,
                   std::string_view action);
// get_live_streams then get_vod_streams; any failure throws and nothing is returned.
ImportResult xtream_import_live_vod(const http::Client& client, const ProviderConfig& config,
                                    const http::CancelToken* cancel = nullptr,
                                    const Bounds& bounds = kImportBounds);

// The client's error text of a failed call, redacted (the password rides in the query).
std::string error_text(const std::exception& error);

}  // namespace zelvo::provider

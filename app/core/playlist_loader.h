#pragma once
// Loading a saved list from its caches or its address, off the window thread. The window only
// decides which result to apply (job tokens) and how to show it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/http.h"
#include "core/playlists.h"
#include "core/storage.h"

namespace zelvo::playlist_loader {

// Where a result came from; it only chooses the status text.
inline constexpr std::string_view kSourceSnapshot = "snapshot";
inline constexpr std::string_view kSourceParsedCache = "parsed_cache";
inline constexpr std::string_view kSourceUrl = "url";
inline constexpr std::string_view kSourceLocal = "local_m3u";

inline constexpr std::string_view kRefreshWarning =
    "Não foi possível atualizar a URL agora. Foi usada a última cópia local salva.";

struct LoadResult {
    ChannelList channels;
    GroupCounts group_counts;
    std::string source;
    std::string warning;
};
using LoadResultPtr = std::shared_ptr<const LoadResult>;

// Bounds of a list download: a live stream pasted as a list address must end.
struct DownloadLimits {
    std::chrono::milliseconds connect_timeout{6000};
    std::chrono::milliseconds read_timeout{20000};
    std::chrono::milliseconds total_timeout{std::chrono::minutes(10)};
    std::int64_t max_bytes = 1LL << 30;
};
DownloadLimits& download_limits();  // process-wide; tests shrink them

// The snapshot of a saved list, or null when missing or unreadable (never throws).
LoadResultPtr load_snapshot(std::string_view id) noexcept;

// The list as text: GET with the bounds above, decoded by list_text's rule. Throws http::HttpError.
std::string download_list(const std::string& url, const http::CancelToken* cancel = nullptr);

// Snapshot, parsed cache, raw cache or address, in that order (address first when refreshing);
// writes the caches back. Throws std::runtime_error with the text to show.
LoadResultPtr load_playlist(const playlists::PlaylistEntry& entry, bool refresh_from_url,
                            const http::CancelToken* cancel = nullptr);

// The PiP-only list (cache id pip_dedicated): snapshot, else raw cache, else a chunked download
// that becomes the raw cache only when complete. `report` gets (percent, text).
using Report = std::function<void(double, const std::string&)>;
LoadResultPtr load_pip_playlist(const playlists::PlaylistEntry& entry, const Report& report,
                                const http::CancelToken* cancel = nullptr);
void clear_pip_playlist_cache() noexcept;
// Removes a saved list's cache files. A load of that list still running writes none afterwards.
void remove_playlist_files(std::string_view id) noexcept;

// A local .m3u/.m3u8 file, parsed without a base address. Throws std::runtime_error.
LoadResultPtr load_local_file(const std::filesystem::path& path);

// Older versions kept one list (settings' last_playlist_source and saved_playlist.m3u). With an
// empty library and an http(s) source, adds "Lista anterior", makes it active and copies the old
// raw cache. Returns true when it migrated (playlists and settings then are already saved).
bool migrate_legacy_playlist(json& playlists, json& settings);

}  // namespace zelvo::playlist_loader

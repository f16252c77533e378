#pragma once
// The personal files of the suite folder: profiles with their favourites, the viewing history,
// the parental lock with its PIN, favourite folders and the PIN attempt counter. Rules only;
// the profiles feature shows and wires them.
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/channel.h"
#include "core/storage.h"

namespace zelvo::profiles {

inline constexpr std::string_view kDefaultProfile = "Padrão";

// ---- profiles.json ----
struct ProfilesDoc {
    std::string active;
    std::map<std::string, std::vector<std::string>> profiles;  // name -> favourite URLs, sorted
    json to_json() const;
};
// The file's content normalised as at start (see the member notes); main_favorites fill an
// active profile without favourites. changed: the result differs from what was read.
ProfilesDoc normalise_profiles(const json& data, const std::vector<std::string>& main_favorites);

// ---- history.json ----
struct HistoryEntry {
    json channel = json::object();  // name, group, logo, url, attrs
    double last_played = 0;
    std::int64_t play_count = 0;
    std::string type = "live";
    std::int64_t position_ms = 0;
    std::int64_t length_ms = 0;
    json to_json() const;
    static HistoryEntry from_json(const json& value);
    // The stored record (a channel again).
    Channel record() const;
};
using EntryPtr = std::shared_ptr<const HistoryEntry>;
using HistoryTable = std::map<std::string, EntryPtr, std::less<>>;  // URL -> entry
using HistorySnapshot = std::map<std::string, std::shared_ptr<const HistoryTable>>;

json channel_copy(const Channel& channel);
std::map<std::string, std::shared_ptr<HistoryTable>> history_from_json(const json& data);
json history_to_json(const HistorySnapshot& snapshot);
std::map<std::string, std::shared_ptr<HistoryTable>> history_from_plain(const nlohmann::json& data);
// The file's text (two-space indent), built without ordered-object lookups.
std::string history_text(const HistorySnapshot& snapshot);

// The lists of Home: entries whose channel the predicate hides are left out.
using HiddenFn = std::function<bool(const Channel&)>;
std::vector<EntryPtr> continue_entries(const HistoryTable& table, const HiddenFn& hidden);
std::vector<EntryPtr> recent_entries(const HistoryTable& table, const HiddenFn& hidden);
std::vector<EntryPtr> most_watched_entries(const HistoryTable& table, const HiddenFn& hidden);
bool continues(const HistoryEntry& entry);

// ---- parental.json ----
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

class Parental {
public:
    explicit Parental(std::filesystem::path file);

    std::string pin_hash;
    std::set<std::string> hidden_groups;
    std::set<std::string> blocked_channels;
    bool unlocked = false;

    bool has_pin() const { return !pin_hash.empty(); }
    bool lock_active() const { return has_pin() && !unlocked; }
    // Group names as the lists key them ("" counts as "Sem grupo").
    bool is_group_hidden(std::string_view group) const;
    bool is_channel_hidden(const Channel& channel) const;
    // Whether the lists name the channel (its URL or its group), locked or not.
    bool is_listed(const Channel& channel) const;
    // The lookup sets follow the lists; each refresh is a new generation.
    void refresh_cache();
    std::uint64_t generation() const { return generation_; }
    // Writes the file; the error text when that failed.
    std::optional<std::string> save() const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    StringSet groups_cache_;
    StringSet blocked_cache_;
    std::uint64_t generation_ = 0;
};

// ---- parental_attempts.json: wrong PINs in a row and the wait they earned ----
class PinAttempts {
public:
    static constexpr int kFreeTries = 5;
    static constexpr qint64 kFirstWaitS = 30;
    static constexpr qint64 kMaxWaitS = 15 * 60;
    explicit PinAttempts(std::filesystem::path file);
    // Seconds left before the PIN box may be offered again (0: now).
    qint64 wait_seconds(qint64 now_ms) const;
    void failed(qint64 now_ms);
    void succeeded();
    int failures() const { return failures_; }

private:
    void save() const;
    std::filesystem::path file_;
    int failures_ = 0;
    qint64 until_ms_ = 0;
};

// ---- favorite_collections.json ----
using Collections = std::map<std::string, std::vector<std::string>>;
Collections collections_from_json(const json& data);
json collections_to_json(const Collections& collections);

// ---- global search ----
std::string normalise(std::string_view text);
struct SearchHit {
    std::vector<std::size_t> rows;  // indices into the list, in list order
};
// Channels whose normalised "name group" contains the normalised text, at most cap; the
// predicate drops hidden ones. Fewer than two characters find nothing.
std::vector<std::size_t> search_channels(const std::vector<Channel>& channels, std::string_view text,
                                         const HiddenFn& hidden, std::size_t cap = 600);

// ---- TMDb ----
struct TmdbEndpoints {
    std::string api_base = "https://api.themoviedb.org";
    std::string image_base = "https://image.tmdb.org";
    std::string ca_file;  // extra trust anchor (tests)
};
// The name without a trailing "(19xx)"/"(20xx)", trimmed.
std::string tmdb_title(std::string_view name);
std::string tmdb_search_url(const TmdbEndpoints& ends, std::string_view key, std::string_view title);
std::string tmdb_poster_url(const TmdbEndpoints& ends, std::string_view poster_path);
struct TmdbResult {
    bool found = false;
    std::string text;
    std::string poster_path;
};
// Throws std::runtime_error when the reply has no results array.
TmdbResult parse_tmdb_reply(std::string_view body, std::string_view title);

}  // namespace zelvo::profiles

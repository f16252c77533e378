#pragma once
// The user's saved lists (playlists.json) and the settings keys naming the active list and the
// picture-in-picture list.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::playlists {

inline constexpr std::string_view kUnnamed = "Lista sem nome";
inline constexpr std::string_view kDefaultPipName = "Lista PiP";
inline constexpr std::string_view kLegacyName = "Lista anterior";

struct PlaylistEntry {
    std::string id;    // 32 lower-case hex digits; names the entry's cache files
    std::string name;  // as stored; may be empty
    std::string url;
    // The name to show: the stored name, or "Lista sem nome".
    std::string display_name() const { return name.empty() ? std::string(kUnnamed) : name; }
    friend bool operator==(const PlaylistEntry&, const PlaylistEntry&) = default;
};

// A fresh id: a random UUID as 32 lower-case hex digits.
std::string new_playlist_id();
// "Lista " + (count + 1): the name of a new entry left unnamed by the user.
std::string default_playlist_name(std::size_t count);
// Addresses the settings dialog accepts: "http://" or "https://" in any letter case.
bool is_playlist_url(std::string_view url);

// Entries of a playlists.json document, in order. Anything but a list gives no entries; elements
// that are not objects are skipped; missing texts read as empty. Entries whose id is not a valid
// id (hand-edited files, restored backups, the reserved PiP id) or repeats an earlier id get a
// fresh id; `mended` tells the caller to save the list back so the new ids last.
std::vector<PlaylistEntry> entries_from_json(const nlohmann::ordered_json& doc, bool* mended = nullptr);
nlohmann::ordered_json entries_to_json(const std::vector<PlaylistEntry>& entries);

// playlists.json in the data folder. load_playlists saves the file back when ids were mended.
std::vector<PlaylistEntry> load_playlists();
// Writes the whole list (never an entry with the reserved PiP id). Throws on failure.
void save_playlists(const std::vector<PlaylistEntry>& entries);

// The first entry with that id, or null.
const PlaylistEntry* find_playlist(const std::vector<PlaylistEntry>& entries, std::string_view id);

// Settings keys (settings.json), read with their defaults.
struct PlaylistSettings {
    std::string active_playlist_id;
    std::string active_playlist_name;
    bool pip_use_dedicated = false;
    std::string pip_playlist_name = std::string(kDefaultPipName);
    std::string pip_playlist_url;
};
PlaylistSettings read_playlist_settings(const nlohmann::ordered_json& settings);
void set_active_playlist(nlohmann::ordered_json& settings, std::string_view id, std::string_view name);
void set_pip_playlist(nlohmann::ordered_json& settings, bool use_dedicated, std::string_view name,
                      std::string_view url);

}  // namespace zelvo::playlists

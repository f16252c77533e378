#pragma once
// The application data folder and its JSON store: every JSON file of the player is read with
// load_json (never fails) and written whole and atomically with save_json.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

using json = nlohmann::ordered_json;

namespace storage {

inline constexpr const char* APP_DIR_NAME = "ZELVOStreamPlayerNative";
inline constexpr const char* FAVORITES_FILE = "favorites.json";
inline constexpr const char* PIP_FAVORITES_FILE = "pip_favorites.json";
inline constexpr const char* SETTINGS_FILE = "settings.json";
inline constexpr const char* PLAYLISTS_FILE = "playlists.json";
inline constexpr const char* PLAYLIST_CACHE_DIR = "playlists";
inline constexpr const char* PLAYLIST_PARSED_CACHE_DIR = "parsed_playlists";
inline constexpr const char* PLAYLIST_SNAPSHOT_DIR = "snapshots";
inline constexpr const char* PLAYLIST_CACHE_FILE = "saved_playlist.m3u";
// Cache id of the PiP-only list; never stands in playlists.json.
inline constexpr const char* PIP_CACHE_ID = "pip_dedicated";

// LOCALAPPDATA (the home folder when unset or empty) joined with the folder name.
std::filesystem::path resolve_app_dir();
// APP_DIR, resolved once per process.
const std::filesystem::path& app_dir();
// Creates APP_DIR and the three cache folders; called at start before anything is read.
void ensure_app_dirs();
// APP_DIR / name.
std::filesystem::path app_path(std::string_view name);

// True for a saved list id: exactly 32 lower-case hex digits.
bool is_playlist_id(std::string_view id);
// Cache paths of a saved list. Only ids that pass is_playlist_id (or PIP_CACHE_ID) become paths; anything else throws std::invalid_argument.
std::filesystem::path playlist_cache_path(std::string_view id);
std::filesystem::path playlist_parsed_cache_path(std::string_view id);
std::filesystem::path playlist_snapshot_path(std::string_view id);
std::filesystem::path legacy_playlist_snapshot_path(std::string_view id);

// The contents of path parsed as JSON, or fallback when absent or unreadable. A file that exists
// but does not parse is first copied beside itself as "<name>.corrupt" so a later save cannot
// destroy the user's only copy.
json load_json(const std::filesystem::path& path, json fallback = nullptr);

// Two-space indented UTF-8 JSON, key order kept, no final line end, written to "<path>.tmp",
// flushed to disk and renamed over path. Throws std::system_error / std::runtime_error.
void save_json(const std::filesystem::path& path, const json& data);

// After a restore this process must not write the restored files again (close flushes, late pool
// tasks): save_json to a sealed path writes nothing. Unsealed only when a restore is rolled back.
void seal_paths(const std::vector<std::filesystem::path>& paths);
void unseal_paths();
bool is_sealed(const std::filesystem::path& path);

}  // namespace storage
}  // namespace zelvo

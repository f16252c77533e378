/*
 * Resolves the per-user data folder once and derives every file and cache path from it. Cache
 * paths accept only validated ids. load_json reads a whole file and falls back to a caller
 * default, keeping a copy of text that will not parse. save_json writes through a temporary file.
 * A mutex-guarded list of sealed paths, filled by seal_paths and checked by save_json, turns
 * writes to those paths into no-ops until unseal_paths clears it.
 */
#include "core/storage.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/app_log.h"
#include "core/json_text.h"
#include "platform/atomic_file.h"

namespace zelvo::storage {

namespace fs = std::filesystem;

// Order of preference: LOCALAPPDATA, then USERPROFILE on Windows or HOME elsewhere, then the
// working directory.
fs::path resolve_app_dir() {
    const char* local = std::getenv("LOCALAPPDATA");
    fs::path base;
    if (local && *local) {
        base = fs::path(local);
    } else {
#ifdef _WIN32
        const char* home = std::getenv("USERPROFILE");
#else
        const char* home = std::getenv("HOME");
#endif
        base = home && *home ? fs::path(home) : fs::current_path();
    }
    return base / APP_DIR_NAME;
}

const fs::path& app_dir() {
    // A function-local static is initialised once, so environment changes made after the first
    // call are not seen.
    static const fs::path dir = resolve_app_dir();
    return dir;
}

void ensure_app_dirs() {
    const auto& dir = app_dir();
    // create_directories succeeds when the folders already exist and throws filesystem_error when
    // one cannot be made.
    fs::create_directories(dir);
    for (const char* sub : {PLAYLIST_CACHE_DIR, PLAYLIST_PARSED_CACHE_DIR, PLAYLIST_SNAPSHOT_DIR})
        fs::create_directories(dir / sub);
}

fs::path app_path(std::string_view name) { return app_dir() / fs::path(std::string(name)); }

bool is_playlist_id(std::string_view id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

namespace {

bool is_internal_cache_id(std::string_view id) { return id == PIP_CACHE_ID; }

fs::path cache_file(const char* folder, std::string_view id, const char* suffix) {
    // Only hex digits or the fixed PiP id reach the file name, so no separator or ".." can steer
    // the path out of the cache folder.
    if (!is_playlist_id(id) && !is_internal_cache_id(id))
        throw std::invalid_argument("invalid playlist id");
    return app_dir() / folder / (std::string(id) + suffix);
}

}  // namespace

fs::path playlist_cache_path(std::string_view id) {
    return cache_file(PLAYLIST_CACHE_DIR, id, ".m3u");
}
fs::path playlist_parsed_cache_path(std::string_view id) {
    return cache_file(PLAYLIST_PARSED_CACHE_DIR, id, ".json");
}
fs::path playlist_snapshot_path(std::string_view id) {
    return cache_file(PLAYLIST_SNAPSHOT_DIR, id, ".json.gz");
}
fs::path legacy_playlist_snapshot_path(std::string_view id) {
    return cache_file(PLAYLIST_SNAPSHOT_DIR, id, ".pkl");
}

namespace {

void keep_unreadable_copy(const fs::path& path, const std::string& content) {
    // An empty file falls back without a copy, since there is nothing to keep.
    if (content.empty()) return;
    try {
        fs::path aside = path;
        aside += ".corrupt";
        // A later unreadable load overwrites the previous ".corrupt" copy.
        platform::write_file_atomically(aside, fs::path(aside) += ".tmp", content);
    } catch (...) {
        // Nothing more can be done for it; the caller still gets its default.
    }
}

}  // namespace

json load_json(const fs::path& path, json fallback) {
    std::string content;
    {
        // A missing file returns fallback without creating anything.
        std::ifstream in(path, std::ios::binary);
        if (!in) return fallback;
        std::ostringstream ss;
        ss << in.rdbuf();
        if (in.bad()) return fallback;
        content = ss.str();
    }
    try {
        return json::parse(content);
    } catch (...) {
        keep_unreadable_copy(path, content);
        return fallback;
    }
}

namespace {

std::mutex& seal_mutex() {
    static std::mutex mu;
    return mu;
}
std::vector<fs::path>& sealed() {
    static std::vector<fs::path> paths;
    return paths;
}
// "dir/../settings.json" and its absolute form give the same key. Symlinks are not resolved; if
// absolute() fails, the given path is normalised as it is.
fs::path seal_key(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return (ec ? path : abs).lexically_normal();
}

}  // namespace

void seal_paths(const std::vector<fs::path>& paths) {
    std::lock_guard lock(seal_mutex());
    for (const auto& p : paths) sealed().push_back(seal_key(p));
}

void unseal_paths() {
    std::lock_guard lock(seal_mutex());
    sealed().clear();
}

bool is_sealed(const fs::path& path) {
    std::lock_guard lock(seal_mutex());
    if (sealed().empty()) return false;
    const fs::path key = seal_key(path);
    for (const auto& p : sealed())
        if (p == key) return true;
    return false;
}

void save_json(const fs::path& path, const json& data) {
    // The check comes first, so a sealed path does not even get its parent folders created.
    if (is_sealed(path)) {
        app_log::info("Arquivo restaurado preservado até reiniciar: " + path.filename().string());
        return;
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    fs::path tmp = path;
    tmp += ".tmp";
    platform::write_file_atomically(path, tmp, dump_json(data, 2));
}

}  // namespace zelvo::storage

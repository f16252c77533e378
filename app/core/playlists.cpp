/*
 * Reads and writes the saved playlist list and the settings keys for the active and PiP lists.
 * entries_from_json turns a JSON array into entries in file order, giving a fresh id to any entry
 * whose id storage::is_playlist_id rejects or that repeats an earlier one, and reports that repair
 * through mended. load_playlists uses the flag to write the list straight back so the new ids
 * last. save_playlists writes through entries_to_json, which drops the reserved PiP cache id. The
 * settings helpers read keys with defaults, and before writing they turn a settings value that is
 * not an object into an empty object.
 */
#include "core/playlists.h"

#include <QUuid>
#include <unordered_set>

#include "core/app_log.h"
#include "core/pytext.h"
#include "core/storage.h"

namespace zelvo::playlists {

using ojson = nlohmann::ordered_json;

namespace {

// An absent or null key gives an empty string; any other value goes through
// pytext::json_scalar_text.
std::string text_at(const ojson& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return pytext::json_scalar_text(*it);
}

}  // namespace

// Id128 formats the UUID as bare hex digits with no braces or hyphens.
std::string new_playlist_id() {
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

// count is the number of entries already there: with 2 entries the new one is "Lista 3".
std::string default_playlist_name(std::size_t count) { return "Lista " + std::to_string(count + 1); }

bool is_playlist_url(std::string_view url) {
    return pytext::starts_with_ascii_ci(url, "http://") || pytext::starts_with_ascii_ci(url, "https://");
}

// The seen set holds every id already given out, fresh ones included, so when two entries share an
// id the first keeps it and the later one is renamed.
std::vector<PlaylistEntry> entries_from_json(const ojson& doc, bool* mended) {
    std::vector<PlaylistEntry> entries;
    bool changed = false;
    if (doc.is_array()) {
        std::unordered_set<std::string> seen;
        for (const auto& item : doc) {
            // Skipped items do not set changed, so a file whose only oddity is stray non-object
            // items is not rewritten by load_playlists.
            if (!item.is_object()) continue;
            PlaylistEntry e{text_at(item, "id"), text_at(item, "name"), text_at(item, "url")};
            // Only a real id may ever name a cache file; anything else gets a new one.
            if (!storage::is_playlist_id(e.id) || seen.count(e.id)) {
                e.id = new_playlist_id();
                changed = true;
            }
            seen.insert(e.id);
            entries.push_back(std::move(e));
        }
    }
    // mended is optional; when given it is always written, and it is false for a clean list or a
    // document that is not a list.
    if (mended) *mended = changed;
    return entries;
}

ojson entries_to_json(const std::vector<PlaylistEntry>& entries) {
    ojson list = ojson::array();
    for (const auto& e : entries) {
        if (e.id == storage::PIP_CACHE_ID) continue;  // reserved for the PiP list's caches
        list.push_back(ojson{{"id", e.id}, {"name", e.name}, {"url", e.url}});
    }
    return list;
}

std::vector<PlaylistEntry> load_playlists() {
    bool mended = false;
    // An empty array is passed as the default document.
    const ojson doc = storage::load_json(storage::app_path(storage::PLAYLISTS_FILE), ojson::array());
    auto entries = entries_from_json(doc, &mended);
    // Only a list whose ids were repaired is written back, so the fresh ids stay the same on later
    // runs and keep naming the same cache files.
    if (mended && doc.is_array()) {
        // A failed save is logged and swallowed: the entries still return with their fresh ids for
        // this run, and the next load repairs the file again.
        try {
            save_playlists(entries);
        } catch (...) {
            app_log::swallowed("gravar playlists.json com ids corrigidos");
        }
    }
    return entries;
}

void save_playlists(const std::vector<PlaylistEntry>& entries) {
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), entries_to_json(entries));
}

// Linear scan, so with duplicate ids the first wins; the pointer points into the vector and is
// invalid after any change that reallocates or erases.
const PlaylistEntry* find_playlist(const std::vector<PlaylistEntry>& entries, std::string_view id) {
    for (const auto& e : entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Missing keys or keys of the wrong type keep the struct defaults; pip_use_dedicated accepts a
// boolean or a number, any non-zero number reading as true, and an empty pip_playlist_name keeps
// kDefaultPipName.
PlaylistSettings read_playlist_settings(const ojson& settings) {
    PlaylistSettings s;
    if (!settings.is_object()) return s;
    s.active_playlist_id = text_at(settings, "active_playlist_id");
    s.active_playlist_name = text_at(settings, "active_playlist_name");
    if (const auto it = settings.find("pip_use_dedicated"); it != settings.end()) {
        if (it->is_boolean()) s.pip_use_dedicated = it->get<bool>();
        else if (it->is_number()) s.pip_use_dedicated = it->get<double>() != 0;
    }
    const std::string pip_name = text_at(settings, "pip_playlist_name");
    if (!pip_name.empty()) s.pip_playlist_name = pip_name;
    s.pip_playlist_url = text_at(settings, "pip_playlist_url");
    return s;
}

void set_active_playlist(ojson& settings, std::string_view id, std::string_view name) {
    // A value that is not an object is replaced by an empty object, dropping whatever it held, so
    // the keys can be assigned.
    if (!settings.is_object()) settings = ojson::object();
    settings["active_playlist_id"] = std::string(id);
    settings["active_playlist_name"] = std::string(name);
}

void set_pip_playlist(ojson& settings, bool use_dedicated, std::string_view name, std::string_view url) {
    if (!settings.is_object()) settings = ojson::object();
    // All three keys are written together; an empty name written here is read back by
    // read_playlist_settings as kDefaultPipName.
    settings["pip_use_dedicated"] = use_dedicated;
    settings["pip_playlist_name"] = std::string(name);
    settings["pip_playlist_url"] = std::string(url);
}

}  // namespace zelvo::playlists

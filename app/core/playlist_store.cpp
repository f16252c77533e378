/*
 * Keeps the saved lists in memory, loaded once at construction. Each change method edits entries_,
 * marks the store changed and emits changed. Lookups by id are linear searches, and update and
 * replace_all return without marking or signalling when nothing differs.
 */
#include "core/playlist_store.h"

#include <algorithm>

namespace zelvo {

PlaylistStore::PlaylistStore(std::filesystem::path file, QObject* parent)
    : JsonFileStore(std::move(file), parent) {
    bool mended = false;
    // Loads with an empty array as the default; mended reports that entries_from_json altered some
    // entries.
    entries_ = playlists::entries_from_json(storage::load_json(path(), json::array()), &mended);
    // Caches are already named by the new ids from now on; the file must keep them.
    if (mended) mark_changed();
}

PlaylistStore::Entry PlaylistStore::add(std::string_view name, std::string_view url) {
    Entry entry{
        playlists::new_playlist_id(),
        name.empty() ? playlists::default_playlist_name(entries_.size()) : std::string(name),
        std::string(url)};
    entries_.push_back(entry);
    mark_changed();
    emit changed();
    return entry;
}

bool PlaylistStore::update(std::string_view id, std::string_view name, std::string_view url) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return false;
    // An unchanged entry still counts as found and returns true, without marking or signalling.
    if (it->name == name && it->url == url) return true;
    it->name = std::string(name);
    it->url = std::string(url);
    mark_changed();
    emit changed();
    return true;
}

bool PlaylistStore::remove(std::string_view id) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    mark_changed();
    emit changed();
    return true;
}

bool PlaylistStore::replace_all(std::vector<Entry> entries) {
    // Entries with the PiP cache id are dropped first, so that id never enters the saved lists.
    // The comparison below depends on order.
    std::erase_if(entries, [](const Entry& e) { return e.id == storage::PIP_CACHE_ID; });
    const bool same = entries.size() == entries_.size() &&
                      std::equal(entries.begin(), entries.end(), entries_.begin(), [](const Entry& a, const Entry& b) {
                          return a.id == b.id && a.name == b.name && a.url == b.url;
                      });
    if (same) return false;
    entries_ = std::move(entries);
    mark_changed();
    emit changed();
    return true;
}

}  // namespace zelvo

#pragma once
// The saved playlist entries (playlists.json) in file order, with a coalesced save after every
// change (see JsonFileStore). The reserved PiP cache id never stands in the file.
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file_store.h"
#include "core/playlists.h"

namespace zelvo {

class PlaylistStore : public JsonFileStore {
    Q_OBJECT
public:
    using Entry = playlists::PlaylistEntry;

    // A file that is not a list reads as no entries and items that are not objects are skipped
    // (the file is left as it is until something changes). Entries whose id is missing, invalid or
    // repeated get a fresh one, and that repair is saved, since the id names the cache files.
    explicit PlaylistStore(std::filesystem::path file = storage::app_path(storage::PLAYLISTS_FILE),
                           QObject* parent = nullptr);

    const std::vector<Entry>& entries() const { return entries_; }
    // The entry with that id, or null; the pointer lasts until the next change.
    const Entry* find(std::string_view id) const { return playlists::find_playlist(entries_, id); }

    // Appends an entry with a fresh id; an empty name becomes "Lista " + (count + 1).
    Entry add(std::string_view name, std::string_view url);
    // Renames and readdresses an entry in place; false when no entry has that id.
    bool update(std::string_view id, std::string_view name, std::string_view url);
    // False when no entry has that id.
    bool remove(std::string_view id);
    // The whole list at once (the settings dialog's edits); the reserved PiP id is dropped.
    // Returns whether anything changed.
    bool replace_all(std::vector<Entry> entries);

signals:
    void changed();

protected:
    json document() const override { return playlists::entries_to_json(entries_); }

private:
    std::vector<Entry> entries_;
};

}  // namespace zelvo

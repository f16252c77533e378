#pragma once
// A set of favourite stream URLs kept in one file: favorites.json for the main list,
// pip_favorites.json for the picture-in-picture. Written whole as an array sorted by code point,
// with a coalesced save after every change (see JsonFileStore).
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_file_store.h"

namespace zelvo {

class FavoritesStore : public JsonFileStore {
    Q_OBJECT
public:
    // Read once: a missing or unreadable file or one that is not an array gives an empty set; items
    // that are not texts are dropped. Nothing is written until something changes.
    explicit FavoritesStore(std::filesystem::path file, QObject* parent = nullptr);

    bool contains(std::string_view url) const { return urls_.find(url) != urls_.end(); }
    std::size_t size() const { return urls_.size(); }
    // Ascending code-point order (UTF-8 byte order).
    std::vector<std::string> urls() const { return {urls_.begin(), urls_.end()}; }

    // Each returns whether the set changed.
    bool add(std::string_view url);
    bool remove(std::string_view url);
    // Adds or removes; returns whether the URL is a favourite now.
    bool toggle(std::string_view url);
    // The whole set at once (profile switches); duplicates collapse.
    bool replace_all(const std::vector<std::string>& urls);

signals:
    void changed();

protected:
    json document() const override;

private:
    std::set<std::string, std::less<>> urls_;
};

}  // namespace zelvo

#include "core/favorites_store.h"

namespace zelvo {

FavoritesStore::FavoritesStore(std::filesystem::path file, QObject* parent)
    : JsonFileStore(std::move(file), parent) {
    const json doc = storage::load_json(path(), json::array());
    if (!doc.is_array()) return;
    for (const auto& item : doc)
        if (item.is_string()) urls_.insert(item.get<std::string>());
}

bool FavoritesStore::add(std::string_view url) {
    if (!urls_.emplace(url).second) return false;
    mark_changed();
    emit changed();
    return true;
}

bool FavoritesStore::remove(std::string_view url) {
    const auto it = urls_.find(url);
    if (it == urls_.end()) return false;
    urls_.erase(it);
    mark_changed();
    emit changed();
    return true;
}

bool FavoritesStore::toggle(std::string_view url) {
    if (!remove(url)) add(url);
    return contains(url);
}

bool FavoritesStore::replace_all(const std::vector<std::string>& urls) {
    std::set<std::string, std::less<>> next(urls.begin(), urls.end());
    if (next == urls_) return false;
    urls_ = std::move(next);
    mark_changed();
    emit changed();
    return true;
}

json FavoritesStore::document() const {
    // std::set<std::string> orders by unsigned bytes, which for UTF-8 is code-point order.
    json list = json::array();
    for (const auto& url : urls_) list.push_back(url);
    return list;
}

}  // namespace zelvo

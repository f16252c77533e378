/*
 * Keeps one JSON object of settings in memory, loaded at construction, with reads that fall back
 * to a default and writes that mark the store changed only when a key's text differs; document()
 * hands map_ to the base store.
 */
#include "core/r33_settings.h"

#include "core/json_text.h"

namespace zelvo {

R33SettingsStore::R33SettingsStore(std::filesystem::path file, QObject* parent)
    : JsonFileStore(std::move(file), parent), map_(storage::load_json(path(), json::object())) {
    if (!map_.is_object()) map_ = json::object();
}

std::shared_ptr<R33SettingsStore> R33SettingsStore::shared() {
    // A weak pointer means the store lives only while some caller holds it; after the last holder
    // releases it, the next call builds and loads a fresh one.
    static std::weak_ptr<R33SettingsStore> instance;
    auto store = instance.lock();
    if (!store) {
        store = std::make_shared<R33SettingsStore>(storage::app_path(R33_SETTINGS_FILE));
        instance = store;
    }
    return store;
}

json R33SettingsStore::value(std::string_view key, const json& fallback) const {
    const auto it = map_.find(key);
    return it == map_.end() ? fallback : *it;
}

void R33SettingsStore::set(std::string_view key, json value) {
    const auto it = map_.find(key);
    if (it != map_.end() && dump_json(*it) == dump_json(value)) return;
    map_[std::string(key)] = std::move(value);
    mark_changed();
}

}  // namespace zelvo

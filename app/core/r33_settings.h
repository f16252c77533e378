#pragma once
// r33_settings.json: one store for every feature that keeps keys there, so that none of them
// overwrites the others' keys. Window thread.
#include <memory>
#include <string_view>

#include "core/json_file_store.h"

namespace zelvo {

inline constexpr const char* R33_SETTINGS_FILE = "r33_settings.json";

class R33SettingsStore : public JsonFileStore {
public:
    // A missing or damaged file, or one that is not an object, gives an empty map.
    explicit R33SettingsStore(std::filesystem::path file, QObject* parent = nullptr);

    // The instance every feature of this process shares (created on first use, in the data folder).
    static std::shared_ptr<R33SettingsStore> shared();

    const json& map() const { return map_; }
    json value(std::string_view key, const json& fallback = nullptr) const;
    // Changed (and a save scheduled) only when the stored text would differ.
    void set(std::string_view key, json value);

protected:
    json document() const override { return map_; }

private:
    json map_;
};

}  // namespace zelvo

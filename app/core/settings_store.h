#pragma once
// The settings map (settings.json): read once, key order kept, typed getters for the keys the
// window owns, and a coalesced save after every change (see JsonFileStore).
#include <QString>
#include <string>
#include <string_view>

#include "core/json_file_store.h"
#include "core/settings_model.h"

namespace zelvo {

class SettingsStore : public JsonFileStore {
    Q_OBJECT
public:
    // A file that is missing, unreadable or not an object gives the defaults; nothing is written
    // until something changes.
    explicit SettingsStore(std::filesystem::path file = storage::app_path(storage::SETTINGS_FILE),
                           QObject* parent = nullptr);

    const json& map() const { return settings_; }
    // The stored value, or fallback when the key is missing.
    json value(std::string_view key, const json& fallback = nullptr) const;
    // Stores the value (a new key goes last); changed only when what would be written differs.
    void set(std::string_view key, json value);
    // Every key of an edited copy of the map (keys it lacks stay as they are).
    void assign(const json& map);

    int volume() const { return settings_model::main_volume(settings_); }
    bool muted() const { return settings_model::main_muted(settings_); }
    QString language() const { return settings_model::language(settings_); }
    QString video_display_mode() const { return settings_model::display_mode(settings_); }
    std::string active_playlist_id() const;
    std::string active_playlist_name() const;
    bool pip_use_dedicated() const;
    std::string pip_playlist_name() const;
    std::string pip_playlist_url() const;
    bool main_video_adjust_enabled() const {
        return settings_model::main_video_adjust_enabled(settings_);
    }
    std::string main_video_preset() const { return settings_model::main_video_preset(settings_); }
    settings_model::VideoAdjust main_video_adjust() const {
        return settings_model::main_video_adjust(settings_);
    }

    // Setters for the same keys, storing the normalised form.
    void set_volume(int volume);
    void set_muted(bool muted) { set("muted", muted); }
    void set_language(const QString& language);
    void set_video_display_mode(const QString& mode);
    void set_active_playlist(std::string_view id, std::string_view name);
    void set_pip_playlist(bool use_dedicated, std::string_view name, std::string_view url);
    void set_main_video_adjust(bool enabled, const settings_model::VideoAdjust& values,
                               std::string_view preset);

signals:
    void changed(const QString& key);

protected:
    json document() const override { return settings_; }

private:
    json settings_;
};

}  // namespace zelvo

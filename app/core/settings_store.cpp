/*
 * Holds the settings map in memory, loaded once through settings_model::load when the store is
 * built. Every write goes through set, which skips values that would serialise the same. Otherwise
 * set stores the value, calls mark_changed and emits changed with the key. The typed setters
 * normalise their input before calling set, and the playlist getters read through
 * playlists::read_playlist_settings on each call.
 */
#include "core/settings_store.h"

#include <algorithm>

#include "core/json_text.h"
#include "core/playlists.h"

namespace zelvo {

// The JsonFileStore base is built before the members, so path() already holds the file when
// settings_ is loaded.
SettingsStore::SettingsStore(std::filesystem::path file, QObject* parent)
    : JsonFileStore(std::move(file), parent), settings_(settings_model::load(path())) {}

json SettingsStore::value(std::string_view key, const json& fallback) const {
    const auto it = settings_.find(key);
    // Returns a copy, and hands back the fallback as given when the key is absent.
    return it == settings_.end() ? fallback : *it;
}

void SettingsStore::set(std::string_view key, json value) {
    const auto it = settings_.find(key);
    // Compared as the file would hold them, so 1 and 1.0 count as different values.
    if (it != settings_.end() && dump_json(*it) == dump_json(value)) return;
    settings_[std::string(key)] = std::move(value);
    mark_changed();
    emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

// A non-object is ignored; each key is set separately, so each key that really changes emits its
// own signal, and keys not in map keep their values.
void SettingsStore::assign(const json& map) {
    if (!map.is_object()) return;
    for (auto it = map.begin(); it != map.end(); ++it) set(it.key(), it.value());
}

std::string SettingsStore::active_playlist_id() const {
    return playlists::read_playlist_settings(settings_).active_playlist_id;
}
std::string SettingsStore::active_playlist_name() const {
    return playlists::read_playlist_settings(settings_).active_playlist_name;
}
bool SettingsStore::pip_use_dedicated() const {
    return playlists::read_playlist_settings(settings_).pip_use_dedicated;
}
std::string SettingsStore::pip_playlist_name() const {
    return playlists::read_playlist_settings(settings_).pip_playlist_name;
}
std::string SettingsStore::pip_playlist_url() const {
    return playlists::read_playlist_settings(settings_).pip_playlist_url;
}

void SettingsStore::set_volume(int volume) {
    set("volume", std::clamp(volume, 0, 100));
}

// Anything other than exactly "en" is stored as "pt".
void SettingsStore::set_language(const QString& language) {
    set("language", language == QLatin1String("en") ? "en" : "pt");
}

void SettingsStore::set_video_display_mode(const QString& mode) {
    set("video_display_mode",
        settings_model::find_display_mode(mode) ? mode.toStdString() : "auto");
}

// These are two independent sets, so if only the name differs, only "active_playlist_name" is
// signalled.
void SettingsStore::set_active_playlist(std::string_view id, std::string_view name) {
    set("active_playlist_id", std::string(id));
    set("active_playlist_name", std::string(name));
}

void SettingsStore::set_pip_playlist(bool use_dedicated, std::string_view name,
                                     std::string_view url) {
    set("pip_use_dedicated", use_dedicated);
    set("pip_playlist_name", std::string(name));
    set("pip_playlist_url", std::string(url));
}

void SettingsStore::set_main_video_adjust(bool enabled, const settings_model::VideoAdjust& values,
                                          std::string_view preset) {
    set("main_video_adjust_enabled", enabled);
    set("main_video_adjust", settings_model::video_adjust_json(values));
    set("main_video_preset", std::string(preset));
}

}  // namespace zelvo

/*
 * Keeps the settings as one JSON object, map_, that starts from the defaults with the file's keys
 * laid over them. Getters read map_ with type checks. set() writes into map_, marks the store
 * changed and emits changed(key). The whole map, unknown stored keys included, is what gets saved.
 */
#include "core/r32_settings.h"

#include "core/storage.h"

namespace zelvo::r32 {

R32Settings::R32Settings(std::filesystem::path file, QObject* parent)
    : JsonFileStore(std::move(file), parent), map_(defaults()) {
    const json stored = storage::load_json(path(), json::object());
    // A loaded value that is not an object leaves the defaults as they are. Stored keys replace
    // defaults even when their type is wrong.
    if (stored.is_object())
        for (const auto& [key, value] : stored.items()) map_[key] = value;
}

json R32Settings::defaults() {
    return json{{"epg_auto", true},          {"epg_auto_source", ""},    {"resume_last_channel", true},
                {"last_channel", nullptr},   {"minimize_to_tray", false}, {"hide_broken", false},
                {"record_dir", ""},          {"catchup_tz_offset_hours", 0}};
}

bool R32Settings::flag(std::string_view key, bool fallback) const {
    const auto it = map_.find(key);
    // A value of another type, such as the string "true", yields the fallback rather than being
    // converted.
    return it != map_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string R32Settings::text(std::string_view key) const {
    const auto it = map_.find(key);
    return it != map_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long R32Settings::catchup_tz_offset_hours() const {
    const auto it = map_.find("catchup_tz_offset_hours");
    // Only an integer counts; a stored 1.5 or "2" reads as 0.
    return it != map_.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

std::optional<Channel> R32Settings::last_channel() const {
    const auto it = map_.find("last_channel");
    if (it == map_.end() || !it->is_object()) return std::nullopt;
    const auto url = it->find("url");
    // A record without a non-empty url string counts as absent, and any exception from
    // Channel::from_json also gives none.
    if (url == it->end() || !url->is_string() || url->get<std::string>().empty()) return std::nullopt;
    try {
        return Channel::from_json(*it);
    } catch (...) {
        return std::nullopt;
    }
}

void R32Settings::set(std::string_view key, json value) {
    auto it = map_.find(key);
    // Setting an equal value does nothing: no save is scheduled and no signal is emitted.
    if (it != map_.end() && *it == value) return;
    map_[std::string(key)] = std::move(value);
    mark_changed();
    emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

void R32Settings::set_last_channel(const Channel& channel) {
    // The five keys of a record; catch-up and catalogue extras stay out.
    json record = Channel::make(channel.name(), channel.group(), channel.logo(), channel.url(), channel.attrs()).to_json();
    set("last_channel", std::move(record));
}

}  // namespace zelvo::r32

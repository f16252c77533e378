#pragma once
// The settings map's defaults and the values the window normalises at construction.
#include <QString>
#include <array>
#include <filesystem>
#include <string>

#include "core/storage.h"

namespace zelvo::settings_model {

struct DisplayMode {
    const char* key;
    const char* label_pt;
    const char* label_en;
    const char* aspect;  // "" = the source's own; "fill" = computed from the surface
};

// In menu and selector order.
const std::array<DisplayMode, 6>& display_modes();
const DisplayMode* find_display_mode(const QString& key);

// The map a missing or unreadable settings.json starts as.
json defaults();
// settings.json read through load_json; anything that is not an object gives the defaults.
json load();
json load(const std::filesystem::path& file);

// `volume` as an integer clamped to 0..100; 80 when it is not a number.
int main_volume(const json& settings);
// `muted` as a boolean (truthiness of the stored value).
bool main_muted(const json& settings);
// "pt" or "en"; anything else is "pt".
QString language(const json& settings);
// One of the six display mode keys; anything else is "auto".
QString display_mode(const json& settings);

// Picture adjustment values as stored; clamping is the player's business.
struct VideoAdjust {
    double brightness = 100;
    double contrast = 100;
    double saturation = 100;
    double gamma = 100;
    double hue = 0;
    friend bool operator==(const VideoAdjust&, const VideoAdjust&) = default;
};
// `main_video_adjust_enabled` by truthiness, false when missing.
bool main_video_adjust_enabled(const json& settings);
// `main_video_preset` as stored when it is a text, else "Padrão".
std::string main_video_preset(const json& settings);
// `main_video_adjust`: each value that is a number (not a boolean), else its default.
VideoAdjust main_video_adjust(const json& settings);
// The map form written back: whole numbers stay integers so the file keeps its look.
json video_adjust_json(const VideoAdjust& values);

}  // namespace zelvo::settings_model

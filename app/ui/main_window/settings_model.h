#pragma once
// The settings map's defaults and the values the window normalises at construction.
#include <QString>
#include <array>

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

// `volume` as an integer clamped to 0..100; 80 when it is not a number.
int main_volume(const json& settings);
// `muted` as a boolean (truthiness of the stored value).
bool main_muted(const json& settings);
// "pt" or "en"; anything else is "pt".
QString language(const json& settings);
// One of the six display mode keys; anything else is "auto".
QString display_mode(const json& settings);

}  // namespace zelvo::settings_model

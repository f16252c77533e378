#pragma once
// Layout profiles of the main window by window and screen width, and the shrinking of the control
// strip's buttons so the bottom bar always fits the screen.
#include <QString>
#include <array>
#include <vector>

namespace zelvo::responsive {

// "phone", "tablet", "desktop" or "tv" for window width w and screen available width s (0: unknown).
QString profile_for(int window_w, int screen_w);

struct ProfileSettings {
    int outer_margin, outer_spacing;
    int pane_left, pane_spacing;
    bool menu_bar, list_label_and_open;
    const char* settings_text;
    int selector_min_w;
    const char* close_text;
    int logo_w, logo_h;  // 0: hidden
    int info_max_h, strip_max_h;  // 0: unchanged
    int name_px, group_px, list_title_px;  // list title 0: unchanged
    int pill_min_w, pill_max_w, pill_max_h;
    int mute_w, mute_h, mute_icon;
    int slider_min_w, slider_max_w;
    int top_min_h, mute_close_min_h;
    int search_h, search_vmargin;
    int row_font_px, row_pad_x, row_pad_y;
};
const ProfileSettings& settings_for(const QString& profile);

// Splitter sizes (left pane first) for the profile, orientation and window size.
std::array<int, 2> splitter_sizes(const QString& profile, bool vertical, int w, int h);

// The eight captioned buttons (PiP, favourites, play, pause, stop, full screen, audio, picture).
inline constexpr int kStripButtons = 8;
struct StripInput {
    QString profile;
    int window_w = 0;
    int available = 0;  // available bar width
    int others = 0;     // other widgets, margins and spacing (spacing counted at 7)
    int gaps = 0;       // spacing gaps in the strip
    std::array<int, kStripButtons + 1> min_hints{};  // + record button
};
struct StripResult {
    std::array<int, kStripButtons + 1> widths{};  // the record button last
    int height = 48;
    bool squeezed = false;
    int spacing = 7;
};
StripResult fit_strip(const StripInput& in);

}  // namespace zelvo::responsive

/*
 * Chooses one of four layout profiles from window and screen widths, then turns a profile name
 * into widget settings, splitter sizes and strip button widths. Each function that takes a name
 * treats anything other than "phone", "tablet" or "tv" as desktop. fit_strip picks a row of widths
 * by profile and window width, and scales the row down by one factor when the bar is too narrow.
 */
#include "ui/responsive_rules.h"

#include <algorithm>

namespace zelvo::responsive {

QString profile_for(int w, int s) {
    if (w <= 700) return QStringLiteral("phone");
    // A window up to 1180 wide is always a tablet. From 1181 to 1499 it is a tablet only on a
    // known screen narrower than 1500. For example, w=1400 with s=1440 gives tablet, w=1400 with
    // s=0 gives desktop, and w=1550 falls through to desktop.
    if (w <= 1180 || (w < 1500 && s > 0 && s < 1500)) return QStringLiteral("tablet");
    if (w >= 1600) return QStringLiteral("tv");
    return QStringLiteral("desktop");
}

// Returns a reference to a function-local static, so the reference stays valid for the whole run;
// the four tables are built once, on the first call.
const ProfileSettings& settings_for(const QString& profile) {
    static const ProfileSettings phone{6, 6, 0, 6, false, false, "⚙", 120, "✕", 0, 0, 0, 0, 15, 12, 0,
                                       118, 150, 26, 28, 22, 16, 54, 84, 46, 46, 34, 3, 11, 8, 6};
    static const ProfileSettings tablet{8, 8, 4, 4, true, false, "⚙ Config.", 160, "✕ Fechar", 150, 84, 122, 58,
                                        17, 13, 0, 150, 180, 26, 30, 24, 17, 78, 105, 46, 46, 30, 3, 12, 8, 6};
    static const ProfileSettings desktop{12, 10, 6, 8, true, true, "Config.", 150, "✕ Fechar app", 170, 94, 122, 60,
                                         16, 12, 13, 180, 205, 27, 30, 24, 17, 96, 120, 36, 34, 28, 3, 12, 9, 7};
    static const ProfileSettings tv{16, 12, 8, 4, true, true, "Config.", 260, "✕ Fechar app", 190, 106, 126, 62,
                                    19, 13, 16, 190, 220, 28, 30, 24, 17, 110, 138, 48, 36, 28, 3, 15, 9, 7};
    if (profile == QLatin1String("phone")) return phone;
    if (profile == QLatin1String("tablet")) return tablet;
    if (profile == QLatin1String("tv")) return tv;
    return desktop;
}

std::array<int, 2> splitter_sizes(const QString& profile, bool vertical, int w, int h) {
    // Phone always splits by height and ignores the vertical flag and the width: h=800 gives 344
    // and 456, and short windows keep the 260 and 300 minimums.
    if (profile == QLatin1String("phone")) return {std::max(260, int(0.43 * h)), std::max(300, int(0.57 * h))};
    if (profile == QLatin1String("tablet")) {
        if (vertical) return {std::max(320, int(0.42 * h)), std::max(380, int(0.58 * h))};
        const int l = std::min(280, std::max(235, int(0.22 * w)));
        return {l, std::max(620, w - l - 40)};
    }
    if (profile == QLatin1String("tv")) {
        const int l = std::min(240, std::max(220, int(0.135 * w)));
        return {l, std::max(1100, w - l - 50)};
    }
    // On desktop the left pane is 16.5% of w, clamped to 220..250. For example, w=1600 gives 250,
    // and the right pane is max(760, 1305) = 1305.
    const int l = std::min(250, std::max(220, int(0.165 * w)));
    return {l, std::max(760, w - l - 45)};
}

StripResult fit_strip(const StripInput& in) {
    // PiP, favourites, play, pause, stop, full screen, audio, picture; the record button as stop.
    static constexpr int widths[3][kStripButtons] = {{92, 110, 162, 94, 92, 126, 98, 102},
                                                     {102, 124, 178, 104, 100, 140, 108, 112},
                                                     {112, 134, 192, 112, 106, 148, 114, 116}};
    const bool compact = in.profile == QLatin1String("phone") || in.window_w < 860;
    const bool tight = compact || (in.profile == QLatin1String("tablet") && in.window_w < 1080);
    const int tier = compact ? 0 : tight ? 1 : 2;
    StripResult out;
    out.height = compact ? 40 : tight ? 44 : 48;
    int wanted = 0;
    for (int i = 0; i < kStripButtons; ++i) {
        out.widths[i] = widths[tier][i];
        wanted += out.widths[i];
    }
    // The record button has no column of its own and reuses the stop width at index 4, so tier 2
    // wants 1034 + 106 = 1140 in all.
    out.widths[kStripButtons] = widths[tier][4];
    wanted += out.widths[kStripButtons];

    int floors = 0;
    for (int hint : in.min_hints) floors += hint + 6;
    int others = in.others;
    int room = in.available - others;
    // When there is too little room beyond the buttons' floors, spacing drops from 7 to 4, so 3
    // pixels per gap are taken back from the total for the other widgets.
    if (room < floors + 40) {
        out.squeezed = true;
        out.spacing = 4;
        others -= 3 * in.gaps;
        room = in.available - others;
    }
    // All nine buttons are scaled by the one factor room/wanted. For example, with room 912 in
    // tier 2, play's 192 becomes int(192*912/1140) = 153.
    if (wanted > room && room > 0) {
        for (std::size_t i = 0; i < out.widths.size(); ++i)
            out.widths[i] = std::max(int(double(out.widths[i]) * room / wanted), in.min_hints[i] + 6);
    }
    return out;
}

}  // namespace zelvo::responsive

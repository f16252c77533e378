#pragma once
// Rules of the main screen's playback controls that do not need widgets: seek bar texts and
// ranges, jump targets, display mode ratios, picture adjustments, the volume icon and the
// repeated-click guard. The player is reached through a thin interface so tests can record calls.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string>

#include "core/storage.h"
#include "media/player_control.h"
#include "core/settings_model.h"

namespace zelvo::playback {

// "mm:ss", or "hh:mm:ss" from one hour on; negative counts as 0.
QString format_seek_time(qint64 ms);

struct SeekView {
    bool live = true;
    int slider_max = 0;
    int slider_value = 0;
    QString elapsed;
    QString total;
};
// What the bar shows for a player's length, time and seekability.
SeekView seek_view(qint64 length_ms, qint64 time_ms, std::optional<bool> seekable);
// A jump target clamped to 0 .. length - 250 ms (not below 0 when the length is unknown).
qint64 clamp_seek_target(qint64 target_ms, qint64 length_ms);
// Target of a relative jump from the current time (negative counts as 0).
qint64 relative_seek_target(qint64 time_ms, qint64 delta_ms, qint64 length_ms);

// The key, or "auto" for a key outside the table.
QString normalize_display_mode(const QString& key);
// The surface's width:height reduced by their greatest common divisor; nullopt for an empty surface.
std::optional<std::string> fill_ratio(int width, int height);
// Scale 0 and the mode's aspect ratio for a surface of that size.
void apply_display_mode(PlayerControl& player, const QString& key, int surface_w, int surface_h);

// The adjust filter on or off; when on, clamped values (hue only when not 0, float first).
void apply_video_adjustments(PlayerControl& player, bool enabled, const json& values);

// "volume_muted.svg", "volume_low.svg" (1..45) or "volume_high.svg".
const char* volume_icon_file(int volume, bool muted);

// A single click on the same address within 0.45 s starts nothing.
class ClickGuard {
public:
    static constexpr double WINDOW_S = 0.45;
    bool accept(const std::string& url, double now_s);
    std::string last_url;
    double last_s = 0;
    bool has_last = false;
};

}  // namespace zelvo::playback

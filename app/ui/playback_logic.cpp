/*
 * Helpers for the player controls. They turn positions into seek-bar text and slider values and
 * keep seek targets in range. They map display-mode keys and video adjustments into PlayerControl
 * calls, pick the volume icon and drop quick repeat clicks. Only ClickGuard keeps state between
 * calls.
 */
#include "ui/playback_logic.h"

#include <algorithm>
#include <numeric>

namespace zelvo::playback {

// Truncates to whole seconds and treats negatives as zero; hours appear only when nonzero.
// Example: 3,725,000 ms gives "01:02:05", and 65,000 ms gives "01:05".
QString format_seek_time(qint64 ms) {
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0) return two(h) + ':' + two(m) + ':' + two(s);
    return two(m) + ':' + two(s);
}

// With no seekable answer, a stream counts as seekable when it is longer than one second;
// otherwise it is shown as live. Example: length 90,500 and time 100,000 clamp to 90,500, giving
// slider max 90, value 90 and "01:30" for both texts.
SeekView seek_view(qint64 length_ms, qint64 time_ms, std::optional<bool> seekable) {
    SeekView view;
    const bool can_seek = seekable.value_or(length_ms > 1000);
    if (length_ms <= 1000 || !can_seek) {
        view.elapsed = time_ms > 0 ? format_seek_time(time_ms) : QStringLiteral("00:00");
        view.total = QStringLiteral("AO VIVO");
        return view;
    }
    const qint64 t = std::clamp<qint64>(time_ms, 0, length_ms);
    view.live = false;
    view.slider_max = static_cast<int>(std::max<qint64>(1, length_ms / 1000));
    view.slider_value = static_cast<int>(std::min<qint64>(t / 1000, view.slider_max));
    view.elapsed = format_seek_time(t);
    view.total = format_seek_time(length_ms);
    return view;
}

// With a known length, the target stays 250 ms short of the end: length 60,000 and target 70,000
// give 59,750. An unknown length only stops negatives.
qint64 clamp_seek_target(qint64 target_ms, qint64 length_ms) {
    if (length_ms > 0) return std::clamp<qint64>(target_ms, 0, std::max<qint64>(0, length_ms - 250));
    return std::max<qint64>(0, target_ms);
}

qint64 relative_seek_target(qint64 time_ms, qint64 delta_ms, qint64 length_ms) {
    return clamp_seek_target(std::max<qint64>(0, time_ms) + delta_ms, length_ms);
}

QString normalize_display_mode(const QString& key) {
    return settings_model::find_display_mode(key) ? key : QStringLiteral("auto");
}

// Reduced by the greatest common divisor: 1920×1080 gives "16:9".
std::optional<std::string> fill_ratio(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const int g = std::gcd(width, height);
    return std::to_string(width / g) + ":" + std::to_string(height / g);
}

// Scale is reset first. An unknown key or an empty aspect clears the ratio, and "fill" uses the
// surface, giving no ratio while the surface has no size.
void apply_display_mode(PlayerControl& player, const QString& key, int surface_w, int surface_h) {
    player.set_scale(0.0f);
    const auto* mode = settings_model::find_display_mode(key);
    const std::string aspect = mode ? mode->aspect : "";
    if (aspect.empty()) player.set_aspect_ratio(std::nullopt);
    else if (aspect == "fill") player.set_aspect_ratio(fill_ratio(surface_w, surface_h));
    else player.set_aspect_ratio(aspect);
}

namespace {

double number_or(const json& values, const char* key, double fallback) {
    if (!values.is_object()) return fallback;
    const auto it = values.find(key);
    if (it == values.end() || !it->is_number() || it->is_boolean()) return fallback;
    return it->get<double>();
}

}  // namespace

// Settings are percentages, clamped to their range and sent divided by 100: brightness 150 becomes
// 1.3, and a missing value becomes 1.0. Hue stays in degrees within ±30; if the float call is
// refused, it is sent as a truncated int.
void apply_video_adjustments(PlayerControl& player, bool enabled, const json& values) {
    player.set_adjust_int("Enable", enabled ? 1 : 0);
    if (!enabled) return;
    const struct {
        const char* key;
        const char* option;
        double lo, hi;
    } ranges[] = {{"brightness", "Brightness", 70, 130},
                  {"contrast", "Contrast", 70, 130},
                  {"saturation", "Saturation", 70, 140},
                  {"gamma", "Gamma", 70, 130}};
    for (const auto& r : ranges) {
        const double v = std::clamp(number_or(values, r.key, 100), r.lo, r.hi);
        player.set_adjust_float(r.option, static_cast<float>(v / 100.0));
    }
    const double hue = std::clamp(number_or(values, "hue", 0), -30.0, 30.0);
    if (hue == 0) return;  // a hue of 0 tints some drivers' output; never sent
    if (!player.set_adjust_float("Hue", static_cast<float>(hue)))
        player.set_adjust_int("Hue", static_cast<int>(hue));
}

const char* volume_icon_file(int volume, bool muted) {
    if (muted || volume <= 0) return "volume_muted.svg";
    if (volume <= 45) return "volume_low.svg";
    return "volume_high.svg";
}

// A repeat of the last accepted URL within WINDOW_S seconds is refused. Refusals don't move the
// timestamp, so the window counts from the last accepted click.
bool ClickGuard::accept(const std::string& url, double now_s) {
    if (has_last && url == last_url && now_s - last_s < WINDOW_S) return false;
    last_url = url;
    last_s = now_s;
    has_last = true;
    return true;
}

}  // namespace zelvo::playback

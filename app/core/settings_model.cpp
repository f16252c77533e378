/*
 * Reads the settings map tolerantly: as_integer, truthy and number_or turn whatever JSON a key
 * holds into the number or flag a getter needs. Each getter falls back to a fixed default when its
 * key is missing or unusable. defaults and load supply the starting map, display_modes is one
 * static table that find_display_mode searches by key, and video_adjust_json writes picture values
 * back with whole numbers kept as integers.
 */
#include "core/settings_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

namespace zelvo::settings_model {
namespace {

// The integer a stored value stands for: numbers are truncated, booleans are 0/1, and a text is
// read when it is an optionally signed run of digits with blanks around it.
std::optional<long long> as_integer(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<unsigned long long>();
            // Unsigned values above the long long maximum saturate at that maximum instead of
            // wrapping to a negative number.
            return static_cast<long long>(std::min<unsigned long long>(u, std::numeric_limits<long long>::max()));
        }
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // Truncates toward zero and then clamps to ±1e15, which always fits: 3.9 gives 3, -2.5
        // gives -2 and 1e20 gives 1e15, while NaN and infinities give nullopt.
        d = std::clamp(std::trunc(d), -1e15, 1e15);
        return static_cast<long long>(d);
    }
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    auto begin = text.find_first_not_of(" \t\r\n\f\v");
    // An empty text, or one made only of blanks, is not a number.
    if (begin == std::string::npos) return std::nullopt;
    auto end = text.find_last_not_of(" \t\r\n\f\v") + 1;
    std::string digits = text.substr(begin, end - begin);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    // Leading zeros are removed but one digit always stays: "007" becomes "7" and "000" becomes
    // "0".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // More than 15 significant digits saturate at ±1e15 so stoll cannot overflow; a short text
    // such as " -42 " gives -42.
    if (digits.size() > 15) return negative ? -1'000'000'000'000'000LL : 1'000'000'000'000'000LL;
    long long n = std::stoll(digits);
    return negative ? -n : n;
}

// A stored flag the way the window always read it: null, false, 0, "" and empty containers are off.
bool truthy(const json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    // Numbers compare as double, so 0 and 0.0 are both off.
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    // Arrays and objects are off only when they are empty.
    return !value.empty();
}

double number_or(const json& values, const char* key, double fallback) {
    const auto it = values.find(key);
    // A key that is present but not numeric, including a string, also takes the fallback.
    if (it == values.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

json whole_or_real(double v) {
    // 100.0 is written as 100 and 1.5 stays 1.5; magnitudes of 1e15 or more stay doubles, so the
    // cast cannot overflow.
    if (std::trunc(v) == v && std::abs(v) < 1e15) return static_cast<long long>(v);
    return v;
}

}  // namespace

const std::array<DisplayMode, 6>& display_modes() {
    // Built once on the first call; the pointers that find_display_mode returns into it stay valid
    // for the rest of the program.
    static const std::array<DisplayMode, 6> modes{{
        {"auto", "Automático", "Automatic", ""},
        {"16_9", "Padrão 16:9", "Standard 16:9", "16:9"},
        {"wide_21_9", "Wide 21:9", "Wide 21:9", "21:9"},
        {"cinema_235", "Cinema 2.35:1", "Cinema 2.35:1", "235:100"},
        {"4_3", "Clássico 4:3", "Classic 4:3", "4:3"},
        {"fill", "Preencher janela", "Fill window", "fill"},
    }};
    return modes;
}

const DisplayMode* find_display_mode(const QString& key) {
    for (const auto& mode : display_modes())
        if (key == QLatin1String(mode.key)) return &mode;
    return nullptr;
}

json defaults() {
    json s = json::object();
    s["active_playlist_id"] = "";
    s["active_playlist_name"] = "";
    s["volume"] = 80;
    s["muted"] = false;
    s["language"] = "pt";
    s["video_display_mode"] = "auto";
    s["main_eq_enabled"] = false;
    s["main_eq_preset"] = "Flat";
    s["main_eq_preamp"] = 0;
    s["main_eq_bands"] = json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    s["main_spatial_mode"] = "off";
    s["main_audio_output_mode"] = "auto";
    s["main_windows_spatial_compat"] = false;
    s["main_video_adjust_enabled"] = false;
    s["main_video_preset"] = "Padrão";
    s["main_video_adjust"] = video_adjust_json(VideoAdjust{});
    return s;
}

json load() { return load(storage::app_path(storage::SETTINGS_FILE)); }

json load(const std::filesystem::path& file) {
    json loaded = storage::load_json(file, nullptr);
    // Anything other than an object gives the whole defaults map; an object is returned as read,
    // with no missing default keys merged in.
    return loaded.is_object() ? loaded : defaults();
}

int main_volume(const json& settings) {
    auto it = settings.find("volume");
    if (it == settings.end()) return 80;
    auto value = as_integer(*it);
    if (!value) return 80;
    // For example, "55" gives 55, 150 gives 100, -5 gives 0 and true gives 1, while a missing or
    // unreadable value gives 80.
    return static_cast<int>(std::clamp<long long>(*value, 0, 100));
}

bool main_muted(const json& settings) {
    auto it = settings.find("muted");
    return it != settings.end() && truthy(*it);
}

QString language(const json& settings) {
    auto it = settings.find("language");
    if (it != settings.end() && it->is_string()) {
        const auto& lang = it->get_ref<const std::string&>();
        if (lang == "pt" || lang == "en") return QString::fromStdString(lang);
    }
    return QStringLiteral("pt");
}

QString display_mode(const json& settings) {
    auto it = settings.find("video_display_mode");
    if (it != settings.end() && it->is_string()) {
        auto key = QString::fromStdString(it->get<std::string>());
        if (find_display_mode(key)) return key;
    }
    return QStringLiteral("auto");
}

bool main_video_adjust_enabled(const json& settings) {
    auto it = settings.find("main_video_adjust_enabled");
    return it != settings.end() && truthy(*it);
}

std::string main_video_preset(const json& settings) {
    auto it = settings.find("main_video_preset");
    if (it != settings.end() && it->is_string()) return it->get<std::string>();
    return "Padrão";
}

VideoAdjust main_video_adjust(const json& settings) {
    VideoAdjust v;
    auto it = settings.find("main_video_adjust");
    // A missing or non-object entry gives all the defaults; otherwise each of the five keys is
    // read on its own, so a partial map keeps the defaults for the keys it lacks.
    if (it == settings.end() || !it->is_object()) return v;
    v.brightness = number_or(*it, "brightness", v.brightness);
    v.contrast = number_or(*it, "contrast", v.contrast);
    v.saturation = number_or(*it, "saturation", v.saturation);
    v.gamma = number_or(*it, "gamma", v.gamma);
    v.hue = number_or(*it, "hue", v.hue);
    return v;
}

json video_adjust_json(const VideoAdjust& values) {
    json adjust = json::object();
    adjust["brightness"] = whole_or_real(values.brightness);
    adjust["contrast"] = whole_or_real(values.contrast);
    adjust["saturation"] = whole_or_real(values.saturation);
    adjust["gamma"] = whole_or_real(values.gamma);
    adjust["hue"] = whole_or_real(values.hue);
    return adjust;
}

}  // namespace zelvo::settings_model

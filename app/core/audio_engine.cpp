/*
 * Turns the player's JSON settings into libVLC values without touching a player. The readers
 * accept missing or mistyped entries and fall back to defaults. compute_eq adds the user bands, a
 * spatial profile, the tone controls and dialogue enhancement into clamped bands with a
 * headroom-adjusted preamp. build_fx takes that EqResult, puts the equalizer first, and then
 * builds the rest of the filter chain and its variables from the profile's filter list and the
 * effect levels. The tables here feed both operations, and smaller helpers produce the output
 * options, volume, delays and preset names.
 */
#include "core/audio_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/pytext.h"

namespace zelvo::audio_engine {

const ToneWeights TONE_WEIGHTS{
    {1.00, 0.80, 0.45, 0.15, 0, 0, 0, 0, 0, 0},
    {0, 0, 0.20, 0.60, 1.00, 0.80, 0.30, 0, 0, 0},
    {0, 0, 0, 0, 0, 0.20, 0.60, 0.90, 1.00, 1.00},
};

// At dialogue level 2 the factor is 1.6, so band 5 gains 3.2 dB and band 2 loses 0.8 dB.
const Bands DIALOG_EQ{0, 0, -0.5, 0, 1.0, 2.0, 2.0, 1.0, 0, 0};

// Indexed by dialogue level 0..3, each row being ratio, threshold and makeup gain; build_fx uses
// PROFILE_COMPRESSOR instead of row 0.
const std::array<DialogLevel, 4> DIALOG_LEVELS{{
    {"Desligado", {0, 0, 0}},
    {"Leve", {2.0, -18.0, 2.5}},
    {"Médio", {3.0, -20.0, 4.0}},
    {"Forte", {5.0, -24.0, 6.0}},
}};

// Values outside 1..3 give 2.0; build_fx calls this only for levels 1 to 3.
double normvol_max_level(int level) {
    switch (level) {
        case 1:
            return 3.0;
        case 2:
            return 2.0;
        case 3:
            return 1.3;
        default:
            return 2.0;
    }
}

// Any other key gets 60, the same width as music.
int profile_width(std::string_view key) {
    if (key == "cinema") return 55;
    if (key == "surround") return 80;
    if (key == "music") return 60;
    return 60;
}

// Each profile's filter string is split by build_fx; "off" has zero bands, no preamp and an empty
// filter list.
const std::array<SpatialProfile, 7> SPATIAL_PROFILES{{
    {"off",
     "Desligado",
     0,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     "",
     "Som original",
     "Som original, sem perfil espacial adicional."},
    {"cinema",
     "Cinema",
     -4,
     {8, 6, 2, -2, 0, 4, 7, 5, 2, 0},
     "compressor,stereo_widen",
     "EQ forte + Compressor + Stereo Widen",
     "Graves e impacto maiores, diálogos presentes e palco mais amplo para filmes."},
    {"surround",
     "Surround Virtual",
     -3,
     {5, 3, -2, -5, -2, 3, 7, 8, 6, 3},
     "stereo_widen",
     "EQ amplo + Stereo Widen VLC",
     "Amplia a sensação estéreo e separa mais centro/laterais. O efeito é reforçado por EQ e "
     "Stereo Widen "
     "quando o módulo VLC estiver disponível."},
    {"spatial3d",
     "Spatial 3D / Headphones",
     -4,
     {1, -2, -4, -2, 2, 6, 9, 8, 5, 2},
     "spatializer",
     "EQ espacial + Spatializer VLC",
     "Mais profundidade e definição lateral para fones, usando Spatializer VLC quando suportado."},
    {"music",
     "Música",
     -3,
     {7, 5, 2, -1, 0, 3, 6, 5, 3, 5},
     "stereo_widen",
     "EQ musical + Stereo Widen",
     "Curva musical mais marcada, graves firmes, médios limpos e palco estéreo maior."},
    {"voice",
     "Voz / Diálogo",
     -2,
     {-8, -6, -3, 0, 6, 9, 8, 4, 0, -2},
     "compressor",
     "EQ de voz + Compressor",
     "Reduz graves e destaca fortemente a faixa de presença da fala para tornar diálogos mais "
     "claros."},
    {"night",
     "Night Mode",
     -6,
     {-8, -6, -4, 0, 5, 7, 6, 2, -2, -4},
     "compressor",
     "EQ noturno + Compressor",
     "Reduz extremos e enfatiza diálogos para ouvir melhor em volume baixo."},
}};

// Linear scan returning the first key match; null lets callers pick their own fallback.
const SpatialProfile* find_profile(std::string_view key, std::span<const SpatialProfile> profiles) {
    for (const auto& p : profiles)
        if (key == p.key) return &p;
    return nullptr;
}

const std::vector<EqPreset>& AUDIO_PRESETS() {
    // Built on the first call and kept for the life of the process.
    static const std::vector<EqPreset> presets{
        {"Flat", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Clareza Vocal", 0, {-3, -2, -1, 0, 2, 4, 5, 3, 1, 0}},
        {"Bass Boost", -1, {6, 5, 3, 1, 0, -1, -1, 0, 0, 0}},
        {"Bass Reduced", 0, {-6, -5, -3, -1, 0, 1, 2, 2, 1, 0}},
        {"Cinema", 0, {3, 2, 0, 1, 3, 4, 3, 2, 1, 0}},
        {"Música", -1, {3, 2, 1, 0, 1, 2, 3, 2, 1, 2}},
        {"Noturno", -2, {-4, -3, -2, 0, 2, 3, 3, 1, 0, -1}},
    };
    return presets;
}

std::string vlc_preset_pt(std::string_view vlc_name) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"Flat", "Plano"},
        {"Classical", "Clássica"},
        {"Club", "Clube"},
        {"Dance", "Dance"},
        {"Full bass", "Graves máximos"},
        {"Full bass and treble", "Graves e agudos"},
        {"Full treble", "Agudos máximos"},
        {"Headphones", "Fones de ouvido"},
        {"Large Hall", "Salão grande"},
        {"Live", "Ao vivo"},
        {"Party", "Festa"},
        {"Pop", "Pop"},
        {"Reggae", "Reggae"},
        {"Rock", "Rock"},
        {"Ska", "Ska"},
        {"Soft", "Suave"},
        {"Soft rock", "Soft rock"},
        {"Techno", "Techno"},
    };
    // Exact, case-sensitive match on the libVLC name.
    for (const auto& [en, pt] : kNames)
        if (en == vlc_name) return std::string(pt);
    return std::string(vlc_name);
}

const std::array<VideoPreset, 5> VIDEO_PRESETS{{
    {"Padrão", 100, 100, 100, 100, 0},
    {"Cinema", 99, 104, 100, 100, 0},
    {"Vivo", 101, 105, 104, 100, 0},
    {"Esportes", 102, 106, 103, 100, 0},
    {"Noturno", 92, 98, 96, 100, 0},
}};

// ---- reading ----

namespace {

// Null both when settings is not an object and when the key is absent, so callers treat either as
// "use the default".
const json* find(const json& settings, std::string_view key) {
    if (!settings.is_object()) return nullptr;
    const auto it = settings.find(std::string(key));
    return it == settings.end() ? nullptr : &*it;
}

// A JSON number that is finite (booleans are no numbers here).
std::optional<double> number_of(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    const double v = value->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Keeps first-seen order; later duplicates are ignored.
void add_unique(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

double number_or(const json& settings, std::string_view key, double fallback) {
    return number_of(find(settings, key)).value_or(fallback);
}

// Rounds half to even before clamping: 2.5 gives 2, 3.5 gives 4, and 7 within 0..3 gives 3. A
// fallback used for a missing value is returned unclamped.
int int_or(const json& settings, std::string_view key, int fallback, int low, int high) {
    const auto v = number_of(find(settings, key));
    if (!v) return fallback;
    return static_cast<int>(std::clamp(pytext::round_half_even(*v), double(low), double(high)));
}

// Loose truthiness: null gives the fallback, a number is true when non-zero, any non-empty string
// is true (even "false" or "0"), and an array or object is true when non-empty.
bool flag_or(const json& settings, std::string_view key, bool fallback) {
    const json* value = find(settings, key);
    if (!value || value->is_null()) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    return !value->empty();
}

// A value that is not a string, such as a number, falls back rather than being converted.
std::string text_or(const json& settings, std::string_view key, std::string_view fallback) {
    const json* value = find(settings, key);
    if (value && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

// All or nothing: one non-number among the ten gives ten zeros.
Bands bands_of(const json& value) {
    Bands bands{};
    if (!value.is_array() || value.size() != BAND_COUNT) return bands;
    for (int i = 0; i < BAND_COUNT; ++i) {
        const auto v = number_of(&value[static_cast<std::size_t>(i)]);
        if (!v) return Bands{};
        bands[static_cast<std::size_t>(i)] = *v;
    }
    return bands;
}

std::string output_mode(const json& settings) {
    const std::string mode = text_or(settings, "main_audio_output_mode", "auto");
    for (const char* known : OUTPUT_MODES)
        if (mode == known) return mode;
    return "auto";
}

std::string main_audio_device(const json& settings) {
    return text_or(settings, "main_audio_device", "");
}

// Adding 0.0 turns a negative zero into positive zero, so -0.04 comes out as 0.0, not -0.0.
double round1(double value) {
    return pytext::round_half_even(value * 10.0) / 10.0 + 0.0;
}
double round2(double value) {
    return pytext::round_half_even(value * 100.0) / 100.0 + 0.0;
}

// ---- the operations ----

EqResult compute_eq(const json& settings, std::span<const SpatialProfile> profiles) {
    // An unknown spatial mode falls back to "off"; if the profile list lacks "off" the profile
    // stays null and counts as off.
    const bool user_on = flag_or(settings, "main_eq_enabled", false);
    const std::string key = text_or(settings, "main_spatial_mode", "off");
    const SpatialProfile* profile = find_profile(key, profiles);
    if (!profile) profile = find_profile("off", profiles);
    const bool profile_on = profile && std::string_view(profile->key) != "off";
    const double bass = std::clamp(number_or(settings, "main_tone_bass", 0), -12.0, 12.0);
    const double mid = std::clamp(number_or(settings, "main_tone_mid", 0), -12.0, 12.0);
    const double treble = std::clamp(number_or(settings, "main_tone_treble", 0), -12.0, 12.0);
    const int dialog = int_or(settings, "main_fx_dialog", 0, 0, 3);
    const bool tones = std::abs(bass) > 0.01 || std::abs(mid) > 0.01 || std::abs(treble) > 0.01;
    // With nothing to apply, the result stays inactive, so build_fx leaves the equalizer out of
    // the chain.
    if (!user_on && !profile_on && !tones && dialog == 0) return {};

    // Bands count only while the user equalizer is on; a missing main_eq_bands reaches bands_of as
    // null and yields ten zeros.
    const Bands user =
        user_on
            ? bands_of(find(settings, "main_eq_bands") ? *find(settings, "main_eq_bands") : json())
            : Bands{};
    EqResult result;
    result.active = true;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        // Example: the cinema profile's band 0 is 8, and bass 3 adds 3 × 1.0, giving 11 dB before
        // dialogue, clamping and rounding.
        double v = user[i] + (profile_on ? profile->bands[i] : 0.0) + bass * TONE_WEIGHTS.bass[i] +
                   mid * TONE_WEIGHTS.mid[i] + treble * TONE_WEIGHTS.treble[i];
        if (dialog != 0) v += DIALOG_EQ[i] * dialog * 0.8;
        result.bands[i] = round2(std::clamp(v, -20.0, 20.0));
    }
    // The user preamp is not clamped here, only after the profile preamp and headroom are applied.
    double preamp = (user_on ? number_or(settings, "main_eq_preamp", 0) : 0.0) +
                    (profile_on ? profile->preamp : 0.0);
    // Enabled unless the setting says otherwise; it only lowers the preamp. Cinema with bass 3
    // peaks at 11 dB, so 11 − 4 = 7 is taken off its −4 preamp, giving −11.
    if (flag_or(settings, "main_eq_auto_preamp", true)) {
        const double peak = *std::max_element(result.bands.begin(), result.bands.end()) + preamp;
        if (peak > 0) preamp -= peak;
    }
    result.preamp = round2(std::clamp(preamp, -20.0, 20.0));
    return result;
}

// The deep form uses fixed values and ignores width. Width 60 gives w = 0.6: room 0.65, width
// 0.72, wet 0.39 and dry 0.75.
Params spatializer_params(int width, bool deep) {
    if (deep)
        return {{"spatializer-roomsize", 0.95},
                {"spatializer-width", 1.0},
                {"spatializer-wet", 0.58},
                {"spatializer-dry", 0.64},
                {"spatializer-damp", 0.38}};
    const double w = std::clamp(width, 0, 100) / 100.0;
    auto r3 = [](double v) { return pytext::round_half_even(v * 1000.0) / 1000.0; };
    return {{"spatializer-roomsize", r3(0.35 + 0.5 * w)},
            {"spatializer-width", r3(0.3 + 0.7 * w)},
            {"spatializer-wet", r3(0.15 + 0.4 * w)},
            {"spatializer-dry", r3(0.9 - 0.25 * w)},
            {"spatializer-damp", 0.5}};
}

// Capped above only: a shown −11 dB becomes about 1.04 dB, and 10 dB would become 22 and is held
// at 20.
double libvlc_preamp(double preamp_db) {
    return std::min(preamp_db + EQ_INPUT_COMPENSATION_DB, 20.0);
}

std::string band_text(const Bands& bands) {
    std::string out;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        char buf[32];
        // to_chars ignores the locale: a comma would make libVLC read "1,5" as 1 and shift the
        // rest.
        const double v = round1(bands[i]);
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
        if (i) out += ' ';
        out.append(buf, res.ptr);
    }
    return out;
}

Params eq_params(double preamp_db, const Bands& bands) {
    return {{"equalizer-vlcfreqs", true},
            {"equalizer-2pass", false},
            {"equalizer-preamp", libvlc_preamp(preamp_db)},
            {"equalizer-bands", band_text(bands)}};
}

FilterSet build_fx(const json& settings, std::span<const SpatialProfile> profiles,
                   const std::optional<EqResult>& eq) {
    FilterSet out;
    const std::string mode = output_mode(settings);
    // Windows spatial compatibility or passthrough output gets no filters and no variables at all.
    if (flag_or(settings, "main_windows_spatial_compat", false) || mode == "passthrough")
        return out;

    const std::string key = text_or(settings, "main_spatial_mode", "off");
    // Unlike compute_eq, an unknown mode is not replaced by "off" here; it simply adds no profile
    // filters.
    const SpatialProfile* profile = find_profile(key, profiles);
    std::vector<std::string> names;
    if (profile) {
        std::string list = profile->filter;
        // Colons are treated like commas, so either separator splits the list.
        std::replace(list.begin(), list.end(), ':', ',');
        std::size_t start = 0;
        // Using <= lets the last piece, after the final comma, be read too;
        // "compressor,stereo_widen" gives two names, and an empty list gives one empty piece that
        // is dropped.
        while (start <= list.size()) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            const std::string name(
                pytext::strip(std::string_view(list).substr(start, comma - start)));
            if (!name.empty()) names.push_back(name);
            start = comma + 1;
        }
    }
    int width = int_or(settings, "main_fx_width", 0, 0, 100);
    const bool deep = key == "spatial3d";
    // stereo_widen is never emitted as a filter: it becomes a spatializer width. With surround and
    // a zero user width, the width becomes 80 and a spatializer is added below.
    if (contains(names, "stereo_widen")) {
        std::erase(names, std::string("stereo_widen"));
        if (width == 0) width = profile_width(key);
    }
    const int dialog = int_or(settings, "main_fx_dialog", 0, 0, 3);
    const int normvol = int_or(settings, "main_fx_normvol", 0, 0, 3);
    if (dialog >= 1 && !contains(names, "compressor")) names.push_back("compressor");
    if (normvol >= 1) names.push_back("normvol");
    // Mono downmix replaces any spatializer, even one asked for by the profile or by a width.
    if (flag_or(settings, "main_fx_mono", false)) {
        std::erase(names, std::string("spatializer"));
        names.push_back("mono");
    } else if ((width > 0 || deep) && !contains(names, "spatializer")) {
        names.push_back("spatializer");
    }

    std::vector<std::string> chain;
    // The equalizer leads the chain, but only when an active result is passed; add_unique then
    // drops repeated names.
    if (eq && eq->active) chain.push_back("equalizer");
    for (const auto& name : names) add_unique(chain, name);

    for (const auto& name : chain) {
        if (!out.chain.empty()) out.chain += ':';
        out.chain += name;
        if (name == "equalizer") {
            // Safe to dereference eq: "equalizer" is in the chain only when eq holds an active
            // result.
            for (auto& p : eq_params(eq->preamp, eq->bands)) out.params.push_back(std::move(p));
        } else if (name == "compressor") {
            const CompressorRow row =
                dialog ? DIALOG_LEVELS[static_cast<std::size_t>(dialog)].compressor
                       : PROFILE_COMPRESSOR;
            out.params.insert(out.params.end(), {{"compressor-rms-peak", 0.0},
                                                 {"compressor-attack", 25.0},
                                                 {"compressor-release", 100.0},
                                                 {"compressor-threshold", row.threshold},
                                                 {"compressor-ratio", row.ratio},
                                                 {"compressor-knee", 2.5},
                                                 {"compressor-makeup-gain", row.makeup}});
        } else if (name == "normvol") {
            // The LL suffix picks the long long alternative of ParamValue rather than double.
            out.params.push_back({"norm-buff-size", 20LL});
            out.params.push_back({"norm-max-level", normvol_max_level(normvol)});
        } else if (name == "spatializer") {
            for (auto& p : spatializer_params(width, deep)) out.params.push_back(std::move(p));
        } else if (name == "mono") {
            out.params.push_back({"sout-mono-downmix", true});
        }
    }
    return out;
}

std::vector<std::string> output_media_options(const json& settings) {
    // The compatibility flag wins over the chosen output mode; auto and unknown modes add no
    // options.
    if (flag_or(settings, "main_windows_spatial_compat", false)) return {":stereo-mode=0"};
    const std::string mode = output_mode(settings);
    if (mode == "stereo") return {":no-spdif", ":stereo-mode=1"};
    if (mode == "dolby_surround") return {":no-spdif", ":stereo-mode=5"};
    if (mode == "multichannel") return {":no-spdif", ":stereo-mode=0"};
    if (mode == "passthrough") return {":spdif", ":stereo-mode=0"};
    return {};
}

int effective_volume(const json& settings, int main_volume) {
    const double gain = std::clamp(number_or(settings, "main_volume_gain", 0), 0.0, 100.0);
    // Example: volume 80 with gain 50 gives 80 × 1.5 = 120; volume 100 with gain 100 reaches the
    // 200 cap.
    const double v = pytext::round_half_even(main_volume * (1.0 + gain / 100.0));
    return static_cast<int>(std::clamp(v, 0.0, 200.0));
}

int delay_for(const json& settings, std::string_view url) {
    constexpr double kLimit = 3'600'000;  // an hour: beyond it the value is no delay anyone meant
    // A per-stream entry is used only when the per-channel flag is on (its default), the URL is
    // non-empty and the entry is a finite number; otherwise the global delay applies, so −250.4
    // stored for a URL gives −250.
    if (flag_or(settings, "main_audio_delay_per_channel", true) && !url.empty()) {
        if (const json* map = find(settings, "main_audio_delay_by_url"); map && map->is_object()) {
            const auto it = map->find(std::string(url));
            if (it != map->end())
                if (const auto v = number_of(&*it))
                    return static_cast<int>(
                        std::clamp(pytext::round_half_even(*v), -kLimit, kLimit));
        }
    }
    return static_cast<int>(std::clamp(
        pytext::round_half_even(number_or(settings, "main_audio_delay_ms", 0)), -kLimit, kLimit));
}

json with_stream_delay(const json& map, const std::string& url, int ms) {
    // Works on a copy; when the map has too many entries, erasing from begin() removes the entries
    // that come first in the object's iteration order.
    json out = map.is_object() ? map : json::object();
    if (ms == 0)
        out.erase(url);
    else
        out[url] = ms;
    while (out.size() > MAX_STREAM_DELAYS) out.erase(out.begin());
    return out;
}

EqPreset user_preset(const std::string& name, const json& value) {
    // Missing or unreadable parts stay at a zero preamp and zero bands rather than rejecting the
    // preset.
    EqPreset preset{name, 0, {}};
    if (!value.is_object()) return preset;
    preset.preamp = number_or(value, "preamp", 0);
    const auto it = value.find("bands");
    if (it != value.end()) preset.bands = bands_of(*it);
    return preset;
}

std::string preset_name(std::string_view typed) {
    // Trims again after cutting to 40 code points, so a cut that ends just after a space leaves no
    // trailing blank.
    const std::string text = pytext::drop_invalid_utf8(pytext::strip(typed));
    std::string out;
    std::size_t pos = 0;
    for (int n = 0; n < 40 && pos < text.size(); ++n)
        pytext::append_utf8(out, pytext::next_code_point(text, pos));
    return std::string(pytext::strip(out));
}

}  // namespace zelvo::audio_engine

#pragma once
// The main player's sound settings turned into what libVLC needs: the final equalizer, the audio
// filter chain with its variables, the media start options, the volume and the audio delay.
// Pure functions of the settings map; nothing here touches a player.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/storage.h"

namespace zelvo::audio_engine {

inline constexpr int BAND_COUNT = 10;
using Bands = std::array<double, BAND_COUNT>;

// libVLC's own equalizer frequencies (equalizer-vlcfreqs), not the ISO set.
inline constexpr std::array<int, BAND_COUNT> BANDS_HZ{60,   170,  310,   600,   1000,
                                                      3000, 6000, 12000, 14000, 16000};
inline constexpr std::array<const char*, BAND_COUNT> BAND_LABELS{"60", "170", "310", "600", "1k",
                                                                 "3k", "6k",  "12k", "14k", "16k"};

struct ToneWeights {
    Bands bass, mid, treble;
};
extern const ToneWeights TONE_WEIGHTS;
// Added per level of dialogue enhancement (× level × 0.8).
extern const Bands DIALOG_EQ;

struct CompressorRow {
    double ratio, threshold, makeup;
};
struct DialogLevel {
    const char* name;  // as the window lists it
    CompressorRow compressor;
};
// Level 0 has no compressor of its own.
extern const std::array<DialogLevel, 4> DIALOG_LEVELS;
// A profile's compressor while dialogue enhancement is off.
inline constexpr CompressorRow PROFILE_COMPRESSOR{4.0, -16.0, 4.0};
// norm-max-level of a levelling level (a smaller value levels harder).
double normvol_max_level(int level);
// Default stage width of a profile that widens the image.
int profile_width(std::string_view key);

struct SpatialProfile {
    const char* key;
    const char* label;
    double preamp;
    Bands bands;
    const char* filter;  // comma-separated libVLC filter names
    const char* effect_label;
    const char* description;
};
extern const std::array<SpatialProfile, 7> SPATIAL_PROFILES;
const SpatialProfile* find_profile(std::string_view key,
                                   std::span<const SpatialProfile> profiles = SPATIAL_PROFILES);

struct EqPreset {
    std::string name;
    double preamp = 0;
    Bands bands{};
};
// The maker's presets, in list order.
const std::vector<EqPreset>& AUDIO_PRESETS();
// libVLC's preset names in Portuguese; a name not in the table stays as libVLC gives it.
std::string vlc_preset_pt(std::string_view vlc_name);

struct VideoPreset {
    const char* name;
    int brightness, contrast, saturation, gamma, hue;
};
extern const std::array<VideoPreset, 5> VIDEO_PRESETS;

inline constexpr std::array<const char*, 5> OUTPUT_MODES{"auto", "stereo", "dolby_surround",
                                                         "multichannel", "passthrough"};

// ---- reading the settings (a missing value or one that is no number counts as the default) ----
double number_or(const json& settings, std::string_view key, double fallback);
int int_or(const json& settings, std::string_view key, int fallback, int low, int high);
bool flag_or(const json& settings, std::string_view key, bool fallback);
std::string text_or(const json& settings, std::string_view key, std::string_view fallback);
// A list of exactly ten numbers, else ten zeros.
Bands bands_of(const json& value);
// `main_audio_output_mode`, "auto" when unknown.
std::string output_mode(const json& settings);
// `main_audio_device`: a libVLC output device id, "" for the system default.
std::string main_audio_device(const json& settings);

// ---- the operations ----
struct EqResult {
    bool active = false;
    double preamp = 0;  // dB, two decimals
    Bands bands{};      // dB, two decimals, each within ±20
    friend bool operator==(const EqResult&, const EqResult&) = default;
};
EqResult compute_eq(const json& settings,
                    std::span<const SpatialProfile> profiles = SPATIAL_PROFILES);

using ParamValue = std::variant<bool, long long, double, std::string>;
using Params = std::vector<std::pair<std::string, ParamValue>>;
struct FilterSet {
    std::string chain;  // names joined by ":"
    Params params;
};
FilterSet build_fx(const json& settings, std::span<const SpatialProfile> profiles,
                   const std::optional<EqResult>& eq);

std::vector<std::string> output_media_options(const json& settings);
// 0..200, libVLC's scale (100 = unity).
int effective_volume(const json& settings, int main_volume);
int delay_for(const json& settings, std::string_view url);
Params spatializer_params(int width, bool deep);

// libVLC's equalizer scales its input by 0.25 before adding the band gains, so what is sent gets
// this much on top of the pre-amplification the user sees.
inline constexpr double EQ_INPUT_COMPENSATION_DB = 12.041199826559248;  // 20·log10(4)
// The pre-amplification to hand to libVLC for a shown value (clamped at libVLC's +20).
double libvlc_preamp(double preamp_db);
// The four equalizer variables; the pre-amplification is compensated as above.
Params eq_params(double preamp_db, const Bands& bands);
// "0.0 -1.5 3.0 ...": one decimal, always a point, whatever the locale.
std::string band_text(const Bands& bands);

// The per-stream delay map with the stream's value set (0 removes it); at most 300 streams, the
// oldest dropped first; a stream whose value changes keeps its place. Anything but a map starts
// empty.
json with_stream_delay(const json& map, const std::string& url, int ms);
inline constexpr std::size_t MAX_STREAM_DELAYS = 300;

// A user preset as stored; missing or unreadable fields count as 0 and ten zeros.
EqPreset user_preset(const std::string& name, const json& value);
// At most 40 code points, trimmed.
std::string preset_name(std::string_view typed);

// One decimal ("+3,5 dB" style is the window's business): value rounded to 0.1.
double round1(double value);
double round2(double value);

}  // namespace zelvo::audio_engine

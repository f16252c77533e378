// The sound model's rules, what the effects really do to a 1 kHz tone played by libVLC into audio
// callbacks, and what the adjustments window does beyond the wired-controls rows.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <fstream>

#include "core/audio_engine.h"
#include "core/settings_store.h"
#include "core/version.h"
#include "features/audio_fx/about_dialog.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/audio_fx/audio_video_dialog.h"
#include "media/audio_capture.h"
#include "media/engines.h"
#include "media/player.h"
#include "media/vlc_fx.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace ae = audio_engine;

// Builds a settings object from key-value pairs; a repeated key keeps its last value.
json settings_of(std::initializer_list<std::pair<const std::string, json>> pairs) {
    json s = json::object();
    for (const auto& [k, v] : pairs) s[k] = v;
    return s;
}

// Linear search returning the first match, or nullptr when the name is absent.
const ae::ParamValue* param(const ae::Params& params, const std::string& name) {
    for (const auto& [k, v] : params)
        if (k == name) return &v;
    return nullptr;
}

double number(const ae::Params& params, const std::string& name) {
    const auto* v = param(params, name);
    // A missing name gives -999, so the comparison fails visibly instead of crashing. A value that
    // is not a double throws std::bad_variant_access.
    return v ? std::get<double>(*v) : -999;
}

// ---------------------------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------------------------

TEST(AudioEngine, DefaultsGiveNothingToProcess) {
    const json s = json::object();
    const auto eq = ae::compute_eq(s);
    EXPECT_FALSE(eq.active);
    EXPECT_EQ(eq.preamp, 0);
    const auto fx = ae::build_fx(s, ae::SPATIAL_PROFILES, eq);
    EXPECT_EQ(fx.chain, "");
    EXPECT_TRUE(fx.params.empty());
    EXPECT_TRUE(ae::output_media_options(s).empty());
    // With no gain set, the requested volume is returned unchanged.
    EXPECT_EQ(ae::effective_volume(s, 80), 80);
    EXPECT_EQ(ae::delay_for(s, "http://x/1"), 0);
}

TEST(AudioEngine, FinalEqualizer) {
    struct Case {
        const char* what;
        json settings;
        bool active;
        double preamp;
        int band;
        double value;
    };
    // In the active cases with automatic pre-amplification, the preamp is minus the boosted band:
    // +6 gives -6, a clamped treble of 12 gives -12. With auto off the stored preamp of 0 is kept.
    // A band list not of exactly ten numbers becomes all zeros, but main_eq_enabled still makes
    // the curve active.
    const Case cases[] = {
        {"+6 band, auto pre-amplification",
         settings_of(
             {{"main_eq_enabled", true}, {"main_eq_bands", {0, 0, 0, 0, 6, 0, 0, 0, 0, 0}}}),
         true, -6, 4, 6},
        {"auto off keeps the pre-amplification",
         settings_of({{"main_eq_enabled", true},
                      {"main_eq_auto_preamp", false},
                      {"main_eq_bands", {0, 0, 0, 0, 6, 0, 0, 0, 0, 0}}}),
         true, 0, 4, 6},
        {"dialogue 3 alone", settings_of({{"main_fx_dialog", 3}}), true, -4.8, 6, 4.8},
        {"sum beyond 20 stored as 20",
         settings_of({{"main_eq_enabled", true},
                      {"main_eq_bands", {15, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      {"main_spatial_mode", "cinema"},
                      {"main_tone_bass", 12}}),
         true, -20, 0, 20},
        {"nine bands count as ten zeros",
         settings_of({{"main_eq_enabled", true}, {"main_eq_bands", {1, 2, 3, 4, 5, 6, 7, 8, 9}}}),
         true, 0, 8, 0},
        {"a band that is text counts as ten zeros",
         settings_of(
             {{"main_eq_enabled", true}, {"main_eq_bands", {"abc", 2, 3, 4, 5, 6, 7, 8, 9, 10}}}),
         true, 0, 9, 0},
        {"tone 'abc' is the default", settings_of({{"main_tone_bass", "abc"}}), false, 0, 0, 0},
        {"tone 150 is clamped to 12", settings_of({{"main_tone_treble", 150}}), true, -12, 9, 12},
        {"unknown profile is off", settings_of({{"main_spatial_mode", "arena"}}), false, 0, 0, 0},
        {"tone within 0.01 does not count", settings_of({{"main_tone_mid", 0.01}}), false, 0, 0, 0},
    };
    // SCOPED_TRACE labels any failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto eq = ae::compute_eq(c.settings);
        EXPECT_EQ(eq.active, c.active);
        EXPECT_NEAR(eq.preamp, c.preamp, 1e-9);
        EXPECT_NEAR(eq.bands[static_cast<std::size_t>(c.band)], c.value, 1e-9);
    }
}

TEST(AudioEngine, FilterChains) {
    // Profile surround with width 0: the profile's width 80.
    {
        const json s = settings_of({{"main_spatial_mode", "surround"}});
        const auto fx = ae::build_fx(s, ae::SPATIAL_PROFILES, ae::compute_eq(s));
        // The equalizer is in the chain without main_eq_enabled because the surround profile
        // itself adds to the curve. It always comes before the spatializer.
        EXPECT_EQ(fx.chain, "equalizer:spatializer");
        EXPECT_DOUBLE_EQ(number(fx.params, "spatializer-roomsize"), 0.75);
        EXPECT_DOUBLE_EQ(number(fx.params, "spatializer-width"), 0.86);
        EXPECT_DOUBLE_EQ(number(fx.params, "spatializer-wet"), 0.47);
        EXPECT_DOUBLE_EQ(number(fx.params, "spatializer-dry"), 0.7);
        EXPECT_DOUBLE_EQ(number(fx.params, "spatializer-damp"), 0.5);
        // The booleans are exact: vlcfreqs on, two-pass off.
        EXPECT_EQ(std::get<bool>(*param(fx.params, "equalizer-vlcfreqs")), true);
        EXPECT_EQ(std::get<bool>(*param(fx.params, "equalizer-2pass")), false);
    }
    // spatial3d with mono: spatializer out, mono in.
    {
        const json s = settings_of({{"main_spatial_mode", "spatial3d"}, {"main_fx_mono", true}});
        const auto fx = ae::build_fx(s, ae::SPATIAL_PROFILES, ae::compute_eq(s));
        EXPECT_EQ(fx.chain, "equalizer:mono");
        EXPECT_EQ(std::get<bool>(*param(fx.params, "sout-mono-downmix")), true);
        // Mono replaces the spatializer, so none of its parameters are sent.
        EXPECT_EQ(param(fx.params, "spatializer-width"), nullptr);
    }
    // voice with dialogue 2, then 0.
    {
        json s = settings_of(
            {{"main_spatial_mode", "voice"}, {"main_fx_dialog", 2}, {"main_fx_normvol", 3}});
        auto fx = ae::build_fx(s, ae::SPATIAL_PROFILES, ae::compute_eq(s));
        // The filter order is equalizer, compressor, normvol. The norm buffer size is an integer
        // (long long), not a double.
        EXPECT_EQ(fx.chain, "equalizer:compressor:normvol");
        EXPECT_DOUBLE_EQ(number(fx.params, "compressor-ratio"), 3.0);
        EXPECT_DOUBLE_EQ(number(fx.params, "compressor-threshold"), -20.0);
        EXPECT_DOUBLE_EQ(number(fx.params, "compressor-makeup-gain"), 4.0);
        EXPECT_DOUBLE_EQ(number(fx.params, "norm-max-level"), 1.3);
        EXPECT_EQ(std::get<long long>(*param(fx.params, "norm-buff-size")), 20);
        s["main_fx_dialog"] = 0;
        fx = ae::build_fx(s, ae::SPATIAL_PROFILES, ae::compute_eq(s));
        // With dialogue at 0 the compressor keeps the voice profile's own settings (ratio 4, -16
        // dB). Dialogue 2 gave ratio 3 and -20 dB instead.
        EXPECT_DOUBLE_EQ(number(fx.params, "compressor-ratio"), 4.0);
        EXPECT_DOUBLE_EQ(number(fx.params, "compressor-threshold"), -16.0);
    }
    // Passthrough or the system's spatial sound: nothing, not even the equalizer.
    for (const auto& s :
         {settings_of({{"main_eq_enabled", true}, {"main_audio_output_mode", "passthrough"}}),
          settings_of({{"main_eq_enabled", true}, {"main_windows_spatial_compat", true}})}) {
        // Both passthrough and Windows spatial compatibility hand the sound on untouched, so even
        // an enabled equalizer is left out.
        const auto fx = ae::build_fx(s, ae::SPATIAL_PROFILES, ae::compute_eq(s));
        EXPECT_EQ(fx.chain, "");
        EXPECT_TRUE(fx.params.empty());
    }
}

TEST(AudioEngine, BandTextIgnoresTheLocale) {
    // A locale with a decimal comma, as Qt may take from the environment.
    const char* before = std::setlocale(LC_ALL, nullptr);
    // The current locale's name is copied, because a later setlocale call may overwrite the string
    // it returned.
    const std::string saved = before ? before : "C";
    // Tries two locales with a decimal comma; if neither is installed, the test runs in the
    // current locale.
    const bool comma =
        std::setlocale(LC_ALL, "pt_BR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8");
    ae::Bands bands{0, -1.5, 3, 0, 0, 0, 0, 0, 0, 0};
    // Always a point and one decimal, whatever the locale.
    EXPECT_EQ(ae::band_text(bands), "0.0 -1.5 3.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0");
    const auto params = ae::eq_params(0, bands);
    EXPECT_EQ(std::get<std::string>(*param(params, "equalizer-bands")),
              "0.0 -1.5 3.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0");
    // The pre-amplification sent makes up for libVLC's input scaling, up to libVLC's +20.
    EXPECT_NEAR(number(params, "equalizer-preamp"), 12.04, 0.01);
    // A preamp of 15 plus the offset sent would pass libVLC's limit, so it is capped at 20.
    EXPECT_DOUBLE_EQ(number(ae::eq_params(15, bands), "equalizer-preamp"), 20.0);
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale";
}

TEST(AudioEngine, MediaOptionsVolumeAndDelay) {
    struct Options {
        json settings;
        std::vector<std::string> expected;
    };
    // Each output mode maps to start options. An unknown mode adds none, and spatial compatibility
    // drops the spdif option while keeping stereo-mode=0.
    const Options options[] = {
        {settings_of({{"main_audio_output_mode", "stereo"}}), {":no-spdif", ":stereo-mode=1"}},
        {settings_of({{"main_audio_output_mode", "dolby_surround"}}),
         {":no-spdif", ":stereo-mode=5"}},
        {settings_of({{"main_audio_output_mode", "multichannel"}}),
         {":no-spdif", ":stereo-mode=0"}},
        {settings_of({{"main_audio_output_mode", "passthrough"}}), {":spdif", ":stereo-mode=0"}},
        {settings_of({{"main_audio_output_mode", "quadraphonic"}}), {}},
        {settings_of(
             {{"main_audio_output_mode", "passthrough"}, {"main_windows_spatial_compat", true}}),
         {":stereo-mode=0"}},
    };
    for (const auto& o : options) EXPECT_EQ(ae::output_media_options(o.settings), o.expected);

    // A gain of 50 on volume 80 gives 80·1.5 = 120. Gains of 100 and 150 on volume 100 both stay
    // at 200. Text as a gain leaves the volume as asked.
    EXPECT_EQ(ae::effective_volume(settings_of({{"main_volume_gain", 50}}), 80), 120);
    EXPECT_EQ(ae::effective_volume(settings_of({{"main_volume_gain", 100}}), 100), 200);
    EXPECT_EQ(ae::effective_volume(settings_of({{"main_volume_gain", 150}}), 100), 200);
    EXPECT_EQ(ae::effective_volume(settings_of({{"main_volume_gain", "abc"}}), 70), 70);
    // 50.5 rounds to the even neighbour.
    EXPECT_EQ(ae::effective_volume(settings_of({{"main_volume_gain", 1}}), 50), 50);

    json s = settings_of(
        {{"main_audio_delay_ms", -100}, {"main_audio_delay_by_url", {{"http://a/1", 300}}}});
    // A stream's own delay overrides the global one. Turning per-channel delays off, or a by-url
    // value that is not an object, falls back to the global delay.
    EXPECT_EQ(ae::delay_for(s, "http://a/1"), 300);
    EXPECT_EQ(ae::delay_for(s, "http://a/2"), -100);
    s["main_audio_delay_per_channel"] = false;
    EXPECT_EQ(ae::delay_for(s, "http://a/1"), -100);
    s = settings_of(
        {{"main_audio_delay_ms", 40}, {"main_audio_delay_by_url", json::array({1, 2})}});
    EXPECT_EQ(ae::delay_for(s, "http://a/1"), 40);
}

TEST(AudioEngine, StreamDelayMap) {
    json map = json::object();
    // Fills the map with 300 streams at 10 ms each.
    for (int i = 0; i < 300; ++i)
        map = ae::with_stream_delay(map, "http://s/" + std::to_string(i), 10);
    // A stream whose value changes keeps its place.
    map = ae::with_stream_delay(map, "http://s/0", 20);
    map = ae::with_stream_delay(map, "http://s/new", 30);
    // The map holds at most 300 entries. Updating s/0 did not make it newest, so adding s/new
    // evicts s/0.
    ASSERT_EQ(map.size(), 300u);
    EXPECT_FALSE(map.contains("http://s/0"));
    EXPECT_EQ(map.begin().key(), "http://s/1");
    map = ae::with_stream_delay(map, "http://s/new", 0);
    // A delay of 0 removes the stream's entry. A map that is not an object starts over as an
    // object.
    EXPECT_FALSE(map.contains("http://s/new"));
    EXPECT_EQ(ae::with_stream_delay(json::array(), "http://x", 5), json({{"http://x", 5}}));
}

TEST(AudioEngine, PresetsAndNames) {
    // An empty or non-object preset gives preamp 0 and flat bands.
    const auto empty = ae::user_preset("mine", json::object());
    EXPECT_EQ(empty.preamp, 0);
    EXPECT_EQ(empty.bands, ae::Bands{});
    EXPECT_EQ(ae::user_preset("x", json("no map")).bands, ae::Bands{});
    EXPECT_EQ(ae::vlc_preset_pt("Full bass"), "Graves máximos");
    EXPECT_EQ(ae::vlc_preset_pt("Unknown"), "Unknown");
    // 40 code points, accents counted once.
    EXPECT_EQ(ae::preset_name(std::string(30, 'a') + "ééééééééééééééé"),
              std::string(30, 'a') + "éééééééééé");
}

// ---------------------------------------------------------------------------------------------
// What is heard
// ---------------------------------------------------------------------------------------------

struct Tones {
    test::TempDir dir{"zelvo-audio-fx"};
    std::filesystem::path both = dir.path() / "tone.wav";
    std::filesystem::path left = dir.path() / "left.wav";
    bool ok = false;
    // 48 kHz is needed because the equalizer loads only at 44.1 and 48 kHz. pan=stereo with
    // c1=0*c0 keeps the left channel and silences the right.
    Tones() {
        // 48 kHz: the equalizer loads only at 44.1 and 48 kHz. A 1/8 full-scale sine leaves room
        // for +12 dB.
        const std::string base =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=20 ";
        // ok is true only if both ffmpeg runs exit with 0; the second run is skipped if the first
        // fails.
        ok = std::system((base + "-ac 2 '" + both.string() + "'").c_str()) == 0 &&
             std::system(
                 (base + "-af 'pan=stereo|c0=c0|c1=0*c0' '" + left.string() + "'").c_str()) == 0;
    }
};

Tones& tones() {
    // Made on first use and kept for the whole process, so ffmpeg runs once for every suite.
    static Tones t;
    return t;
}

class Sound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(tones().ok) << "ffmpeg could not make the tones";
        // Dummy video and audio outputs: the sound reaches the capture callbacks without a sound
        // device.
        player_ = new media::Player({"--no-video", "--vout=dummy", "--aout=adummy"});
        capture_ = new media::AudioCapture(*player_);
        host_ = new test::FakeHost;
        host_->player = player_;
        fx_ = new AudioFxFeature(*host_, *host_, *host_, host_->translator, host_->events);
        fx_->start();
        // input-repeat keeps the 20 s tone looping for the whole suite.
        ASSERT_TRUE(player_->open(tones().both.string(), {":input-repeat=65535"}));
        ASSERT_TRUE(player_->play());
        // 4800 frames is 0.1 s at 48 kHz, enough to show that sound is flowing.
        ASSERT_TRUE(QTest::qWaitFor([] { return capture_->frames() > 4800; }, 10000))
            << "no sound came back";
    }
    static void TearDownTestSuite() {
        // Turns the missing-core simulation off before shutdown, so a test that failed while it
        // was on does not leave it on.
        media::vlc_fx::simulate_missing_core_for_tests(false);
        if (fx_) fx_->shutdown();
        delete fx_;
        delete capture_;
        delete player_;
        delete host_;
        fx_ = nullptr;
        capture_ = nullptr;
        player_ = nullptr;
        host_ = nullptr;
    }
    void SetUp() override {
        media::vlc_fx::simulate_missing_core_for_tests(false);
        auto& s = host_->settings();
        // The settings live on the shared host across tests, so each test first puts these keys
        // back to their defaults.
        const std::pair<const char*, json> defaults[] = {
            {"main_eq_enabled", false},
            {"main_fx_mono", false},
            {"main_eq_auto_preamp", true},
            {"main_eq_preamp", 0},
            {"main_spatial_mode", "off"},
            {"main_fx_dialog", 0},
            {"main_audio_output_mode", "auto"},
            {"main_eq_bands", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}};
        for (const auto& [key, v] : defaults) s.set(key, v);
    }

    // The level once what was applied is what is heard: a quarter second let through, then half
    // a second measured.
    static media::AudioCapture::Level level() {
        // 12000 frames at 48 kHz are 0.25 s, dropped so sound from before the change passes. The
        // next 24000 (0.5 s) are measured.
        capture_->reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return capture_->frames() >= 12000; }, 10000));
        capture_->reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return capture_->frames() >= 24000; }, 10000));
        return capture_->level();
    }
    static double baseline() {
        // Measured once, with the equalizer off. The first test to ask sets it and every later
        // test reuses that figure.
        static double db = [] {
            host_->settings().set("main_eq_enabled", false);
            EXPECT_TRUE(fx_->apply_equalizer());
            return level().left_db;
        }();
        return db;
    }
    static void band_1k(double db) {
        host_->settings().set("main_eq_bands", json::array({0, 0, 0, 0, db, 0, 0, 0, 0, 0}));
    }

    static inline media::Player* player_ = nullptr;
    static inline media::AudioCapture* capture_ = nullptr;
    static inline test::FakeHost* host_ = nullptr;
    static inline AudioFxFeature* fx_ = nullptr;
};

TEST_F(Sound, FlatEqualizerAndCompensatedBoost) {
    ASSERT_TRUE(media::vlc_fx::available());
    const double base = baseline();
    EXPECT_GT(base, -30);
    auto& s = host_->settings();
    s.set("main_eq_enabled", true);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_EQ(media::vlc_fx::current_chain(player_), "equalizer");
    // An active flat curve with automatic pre-amplification must sound within 1 dB of no
    // equalizer.
    EXPECT_NEAR(level().left_db, base, 1.0) << "an active flat curve sounds as no equalizer";

    s.set("main_eq_auto_preamp", false);
    band_1k(12);
    ASSERT_TRUE(fx_->apply_equalizer());
    // +12 dB at 1 kHz without automatic pre-amplification must be heard as at least 9 dB louder.
    // With it on, the preamp takes it back to within 1.5 dB.
    EXPECT_GE(level().left_db, base + 9.0);

    s.set("main_eq_auto_preamp", true);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_NEAR(level().left_db, base, 1.5);
}

TEST_F(Sound, BandChangeIsHeardWithoutRebuild) {
    const double base = baseline();
    auto& s = host_->settings();
    s.set("main_eq_enabled", true);
    s.set("main_eq_auto_preamp", false);
    band_1k(0);
    ASSERT_TRUE(fx_->apply_equalizer());
    const double flat = level().left_db;
    // Counts "equalizer loaded" log lines. An unchanged count after the band change shows the
    // parameters were updated in the running filter.
    const int loads = capture_->log_count("equalizer loaded");
    band_1k(-12);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_LE(level().left_db, flat - 9.0);
    EXPECT_EQ(capture_->log_count("equalizer loaded"), loads)
        << "the filter was rebuilt for a band change";

    // An empty chain brings the original sound back.
    s.set("main_eq_enabled", false);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_EQ(media::vlc_fx::current_chain(player_), "");
    EXPECT_NEAR(level().left_db, base, 1.0);
}

TEST_F(Sound, FallbackEqualizerWithoutTheBridge) {
    const double base = baseline();
    // With the core simulated as missing, vlc_fx::apply returns 0 and the feature has to use
    // libVLC's own equalizer.
    media::vlc_fx::simulate_missing_core_for_tests(true);
    EXPECT_FALSE(media::vlc_fx::available());
    EXPECT_EQ(media::vlc_fx::apply(player_, "equalizer", {}), 0);
    auto& s = host_->settings();
    s.set("main_eq_enabled", true);
    s.set("main_eq_auto_preamp", false);
    band_1k(12);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_GE(level().left_db, base + 9.0);
    band_1k(0);
    ASSERT_TRUE(fx_->apply_equalizer());
    EXPECT_NEAR(level().left_db, base, 1.0) << "libVLC's own equalizer compensated too";
    s.set("main_eq_enabled", false);
    ASSERT_TRUE(fx_->apply_equalizer());
    // Turned off here as well as in SetUp, so the next test starts with the core back.
    media::vlc_fx::simulate_missing_core_for_tests(false);
}

TEST_F(Sound, MonoPutsTheLeftToneOnTheRight) {
    // Switches to the left-only tone; the end of the test reopens the stereo tone for the tests
    // after it.
    ASSERT_TRUE(player_->open(tones().left.string(), {":input-repeat=65535"}));
    ASSERT_TRUE(player_->play());
    ASSERT_TRUE(
        QTest::qWaitFor([] { return player_->state() == media::PlayerState::Playing; }, 10000));
    auto before = level();
    // Before mono the right channel is at least 40 dB below the left. After mono it must be within
    // 3 dB.
    EXPECT_LT(before.right_db, before.left_db - 40);
    host_->settings().set("main_fx_mono", true);
    fx_->apply_extras();
    EXPECT_EQ(media::vlc_fx::current_chain(player_), "mono");
    const auto after = level();
    EXPECT_GT(after.right_db, after.left_db - 3);
    host_->settings().set("main_fx_mono", false);
    fx_->apply_extras();
    ASSERT_TRUE(player_->open(tones().both.string(), {":input-repeat=65535"}));
    ASSERT_TRUE(player_->play());
    ASSERT_TRUE(
        QTest::qWaitFor([] { return player_->state() == media::PlayerState::Playing; }, 10000));
}

TEST(SoundBridge, WithoutAnAudioOutput) {
    // libVLC 3 makes a player's audio output with the player; one whose output module cannot load
    // has none.
    media::Player mute({"--no-video", "--aout=none"});
    // Without an audio output there is nothing to attach to: 0 filters applied and no chain to
    // report. A null player behaves the same.
    EXPECT_EQ(media::vlc_fx::apply(&mute, "equalizer", ae::eq_params(0, {})), 0);
    EXPECT_EQ(media::vlc_fx::current_chain(&mute), std::nullopt);
    EXPECT_EQ(media::vlc_fx::apply(nullptr, "", {}), 0);
    EXPECT_EQ(media::vlc_fx::current_chain(nullptr), std::nullopt);
    // A player that never played already has its output: the chain waits there for the first play.
    media::Player idle({"--no-video", "--aout=adummy"});
    // An idle player with an output takes the chain (1) and reports it before any play.
    EXPECT_EQ(media::vlc_fx::apply(&idle, "equalizer", ae::eq_params(0, {})), 1);
    EXPECT_EQ(media::vlc_fx::current_chain(&idle), "equalizer");
}

// ---------------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------------

class Window : public Sound {
protected:
    void SetUp() override {
        Sound::SetUp();
        // A fresh dialog on the audio tab for each test, destroyed in TearDown.
        dialog_ = std::make_unique<AudioVideoEqualizerDialog>(*fx_, QStringLiteral("audio"),
                                                              &host_->parent);
        dialog_->show();
    }
    void TearDown() override { dialog_.reset(); }
    template <class T>
    T* find(const char* name) {
        auto* w = dialog_->findChild<T*>(QLatin1String(name));
        // Reports the missing object name; the caller then gets nullptr.
        EXPECT_TRUE(w) << name;
        return w;
    }
    json value(const char* key) { return host_->settings().value(key); }
    std::unique_ptr<AudioVideoEqualizerDialog> dialog_;
};

TEST_F(Window, InitialTabs) {
    // image and video both open tab 3; an unknown name falls back to tab 0.
    const std::pair<const char*, int> tabs[] = {{"audio", 0}, {"spatial", 1}, {"output", 2},
                                                {"image", 3}, {"video", 3},   {"nonsense", 0}};
    for (const auto& [name, index] : tabs) {
        AudioVideoEqualizerDialog d(*fx_, QLatin1String(name), &host_->parent);
        EXPECT_EQ(d.findChild<QTabWidget*>(QStringLiteral("av_tabs"))->currentIndex(), index)
            << name;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Áudio & Imagem — Player Principal"));
    }
    host_->translator.lang = QStringLiteral("en");
    AudioVideoEqualizerDialog english(*fx_, QStringLiteral("audio"), &host_->parent);
    EXPECT_EQ(english.windowTitle(), QStringLiteral("Audio & Picture — Main Player"));
    // The host is shared, so the language goes back to Portuguese for later tests.
    host_->translator.lang = QStringLiteral("pt");
}

TEST_F(Window, LibvlcPresetClampedUnderItsPortugueseName) {
    auto* presets = find<QComboBox>("eq_presets");
    const int index = presets->findText(QStringLiteral("Agudos máximos"));
    ASSERT_GE(index, 0) << "libVLC's Full treble preset";
    presets->setCurrentIndex(index);
    emit presets->activated(index);
    EXPECT_EQ(value("main_eq_preset"), "Agudos máximos");
    const auto bands = ae::bands_of(value("main_eq_bands"));
    // Band 9 is stored as 15 after clamping, and choosing a preset switches the equalizer on.
    EXPECT_EQ(bands[9], 15.0);
    EXPECT_EQ(value("main_eq_enabled"), true);
    // "Plano" is stored 12 dB under libVLC's own figure: 0.
    const int flat = presets->findText(QStringLiteral("Plano"));
    ASSERT_GE(flat, 0);
    emit presets->activated(flat);
    EXPECT_EQ(value("main_eq_preamp"), 0.0);
}

TEST_F(Window, AbHeldFlattensAndReleaseRestores) {
    auto& s = host_->settings();
    s.set("main_eq_enabled", true);
    s.set("main_eq_auto_preamp", false);
    band_1k(12);
    ASSERT_TRUE(fx_->apply_equalizer());
    const double boosted = level().left_db;
    auto* ab = find<QPushButton>("eq_ab");
    // Holding A/B flattens the curve and changes the label. Releasing brings the +12 dB back, and
    // hiding the window while held restores it too.
    QTest::mousePress(ab, Qt::LeftButton);
    EXPECT_EQ(ab->text(), QStringLiteral("A/B  Ouvindo SEM equalizador"));
    EXPECT_LE(level().left_db, boosted - 9.0);
    QTest::mouseRelease(ab, Qt::LeftButton);
    EXPECT_EQ(ab->text(), QStringLiteral("A/B  Segure para ouvir sem EQ"));
    EXPECT_NEAR(level().left_db, boosted, 1.0);
    QTest::mousePress(ab, Qt::LeftButton);
    EXPECT_LE(level().left_db, boosted - 9.0);
    // Closed while held: the curve comes back.
    dialog_->hide();
    EXPECT_NEAR(level().left_db, boosted, 1.0);
}

TEST_F(Window, DialogueAndPassthroughStatus) {
    // A channel must be playing for the status line to report applied effects.
    host_->playing =
        std::make_shared<const Channel>(Channel::make("Tom", "", "", tones().both.string()));
    find<QComboBox>("fx_dialog")->setCurrentIndex(1);
    EXPECT_EQ(dialog_->status_text(), QStringLiteral("… Aplicando efeitos..."));
    EXPECT_EQ(dialog_->status_state(), "pending");
    // The status is "pending" right after the change, then must settle within 3 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->status_state() != "pending"; }, 3000));
    EXPECT_EQ(dialog_->status_state(), "ok");
    EXPECT_TRUE(dialog_->status_text().contains(QStringLiteral("Realce de diálogo / compressor")))
        << dialog_->status_text().toStdString();

    // The host's play path opens the media on the real player with every start option.
    std::vector<std::string> opened_with;
    // On each restart this reopens the media on the real player with the host's start options plus
    // repeat, recording the options in opened_with.
    const auto link = QObject::connect(
        &host_->events, &host::HostEvents::channel_started, [&](auto channel, auto) {
            opened_with = host_->options_for(*channel);
            auto options = opened_with;
            options.push_back(":input-repeat=65535");
            ASSERT_TRUE(player_->open(std::string(channel->url()), options));
            ASSERT_TRUE(player_->play());
        });
    // Seeks to 8 s so the position restored after the restart can be checked (at least 7.5 s).
    player_->set_time_ms(8000);
    ASSERT_TRUE(QTest::qWaitFor([] { return player_->time_ms() >= 8000; }, 5000));
    const auto plays = host_->played.size();
    auto* format = find<QComboBox>("fx_format");
    // Passthrough needs start options, so the media must reopen: status "restart", then one more
    // entry in played.
    format->setCurrentIndex(format->findData(QStringLiteral("passthrough")));
    EXPECT_EQ(dialog_->status_state(), "restart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->status_state() != "restart"; }, 3000));
    EXPECT_EQ(host_->played.size(), plays + 1) << "the media reopened";
    EXPECT_EQ(opened_with, (std::vector<std::string>{":spdif", ":stereo-mode=0"}));
    EXPECT_EQ(dialog_->status_text(),
              QStringLiteral("✔ Passthrough: o áudio original vai direto para o receiver/soundbar "
                             "(efeitos desligados)."));
    // Back where it was once it plays again.
    EXPECT_TRUE(QTest::qWaitFor([] { return player_->time_ms() >= 7500; }, 5000))
        << player_->time_ms();

    // Paused before the restart: paused after it.
    player_->set_pause(true);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return player_->state() == media::PlayerState::Paused; }, 5000));
    // Resetting returns to auto, which adds no start option; a player paused before the restart
    // stays paused.
    dialog_->reset_spatial();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->status_state() == "ok"; }, 3000));
    EXPECT_TRUE(opened_with.empty()) << "auto adds no start option";
    EXPECT_TRUE(
        QTest::qWaitFor([] { return player_->state() == media::PlayerState::Paused; }, 5000));
    // Disconnected so later tests do not reopen media on channel starts.
    QObject::disconnect(link);
    player_->set_pause(false);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return player_->state() == media::PlayerState::Playing; }, 5000));
    host_->playing.reset();
}

TEST_F(Window, StreamDelaysAndSpeakerShift) {
    auto& s = host_->settings();
    host_->playing =
        std::make_shared<const Channel>(Channel::make("Tom", "", "", "http://user:pw@h/live/1"));
    json map = json::object();
    // 300 entries fill the map, so storing the current stream evicts h/0.
    for (int i = 0; i < 300; ++i) map["http://h/" + std::to_string(i)] = 100;
    s.set("main_audio_delay_by_url", map);
    find<QCheckBox>("sync_per_channel")->setChecked(true);
    find<QPushButton>("sync_p250")->click();
    auto stored = value("main_audio_delay_by_url");
    EXPECT_EQ(stored.size(), 300u);
    EXPECT_FALSE(stored.contains("http://h/0"));
    // Stored under the full address, user info included.
    EXPECT_EQ(stored["http://user:pw@h/live/1"], 250);
    find<QPushButton>("sync_zero")->click();
    EXPECT_FALSE(value("main_audio_delay_by_url").contains("http://user:pw@h/live/1"));

    // A stream address that is no UTF-8 is written (replaced bytes) without losing the file.
    host_->playing =
        std::make_shared<const Channel>(Channel::make("Tom", "", "", "http://h/live/\xff\xfe"));
    find<QPushButton>("sync_p50")->click();
    ASSERT_TRUE(s.flush());
    const json reread = storage::load_json(s.path(), json());
    ASSERT_TRUE(reread.is_object());
    EXPECT_EQ(reread["main_audio_delay_by_url"].size(), 300u);
    EXPECT_EQ(reread["main_audio_delay_by_url"]["http://h/live/\xEF\xBF\xBD\xEF\xBF\xBD"], 50);
    find<QPushButton>("sync_zero")->click();

    // The shift source returns 3000 ms. Two +50 clicks make 100 ms, and the player gets 100 - 3000
    // = -2900 ms, that is -2 900 000 µs.
    fx_->set_audio_shift_source([] { return 3000; });
    find<QPushButton>("sync_p50")->click();
    find<QPushButton>("sync_p50")->click();
    EXPECT_EQ(player_->audio_delay_us(), -2'900'000);
    fx_->set_audio_shift_source({});
    find<QPushButton>("sync_zero")->click();
    host_->playing.reset();
}

TEST_F(Window, StoredDeviceThatIsGone) {
    host_->settings().set("main_audio_device", "gone-device");
    AudioVideoEqualizerDialog d(*fx_, QStringLiteral("output"), &host_->parent);
    // A device that is no longer present shows as the Windows default, while the stored name is
    // left as it was.
    EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("out_devices"))->currentText(),
              QStringLiteral("Padrão do Windows"));
    EXPECT_EQ(value("main_audio_device"), "gone-device");
    host_->settings().set("main_audio_device", "");
}

// The window's buttons, tabs and curve are rows of the wired-controls table (opened from the main
// window); here what those rows cannot show: the tone label, the extra gain heard, a picture slider.
TEST_F(Window, TonesGainAndPictureSlider) {
    auto& s = host_->settings();
    find<QCheckBox>("eq_enabled")->setChecked(true);
    find<QSlider>("tone_bass")->setValue(7);
    // The tone slider moves in half-dB steps: 7 gives 3.5. The label uses a decimal comma in
    // Portuguese.
    EXPECT_EQ(value("main_tone_bass"), 3.5);
    EXPECT_EQ(find<QLabel>("tone_bass_label")->text(), QStringLiteral("+3,5 dB"));
    dialog_->reset_audio();

    s.set("volume", 100);
    s.set("muted", false);
    fx_->apply_volume();
    const double unity = level().left_db;
    find<QSlider>("out_gain")->setValue(50);
    // A gain of 50 on volume 100 asks for 150 (see effective_volume above), which must be heard at
    // least 3 dB louder.
    EXPECT_EQ(value("main_volume_gain"), 50);
    EXPECT_GE(level().left_db, unity + 3.0) << "the extra gain is heard";
    find<QSlider>("out_gain")->setValue(0);

    find<QSlider>("pic_contrast")->setValue(120);
    // Any picture slider change switches the picture preset to custom.
    EXPECT_EQ(value("main_video_preset"), "Personalizado");
    dialog_->reset_video();
}

TEST(About, OpensFromEveryEntryAndCloses) {
    test::FakeHost host;
    for (const char* id : {"audio_controls", "image_controls", "about", "technical_info"})
        host.declare(QLatin1String(id));
    AudioFxFeature fx(host, host, host, host.translator, host.events);
    fx.start();
    for (const char* id : {"about", "technical_info"}) {
        QAction* action = host.action(QLatin1String(id));
        ASSERT_TRUE(action && action->isEnabled()) << id;
        QString title, version;
        // Queued before trigger, because trigger runs the modal dialog and blocks. The callback
        // runs inside that modal loop, reads the dialog and closes it.
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor(
                [] { return qobject_cast<AboutDialog*>(QApplication::activeModalWidget()); }, 5000);
            if (auto* d = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                version = d->findChild<QLabel*>(QStringLiteral("about_version"))->text();
                d->findChild<QPushButton*>(QStringLiteral("about_close"))->click();
            }
        });
        action->trigger();
        EXPECT_EQ(title, QStringLiteral("About / Sobre — ZELVO Stream Player")) << id;
        EXPECT_EQ(version,
                  QStringLiteral("Windows 10/11 • v%1 • Premium Native Edition").arg(APP_VERSION));
    }
    // The sound button opens the equalizer tab, the picture button the picture tab.
    for (const auto& [id, tab] : {std::pair{"audio_controls", 0}, std::pair{"image_controls", 3}}) {
        int shown = -1;
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor(
                [] {
                    return qobject_cast<AudioVideoEqualizerDialog*>(
                        QApplication::activeModalWidget());
                },
                5000);
            if (auto* d =
                    qobject_cast<AudioVideoEqualizerDialog*>(QApplication::activeModalWidget())) {
                shown = d->findChild<QTabWidget*>(QStringLiteral("av_tabs"))->currentIndex();
                d->findChild<QPushButton*>(QStringLiteral("av_close"))->click();
            }
        });
        host.action(QLatin1String(id))->trigger();
        EXPECT_EQ(shown, tab) << id;
    }
    // Nothing made up: the page links nowhere.
    EXPECT_FALSE(AboutDialog::page_html().contains(QStringLiteral("http")));
    fx.shutdown();
    // After shutdown the feature's actions are disabled.
    EXPECT_FALSE(host.action(QStringLiteral("about"))->isEnabled());
}

}  // namespace
}  // namespace zelvo

/*
 * Tests the pure playback helpers: time text, the seek bar view, jump clamping, display modes,
 * picture adjustments, volume icons and the repeated-click guard. RecordingPlayer stands in for
 * PlayerControl. Its getters return fields the test sets, and each setter call is logged as a
 * short string. Tests then compare the exact sequence of calls, so both the values and the order
 * in which the helpers drive the player are checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ui/playback_logic.h"

namespace zelvo::playback {
namespace {

// Setters log as text: scale is cut to an int, floats keep two decimals, and an empty ratio logs
// as "none". When float_hue_fails is set, a float "Hue" write returns false and logs nothing, so
// the test can show the helper falling back to the int setter.
struct RecordingPlayer : PlayerControl {
    qint64 length = 0, time = 0;
    std::optional<bool> can_seek;
    std::vector<std::string> calls;
    bool float_hue_fails = false;
    qint64 length_ms() override { return length; }
    qint64 time_ms() override { return time; }
    std::optional<bool> seekable() override { return can_seek; }
    void set_time_ms(qint64 ms) override { calls.push_back("time " + std::to_string(ms)); }
    void set_scale(float s) override { calls.push_back("scale " + std::to_string(static_cast<int>(s))); }
    void set_aspect_ratio(const std::optional<std::string>& r) override {
        calls.push_back("ratio " + r.value_or("none"));
    }
    void set_adjust_int(const char* o, int v) override { calls.push_back(std::string(o) + "=" + std::to_string(v)); }
    bool set_adjust_float(const char* o, float v) override {
        if (float_hue_fails && std::string(o) == "Hue") return false;
        calls.push_back(std::string(o) + "=" + QString::number(v, 'f', 2).toStdString());
        return true;
    }
};

TEST(PlaybackLogic, SeekTimeTexts) {
    // Negative and sub-second times both show 00:00 because seconds are truncated (999 ms is 0 s).
    // Below an hour the text is mm:ss, e.g. 61,500 ms is 61 s, giving 01:01. From 3,600,000 ms
    // onward it switches to hh:mm:ss.
    const std::map<qint64, const char*> cases{{-5000, "00:00"},    {0, "00:00"},          {999, "00:00"},
                                             {61'500, "01:01"},   {3'599'000, "59:59"},  {3'600'000, "01:00:00"},
                                             {5'400'000, "01:30:00"}, {36'061'000, "10:01:01"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_seek_time(ms), QString::fromUtf8(text)) << ms;
}

TEST(PlaybackLogic, SeekBarLiveAndFilm) {
    // Lengths of 0 and 1000 ms with unknown seekability both count as live. The total shows the
    // live text and elapsed still counts: 4200 ms shows 00:04.
    for (qint64 length : {0LL, 1000LL}) {
        const auto v = seek_view(length, 4200, std::nullopt);
        EXPECT_TRUE(v.live) << length;
        EXPECT_EQ(v.total, "AO VIVO");
        EXPECT_EQ(v.elapsed, "00:04");
    }
    // A known length does not help once seekable() says false; the bar is still live, and a
    // negative time still shows 00:00.
    EXPECT_TRUE(seek_view(600'000, 0, false).live) << "not seekable is live";
    EXPECT_EQ(seek_view(600'000, -1, false).elapsed, "00:00");
    // The time runs past the end, so the slider value is held at the maximum of 5400 (seconds),
    // and elapsed equals the total.
    const auto film = seek_view(5'400'000, 5'500'000, std::nullopt);
    EXPECT_FALSE(film.live);
    EXPECT_EQ(film.total, "01:30:00");
    EXPECT_EQ(film.slider_max, 5400);
    EXPECT_EQ(film.slider_value, 5400);
    EXPECT_EQ(film.elapsed, "01:30:00");
    // The slider counts whole seconds: 1001 ms truncates to a maximum of 1.
    EXPECT_EQ(seek_view(1001, 0, std::nullopt).slider_max, 1);
}

TEST(PlaybackLogic, JumpsAreClampedBeforeTheEnd) {
    EXPECT_EQ(relative_seek_target(60'000, 10'000, 5'400'000), 70'000);
    // 5,395,000 + 10,000 passes the 5,400,000 end, so the target is held 250 ms short of it, at
    // 5,399,750.
    EXPECT_EQ(relative_seek_target(5'395'000, 10'000, 5'400'000), 5'399'750);
    EXPECT_EQ(relative_seek_target(4'000, -10'000, 5'400'000), 0);
    // A length of 0 sets no upper bound: 0 + 10,000 stays 10,000, and 9,000,000 is kept unchanged
    // below.
    EXPECT_EQ(relative_seek_target(-300, 10'000, 0), 10'000) << "negative time counts as 0";
    EXPECT_EQ(clamp_seek_target(-50, 0), 0);
    EXPECT_EQ(clamp_seek_target(9'000'000, 0), 9'000'000);
}

TEST(PlaybackLogic, DisplayModes) {
    const struct {
        const char* key;
        int w, h;
        const char* ratio;
    } cases[] = {{"auto", 1280, 720, "none"},      {"16_9", 1, 1, "16:9"},     {"wide_21_9", 1, 1, "21:9"},
                 {"cinema_235", 1, 1, "235:100"},  {"4_3", 1, 1, "4:3"},       {"fill", 1280, 720, "16:9"},
                 {"fill", 1000, 600, "5:3"},       {"fill", 0, 600, "none"},   {"bogus", 800, 600, "none"}};
    // Every mode first resets the scale to 0 and then sets a ratio. "fill" reduces the widget
    // size: 1280x720 gives 16:9, and 1000x600 gives 5:3 (both divided by 200). A zero width or an
    // unknown key gives no ratio.
    for (const auto& c : cases) {
        RecordingPlayer p;
        apply_display_mode(p, QString::fromUtf8(c.key), c.w, c.h);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"scale 0", std::string("ratio ") + c.ratio})) << c.key;
    }
    EXPECT_EQ(normalize_display_mode("fill"), "fill");
    // The match is case-sensitive, so "FILL" falls back to auto.
    EXPECT_EQ(normalize_display_mode("FILL"), "auto");
}

TEST(PlaybackLogic, PictureAdjustments) {
    RecordingPlayer off;
    // When disabled, only the filter switch is written, and the stored values are ignored.
    apply_video_adjustments(off, false, json{{"brightness", 120}});
    EXPECT_EQ(off.calls, std::vector<std::string>{"Enable=0"});

    RecordingPlayer on;
    // Out-of-range brightness and contrast are limited, as the expected 1.30 and 0.70 show. Gamma
    // is missing from the input and is written as 1.00. Hue 0 produces no call.
    apply_video_adjustments(on, true, json{{"brightness", 200}, {"contrast", 10}, {"saturation", 140}, {"hue", 0}});
    EXPECT_EQ(on.calls, (std::vector<std::string>{"Enable=1", "Brightness=1.30", "Contrast=0.70", "Saturation=1.40",
                                                  "Gamma=1.00"}));

    RecordingPlayer hue;
    hue.float_hue_fails = true;
    // The float Hue write fails, so Hue is sent through the int setter as the last call. The
    // non-numeric gamma "x" falls back to 1.00.
    apply_video_adjustments(hue, true, json{{"hue", 90}, {"gamma", "x"}});
    EXPECT_EQ(hue.calls.back(), "Hue=30");
    EXPECT_EQ(hue.calls[4], "Gamma=1.00");
    RecordingPlayer neg;
    apply_video_adjustments(neg, true, json{{"hue", -12}});
    EXPECT_EQ(neg.calls.back(), "Hue=-12.00");
}

TEST(PlaybackLogic, VolumeIcons) {
    // The mute flag wins over any level. Otherwise 0 is muted, 1 to 45 is low, and 46 and up is
    // high.
    EXPECT_STREQ(volume_icon_file(0, false), "volume_muted.svg");
    EXPECT_STREQ(volume_icon_file(80, true), "volume_muted.svg");
    EXPECT_STREQ(volume_icon_file(1, false), "volume_low.svg");
    EXPECT_STREQ(volume_icon_file(45, false), "volume_low.svg");
    EXPECT_STREQ(volume_icon_file(46, false), "volume_high.svg");
}

TEST(PlaybackLogic, RepeatedClickGuard) {
    // The same source is refused 0.3 s after it was accepted. A different source is accepted at
    // once, and the repeats of b at 0.6 s spacing are each accepted.
    ClickGuard guard;
    EXPECT_TRUE(guard.accept("http://a", 10.0));
    EXPECT_FALSE(guard.accept("http://a", 10.3));
    EXPECT_TRUE(guard.accept("http://b", 10.35)) << "another channel plays at once";
    EXPECT_TRUE(guard.accept("http://b", 10.95));
    EXPECT_TRUE(guard.accept("http://b", 11.55));
}

}  // namespace
}  // namespace zelvo::playback

// Real libVLC drawing into real X11 windows (the test runs under its own Xvfb display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "media/engines.h"
#include "media/player.h"
#include "media/player_native.h"  // the media's decoding statistics
#include "support/modal_watch.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"

// libVLC's video plugins (libplacebo) leak small blocks and are unloaded before the leak report,
// so their leaks cannot be told from ours by name: this binary checks memory errors only. The
// main window tests keep leak checking on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Suite-level fixture: the clip and the tone are made once in a temporary directory that all tests
// share, and freed after the last test.
class PlaybackTest : public ::testing::Test {
protected:
    // Static, so it outlives each test object; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline test::TempDir* dir = nullptr;
    static inline fs::path clip, tone;

    static void SetUpTestSuite() {
        dir = new test::TempDir("playback");
        clip = dir->path() / "clip.mkv";
        tone = dir->path() / "tom.wav";
        // The first test expects decoded audio from this clip, so it is made without .sound =
        // false.
        ASSERT_TRUE(test::make_clip(clip, {.seconds = 8, .width = 320, .height = 240, .fps = 25}));
        // An 8-second WAV with no picture, for the visualizer test.
        ASSERT_TRUE(test::make_tone(tone, 8));
    }
    static void TearDownTestSuite() {
        // Frees the directory object from SetUpTestSuite; resetting the pointer leaves no stale
        // value behind.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // Same preconditions as every test here: a real X display, a dummy audio output and a
        // one-hour close watchdog.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        media::set_extra_instance_options_for_tests({"--aout=adummy"});
        MainWindow::close_watchdog_ms = 3'600'000;
    }
};

// What libVLC decoded of the player's current media.
libvlc_media_stats_t stats_of(media::Player& player) {
    // Zero-initialised, so a player with no current media returns all-zero counters, which read as
    // nothing decoded.
    libvlc_media_stats_t stats{};
    // libvlc_media_player_get_media returns a retained reference or null, so a non-null result
    // must be released after reading.
    if (libvlc_media_t* current = libvlc_media_player_get_media(player.native().player)) {
        libvlc_media_get_stats(current, &stats);
        libvlc_media_release(current);
    }
    return stats;
}

bool saw_video_output(const QSignalSpy& spy) {
    // Each emission's first argument is an int; any emission with a positive value counts as video
    // output having appeared.
    return std::any_of(spy.begin(), spy.end(), [](const auto& args) { return args.at(0).toInt() > 0; });
}

TEST_F(PlaybackTest, ClipPlaysOnTheMainSurfaceWithItsSound) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto& playback = w.host().playback;
    QWidget* surface = playback.video_surface();
    ASSERT_NE(surface, nullptr);
    // Before playback the surface may show at most 4 distinct colours; after playback it must show
    // more than 40.
    EXPECT_LE(test::colours_on_screen(surface), 4);  // nothing plays yet

    media::Player* player = playback.main_player();
    // The spy is attached before play(), so no early emission is missed.
    QSignalSpy outputs(player, &media::Player::video_output);
    // The local clip path is used as the channel URL; the name is checked again through
    // current_channel() below.
    const auto channel = std::make_shared<const Channel>(Channel::make("Clipe", "Testes", "", clip.string()));
    ASSERT_TRUE(playback.play(channel, host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saw_video_output(outputs); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::colours_on_screen(surface) > 40; }, 15000))
        << "colours: " << test::colours_on_screen(surface);
    // Sound is confirmed through libVLC's own decode counter, because the dummy audio output makes
    // nothing audible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stats_of(*player).i_decoded_audio > 0; }, 15000));
    EXPECT_EQ(playback.current_channel()->name(), "Clipe");

    // Closing drops the main player but keeps the surface widget, so the same pointer comes back
    // afterwards.
    w.close();
    EXPECT_EQ(playback.main_player(), nullptr);
    EXPECT_EQ(playback.video_surface(), surface) << "the surface outlives its player";
}

TEST_F(PlaybackTest, SoundOnlyFileShowsTheVisualizer) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The stack is found by object name and the visualizer by type; findChild returns the first
    // match of either.
    auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("main_media_stack"));
    auto* visualizer = w.findChild<AudioVisualizerWidget*>();
    QWidget* surface = w.host().playback.video_surface();
    ASSERT_TRUE(stack && visualizer && surface);
    test::ModalWatch modals;
    modals.choose_file(QString::fromStdString(tone.string()));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btn_open_file_top")), Qt::LeftButton);
    ASSERT_TRUE(modals.boxes.empty()) << modals.boxes[0].text.toStdString();
    media::Player* player = w.host().playback.main_player();
    // Waiting for decoded audio makes sure the file is playing before the view is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stats_of(*player).i_decoded_audio > 0; }, 15000));
    // With no video in the file, the visualizer rather than the video surface is the current page
    // of the media stack.
    EXPECT_EQ(stack->currentWidget(), static_cast<QWidget*>(visualizer));
    EXPECT_TRUE(visualizer->isVisible());
    EXPECT_FALSE(surface->isVisible());
    EXPECT_TRUE(visualizer->animating());
    EXPECT_EQ(visualizer->title(), QStringLiteral("tom.wav"));
    // Phase is read once and must then grow by more than 0.5 within 5 s, which shows the animation
    // really advances and is not just flagged.
    const double phase = visualizer->phase();
    EXPECT_TRUE(QTest::qWaitFor([&] { return visualizer->phase() > phase + 0.5; }, 5000));
    // Uses the same colour count as for the video surface: more than 40 means the visualizer is
    // drawing.
    EXPECT_GT(test::colours_on_screen(visualizer), 40);
    w.close();
    EXPECT_FALSE(visualizer->animating());  // its timer stops with the window's
}

}  // namespace
}  // namespace zelvo

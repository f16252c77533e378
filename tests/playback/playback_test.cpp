// Real libVLC drawing into real X11 windows (the test runs under its own Xvfb display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "media/engines.h"
#include "media/vlc_events.h"
#include "support/temp_dir.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"
#include "ui/video_frame.h"

// libVLC's video plugins (libplacebo) leak small blocks and are unloaded before the leak report,
// so their leaks cannot be told from ours by name: this binary checks memory errors only. The
// main window tests keep leak checking on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class PlaybackTest : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline fs::path clip, tone;

    static void SetUpTestSuite() {
        dir = new test::TempDir("playback");
        clip = dir->path() / "clip.mkv";
        tone = dir->path() / "tom.wav";
        const std::string make_clip =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 "
            "-t 8 -c:v mpeg4 -q:v 5 -c:a mp2 -shortest '" + clip.string() + "'";
        const std::string make_tone = "ffmpeg -v error -y -f lavfi -i sine=frequency=440 -t 8 '" + tone.string() + "'";
        ASSERT_EQ(std::system(make_clip.c_str()), 0);
        ASSERT_EQ(std::system(make_tone.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        media::set_extra_instance_options_for_tests({"--aout=adummy"});
        MainWindow::close_watchdog_ms = 3'600'000;
    }
};

bool wait_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        QTest::qWait(25);
    }
    return true;
}

// Distinct colours inside the widget's on-screen rectangle (its border left out), as the X server
// shows them: a bare surface has one or two, a picture has many.
int colours_on_screen(QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QImage image = widget->screen()
                       ->grabWindow(0, origin.x() + 10, origin.y() + 10, widget->width() - 20, widget->height() - 20)
                       .toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

libvlc_media_stats_t stats_of(libvlc_media_t* media) {
    libvlc_media_stats_t stats{};
    libvlc_media_get_stats(media, &stats);
    return stats;
}

bool wait_for_video_output(media::PlayerEvents& events) {
    QSignalSpy spy(&events, &media::PlayerEvents::video_output);
    return wait_until(
        [&] {
            for (const auto& args : spy)
                if (args.at(0).toInt() > 0) return true;
            return false;
        },
        20000);
}

TEST_F(PlaybackTest, ClipPlaysOnTheMainAndPipSurfacesAndOnlyTheMainOneDecodesSound) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_LE(colours_on_screen(w.video), 4);  // nothing plays yet

    w._use_main_video_engine();
    auto* main_media = media::new_media(w.vlc_instance, clip.string());
    w._configure_main_media_audio_options(main_media);
    libvlc_media_player_set_media(w.media_player, main_media);
    media::PlayerEvents main_events(w.media_player);
    w._attach_video_output();
    ASSERT_EQ(libvlc_media_player_play(w.media_player), 0);
    ASSERT_TRUE(wait_for_video_output(main_events));
    EXPECT_TRUE(wait_until([&] { return colours_on_screen(w.video) > 40; }, 15000))
        << "colours: " << colours_on_screen(w.video);
    EXPECT_TRUE(wait_until([&] { return stats_of(main_media).i_decoded_audio > 0; }, 15000));

    // The PiP window's surface (a bare frame here; the PiP window itself is built elsewhere).
    auto* pip = new VideoFrame;
    pip->setWindowTitle(QStringLiteral("PiP"));
    pip->setGeometry(40, 40, 480, 270);
    w.pip_window = pip;
    w.pip_video = pip;
    pip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pip));
    auto* pip_media = w._make_pip_video_media(clip.string());
    libvlc_media_player_set_media(w.pip_media_player, pip_media);
    media::PlayerEvents pip_events(w.pip_media_player);
    w._attach_pip_output();
    ASSERT_EQ(libvlc_media_player_play(w.pip_media_player), 0);
    ASSERT_TRUE(wait_for_video_output(pip_events));
    EXPECT_TRUE(wait_until([&] { return colours_on_screen(pip) > 40; }, 15000)) << "colours: " << colours_on_screen(pip);
    ASSERT_TRUE(wait_until([&] { return stats_of(pip_media).i_decoded_video > 25; }, 15000));
    EXPECT_EQ(stats_of(pip_media).i_decoded_audio, 0);
    EXPECT_EQ(stats_of(pip_media).i_played_abuffers, 0);
    EXPECT_GT(stats_of(main_media).i_decoded_audio, 0);

    main_events.detach();
    pip_events.detach();
    libvlc_media_release(main_media);
    libvlc_media_release(pip_media);
    w.close();
    EXPECT_EQ(w.media_player, nullptr);
    EXPECT_EQ(w.pip_media_player, nullptr);
    EXPECT_TRUE(pip->isHidden());  // hidden on close, destroyed only after its player
    delete pip;
}

TEST_F(PlaybackTest, SoundOnlyFileShowsTheVisualizer) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w._use_main_video_engine();
    ASSERT_TRUE(w._select_main_surface_for_source(tone.string(), QStringLiteral("tom.wav")));
    auto* media = media::new_media(w.vlc_instance, tone.string());
    w._configure_main_media_audio_options(media);
    libvlc_media_player_set_media(w.media_player, media);
    w._attach_video_output();
    ASSERT_EQ(libvlc_media_player_play(w.media_player), 0);
    EXPECT_TRUE(wait_until([&] { return stats_of(media).i_decoded_audio > 0; }, 15000));
    EXPECT_EQ(w.main_media_stack->currentWidget(), static_cast<QWidget*>(w.audio_visualizer));
    EXPECT_TRUE(w.audio_visualizer->isVisible());
    EXPECT_FALSE(w.video->isVisible());
    EXPECT_TRUE(w.audio_visualizer->animating());
    const double phase = w.audio_visualizer->phase();
    EXPECT_TRUE(wait_until([&] { return w.audio_visualizer->phase() > phase + 0.5; }, 5000));
    EXPECT_GT(colours_on_screen(w.audio_visualizer), 40);
    libvlc_media_release(media);
    w.close();
    EXPECT_FALSE(w.audio_visualizer->animating());  // its timer stops with the window's
}

}  // namespace
}  // namespace zelvo

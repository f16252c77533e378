// Real libVLC on an X display of a 1366 × 768 notebook screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <cstdlib>

#include "media/engines.h"
#include "support/temp_dir.h"
#include "ui/main_window/main_window.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

class PlaybackControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        media::set_extra_instance_options_for_tests({"--aout=adummy"});
        MainWindow::close_watchdog_ms = 3'600'000;
    }
};

TEST_F(PlaybackControlTest, FilmClipSeeksForwardTenSeconds) {
    test::TempDir dir("playback-control");
    const auto clip = dir.path() / "filme.mkv";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t 40 -c:v mpeg4 -q:v 8 '" +
                             clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w._play_local_media_file(QString::fromStdString(clip.string())));
    EXPECT_EQ(w.name_label->text(), "filme.mkv");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.seek_slider->isEnabled(); }, 15000)) << "the bar follows the film";
    EXPECT_EQ(w.seek_total_label->text(), "00:40");
    EXPECT_EQ(w.seek_slider->maximum(), 40);
    const qint64 before = libvlc_media_player_get_time(w.media_player);
    w._seek_relative(10000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return libvlc_media_player_get_time(w.media_player) >= before + 9000; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.seek_slider->value() >= 10; }, 3000));

    w.pause_main();
    EXPECT_TRUE(QTest::qWaitFor([&] { return libvlc_media_player_get_state(w.media_player) == libvlc_Paused; }, 3000));
    w.stop();
    EXPECT_FALSE(w.main_playback_is_vod);
    EXPECT_EQ(w.seek_total_label->text(), "—");
    w.close();
}

TEST_F(PlaybackControlTest, ControlStripFitsA1366Screen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1366);
    MainWindow w;
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);
    w.apply_responsive_layout();
    QTest::qWait(100);
    EXPECT_EQ(w._responsive_mode, "tablet");
    EXPECT_LE(w.width(), screen.width());
    // The strip's content fits inside the window: the Close button's right edge is on screen.
    const QPoint right = w.btn_close->mapTo(&w, QPoint(w.btn_close->width(), 0));
    EXPECT_LE(right.x(), w.width());
    EXPECT_GE(w.control_widget->width(), w.control_widget->minimumSizeHint().width());
    if (w.control_layout->spacing() == 4) {
        EXPECT_EQ(w.btn_close->text(), "✕");
    }

    w.btn_golive->show();  // its room was already counted
    const int play_width = w.btn_play->width();
    QTest::qWait(300);
    EXPECT_EQ(w.btn_play->width(), play_width);
    w.close();
}

}  // namespace
}  // namespace zelvo

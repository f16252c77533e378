// Real libVLC on an X display of a 1366 × 768 notebook screen.
#include <gtest/gtest.h>

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <cstdlib>

#include "media/engines.h"
#include "media/player.h"
#include "support/modal_watch.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "ui/main_window/main_window.h"

// AddressSanitizer reads this hook at startup; with detect_leaks=0 it still reports memory errors
// but prints no leak summary at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

// Shared setup for both tests; each test body builds its own MainWindow after SetUp has run.
class PlaybackControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test body from running, so neither test runs unless Qt's
        // platform is xcb.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Runs before any MainWindow exists in the test bodies. The libVLC option --aout=adummy
        // sends sound to a dummy output instead of a sound card.
        media::set_extra_instance_options_for_tests({"--aout=adummy"});
        // 3'600'000 ms is one hour, far longer than any wait in these tests (the longest is 15 s).
        MainWindow::close_watchdog_ms = 3'600'000;
    }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A missing name is reported with the name attached, and nullptr is handed back.
template <typename T>
T* child(MainWindow& w, const char* name) {
    auto* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(PlaybackControlTest, FilmClipSeeksForwardTenSeconds) {
    test::TempDir dir("playback-control");
    const auto clip = dir.path() / "filme.mkv";
    // The 40 seconds here are what the later checks for "00:40" and a slider maximum of 40 depend
    // on.
    ASSERT_TRUE(test::make_clip(clip, {.seconds = 40, .sound = false}));
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Set up before the click below, so it is already in place when the open-file button is
    // handled.
    test::ModalWatch modals;
    modals.choose_file(QString::fromStdString(clip.string()));
    QTest::mouseClick(child<QPushButton>(w, "btn_open_file_top"), Qt::LeftButton);
    // The streamed message is evaluated only when the assertion fails, so boxes[0] is read only
    // when boxes is non-empty.
    ASSERT_TRUE(modals.boxes.empty()) << modals.boxes[0].text.toStdString();
    EXPECT_EQ(child<QLabel>(w, "name_label")->text(), "filme.mkv");
    auto* slider = child<QSlider>(w, "seek_slider");
    // Both labels must be found before their text is read below.
    const auto [elapsed, total] = test::seek_times(w);
    ASSERT_TRUE(elapsed && total);
    // The duration checks that follow are only made after the slider has become enabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }, 15000)) << "the bar follows the film";
    EXPECT_EQ(total->text(), "00:40");
    // One slider step per second: a 40 s film gives a maximum of 40, and the ten-second jump below
    // shows as a value of at least 10.
    EXPECT_EQ(slider->maximum(), 40);
    media::Player* player = w.host().playback.main_player();
    // The baseline is taken right before the click, because playback is already moving the clock
    // forward.
    const qint64 before = player->time_ms();
    QTest::mouseClick(child<QPushButton>(w, "btn_seek_forward"), Qt::LeftButton);
    // In 5 s, normal playback adds only about 5000 ms, so reaching before + 9000 shows that the
    // jump happened; this leaves a 1000 ms margin below the nominal 10 000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->time_ms() >= before + 9000; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() >= 10; }, 3000));

    QTest::mouseClick(child<QPushButton>(w, "btn_pause"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->state() == media::PlayerState::Paused; }, 3000));
    // Stop is checked right after the click with no wait, unlike pause above.
    QTest::mouseClick(child<QPushButton>(w, "btn_stop"), Qt::LeftButton);
    EXPECT_FALSE(player->is_active());
    // After stop, the total label shows a dash and the slider is disabled again, the reverse of
    // the state waited for above.
    EXPECT_EQ(total->text(), "—");
    EXPECT_FALSE(slider->isEnabled());
}

TEST_F(PlaybackControlTest, ControlStripFitsA1366Screen) {
    // availableGeometry leaves out the space taken by panels, so its width is the room a maximized
    // window may take.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The test only means something on a screen exactly 1366 pixels wide.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1366);
    MainWindow w;
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* config = child<QPushButton>(w, "btn_config_top");
    auto* close = child<QPushButton>(w, "closeButton");
    auto* strip = child<QFrame>(w, "premiumControlStrip");
    // The Close button's top-right corner, mapped from its own coordinates into the window's,
    // gives its right edge.
    auto close_right = [&] { return close->mapTo(&w, QPoint(close->width(), 0)).x(); };
    // The layout takes the tablet profile of a notebook screen and the strip's content fits inside
    // the window: the Close button's right edge is on screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return config->text() == QStringLiteral("⚙ Config.") && w.width() <= screen.width() &&
                   close_right() <= w.width();
        },
        10000))
        << "width " << w.width() << ", Close button ends at " << close_right();
    // The strip gets at least the width its layout asks for, so no button is squeezed below its
    // size hint.
    EXPECT_GE(strip->width(), strip->minimumSizeHint().width());
    // The test requires the symbol-only Close label only when the strip's spacing is 4; with any
    // other spacing the label is not checked.
    if (strip->layout()->spacing() == 4) {
        EXPECT_EQ(close->text(), "✕");
    }

    auto* play = child<QPushButton>(w, "btn_play");
    // The Play width before the live button is shown; it must be the same after the relayout.
    const int play_width = play->width();
    child<QPushButton>(w, "btn_golive")->show();  // its room was already counted
    // The window lays out again on the next turn and refits to the screen on the turn after; every
    // step is posted without delay, so a few turns of the event loop run them all.
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Showing the button must take no width from Play, and Close must still end inside the window.
    EXPECT_EQ(play->width(), play_width);
    EXPECT_LE(close_right(), w.width());
}

}  // namespace
}  // namespace zelvo

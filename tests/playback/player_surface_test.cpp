// A media::Player drawing into a VideoFrame's own X11 window (the test runs under its own Xvfb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "media/engines.h"
#include "media/player.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "ui/video_frame.h"

// libVLC's video plugins leak small blocks at unload, where they cannot be told from ours by name.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

TEST(PlayerSurfaceTest, PictureAppearsInTheAttachedFrame) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    media::set_extra_instance_options_for_tests({"--aout=adummy"});
    test::TempDir dir("player-surface");
    const auto clip = dir.path() / "clip.mkv";
    ASSERT_TRUE(test::make_clip(clip, {.seconds = 6, .width = 320, .height = 240, .fps = 25, .sound = false}));

    // Away from the corner where a window of libVLC's own would open.
    VideoFrame frame;
    frame.setGeometry(640, 400, 480, 270);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_LE(test::colours_on_screen(&frame), 4);  // nothing plays yet
    media::Player player({"--no-video-title-show"});
    ASSERT_TRUE(frame.attach(player));
    QSignalSpy outputs(&player, &media::Player::video_output);
    ASSERT_TRUE(player.open(clip.string()));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(outputs.begin(), outputs.end(), [](const auto& a) { return a.at(0).toInt() > 0; }); },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::colours_on_screen(&frame) > 40; }, 15000))
        << "colours: " << test::colours_on_screen(&frame);
    player.stop();
}

}  // namespace
}  // namespace zelvo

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
#include "support/temp_dir.h"
#include "ui/video_frame.h"

// libVLC's video plugins leak small blocks at unload, where they cannot be told from ours by name.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

// Distinct colours inside the widget's on-screen rectangle (its border left out).
int colours_on_screen(QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image =
        widget->screen()
            ->grabWindow(0, origin.x() + 10, origin.y() + 10, widget->width() - 20, widget->height() - 20)
            .toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

TEST(PlayerSurfaceTest, PictureAppearsInTheAttachedFrame) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    media::set_extra_instance_options_for_tests({"--aout=adummy"});
    test::TempDir dir("player-surface");
    const auto clip = dir.path() / "clip.mkv";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 6 -c:v mpeg4 -q:v 5 '" +
                             clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    // Away from the corner where a window of libVLC's own would open.
    VideoFrame frame;
    frame.setGeometry(640, 400, 480, 270);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_LE(colours_on_screen(&frame), 4);  // nothing plays yet
    media::Player player({"--no-video-title-show"});
    ASSERT_TRUE(frame.attach(player));
    QSignalSpy outputs(&player, &media::Player::video_output);
    ASSERT_TRUE(player.open(clip.string()));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(outputs.begin(), outputs.end(), [](const auto& a) { return a.at(0).toInt() > 0; }); },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return colours_on_screen(&frame) > 40; }, 15000))
        << "colours: " << colours_on_screen(&frame);
    player.stop();
}

}  // namespace
}  // namespace zelvo

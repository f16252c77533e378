/*
 * Builds small test media by running ffmpeg on generated lavfi sources, and counts the colours a
 * widget shows in a screen grab.
 */
#include "support/media_fixtures.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <set>
#include <string>

namespace zelvo::test {
namespace {

// std::system returns 0 only when the command ran and exited 0, so any ffmpeg failure reads as
// false.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

}  // namespace

bool make_clip(const std::filesystem::path& file, const ClipSpec& s) {
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
                          std::to_string(s.height) + ":rate=" + std::to_string(s.fps);
    if (s.sound) command += " -f lavfi -i sine=frequency=440";
    command += " -t " + std::to_string(s.seconds) + " -c:v mpeg4 -q:v 8";
    // -shortest ends the output at the shorter of picture and tone.
    if (s.sound) command += " -c:a mp2 -b:a 32k -shortest";
    return run(command + " " + quoted(file));
}

bool make_tone(const std::filesystem::path& file, int seconds) {
    return run("ffmpeg -v error -y -f lavfi -i sine=frequency=440 -t " + std::to_string(seconds) + " " + quoted(file));
}

int colours_on_screen(QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    // The grab is inset 10 pixels on each side and sampled every third pixel: a 200x100 widget
    // gives a 180x80 grab and 60x27 samples.
    const QImage image =
        widget->screen()
            ->grabWindow(0, origin.x() + 10, origin.y() + 10, widget->width() - 20, widget->height() - 20)
            .toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

}  // namespace zelvo::test

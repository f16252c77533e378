#pragma once
// Media made at test time with ffmpeg, kept tiny, and what the X server shows of a surface.
#include <filesystem>

class QWidget;

namespace zelvo::test {

struct ClipSpec {
    int seconds = 8;
    int width = 160;
    int height = 120;
    int fps = 10;
    bool sound = true;  // a 440 Hz tone beside the picture
};

// A Matroska clip of moving test colours (MPEG-4 picture, MP2 sound). False when ffmpeg failed.
bool make_clip(const std::filesystem::path& file, const ClipSpec& spec = {});
// A WAV file of a 440 Hz tone.
bool make_tone(const std::filesystem::path& file, int seconds);

// Distinct colours inside the widget's on-screen rectangle (its border left out), as the X server
// shows them: a bare surface has one or two, a picture has many.
int colours_on_screen(QWidget* widget);

}  // namespace zelvo::test

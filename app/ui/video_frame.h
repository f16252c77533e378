#pragma once
// The native child window libVLC draws the main (or PiP) picture into.
#include <QWidget>

namespace zelvo {

namespace media {
class Player;
}

class VideoFrame : public QWidget {
    Q_OBJECT
public:
    explicit VideoFrame(QWidget* parent = nullptr);
    void set_normal_style();
    void set_fullscreen_style();
    // Hands this window's handle to the player (X11 window id under xcb, HWND on Windows).
    // Returns false when the platform has no handle libVLC can use (offscreen, Wayland).
    bool attach(media::Player& player);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace zelvo

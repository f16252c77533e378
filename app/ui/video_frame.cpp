#include "ui/video_frame.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include "media/player.h"

namespace zelvo {

VideoFrame::VideoFrame(QWidget* parent) : QWidget(parent) {
    // Its own native window, without turning the ancestors native as well.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumSize(480, 270);
    setCursor(Qt::PointingHandCursor);
    set_normal_style();
}

void VideoFrame::set_normal_style() {
    setStyleSheet(QStringLiteral(
        "background-color: #050B10; border: 3px solid #16B7E8; border-radius: 12px;"));
}

void VideoFrame::set_fullscreen_style() {
    setStyleSheet(QStringLiteral("background-color: black; border: none; border-radius: 0px;"));
}

namespace {

// libVLC can draw into the window only where it is a real X11 window (not offscreen, not Wayland).
bool has_native_surface() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return QGuiApplication::platformName() == QLatin1String("xcb");
#endif
}

}  // namespace

bool VideoFrame::attach(media::Player& player) {
    if (!has_native_surface()) return false;
    return player.set_surface(static_cast<quintptr>(winId()));
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zelvo

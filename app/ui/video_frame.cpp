#include "ui/video_frame.h"

#include <QGuiApplication>
#include <QMouseEvent>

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

bool VideoFrame::attach(libvlc_media_player_t* player) {
    if (!player) return false;
#if defined(Q_OS_WIN)
    libvlc_media_player_set_hwnd(player, reinterpret_cast<void*>(winId()));
    return true;
#elif defined(Q_OS_MACOS)
    libvlc_media_player_set_nsobject(player, reinterpret_cast<void*>(winId()));
    return true;
#else
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(winId()));
    return true;
#endif
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zelvo

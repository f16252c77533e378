#pragma once
// The floating picture-in-picture window: frameless, on top, shown without taking the focus;
// moved by its title, resized from its edges or its grip, never closed (a close request stops the
// PiP instead).
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QPushButton;

namespace zelvo {
class VideoFrame;

namespace pip_ui {

// The title: dragging it with the left button moves the window.
class PiPDragLabel : public QLabel {
    Q_OBJECT
public:
    explicit PiPDragLabel(QWidget* parent = nullptr);
signals:
    void dragged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint offset_;
    bool dragging_ = false;
};

// "◢" at the bottom right: pressing it starts a resize of the right and bottom edges.
class PiPResizeGrip : public QLabel {
    Q_OBJECT
public:
    explicit PiPResizeGrip(QWidget* parent = nullptr);
signals:
    void pressed(QPoint global);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class PiPWindow : public QWidget {
    Q_OBJECT
public:
    explicit PiPWindow(QWidget* parent);

    VideoFrame* surface() const { return surface_; }
    QLabel* title() const { return title_; }
    QLabel* hint() const { return hint_; }
    void set_title(const QString& text);
    void set_hint(const QString& text);
    // Whether the window system's own interactive resize may be tried (tests turn it off).
    static inline bool try_system_resize = true;

signals:
    void swap_requested();
    void corner_requested();
    void close_requested();
    // The user moved the window (title drag) or resized it from its left or top edge.
    void user_placed();
    // The visible window changed size.
    void resized();
    void shown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void begin_resize(unsigned edges, QPoint global);
    void update_maximum();

    PiPDragLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    VideoFrame* surface_ = nullptr;
    // Our own resize, when the window system offers none.
    unsigned resize_edges_ = 0;
    QPoint resize_start_pointer_;
    QRect resize_start_geometry_;
};

}  // namespace pip_ui
}  // namespace zelvo

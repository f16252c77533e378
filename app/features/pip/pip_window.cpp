/*
 * Builds the frameless, always-on-top tool window that hosts PiP video: a draggable title, swap,
 * corner and close buttons, a VideoFrame surface, a hint line and a resize grip. The window does
 * not act on its buttons itself. It re-emits them as swap_requested, corner_requested and
 * close_requested, and emits user_placed after a drag or a resize that moves its origin, plus
 * resized and shown. An edge resize first asks the platform for a system resize. Failing that, the
 * window tracks the pointer under a mouse grab, computes geometry through pip::resized and caps it
 * at a maximum derived from the screen.
 */
#include "features/pip/pip_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "core/pip/pip_rules.h"
#include "ui/theme.h"
#include "ui/video_frame.h"

namespace zelvo::pip_ui {

PiPDragLabel::PiPDragLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("pipTitle"));
    setCursor(Qt::SizeAllCursor);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Keeps the offset from the pointer to the frame corner, so the window does not jump under the
// pointer. Example: pointer (500,300) and frame (450,280) give offset (50,20), and a pointer at
// (600,400) then moves the window to (550,380).
void PiPDragLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    dragging_ = true;
    offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void PiPDragLabel::mouseMoveEvent(QMouseEvent* event) {
    // Moves only during a drag that began with a left press here and while the button is still
    // held. Each step emits dragged, which the window forwards as user_placed.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QLabel::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - offset_);
    emit dragged();
    event->accept();
}

void PiPDragLabel::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QLabel::mouseReleaseEvent(event);
}

// Fixed-size corner glyph that only reports presses. The window turns each press into a
// bottom-right resize.
PiPResizeGrip::PiPResizeGrip(QWidget* parent) : QLabel(QStringLiteral("◢"), parent) {
    setObjectName(QStringLiteral("pipResizeGrip"));
    setFixedSize(18, 18);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("color: #7DE7FF; font-size: 14px; background: transparent; border: none;"));
    setCursor(Qt::SizeFDiagCursor);
    setToolTip(QStringLiteral("Puxe para aumentar ou diminuir o PiP"));
}

void PiPResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    emit pressed(event->globalPosition().toPoint());
    event->accept();
}

namespace {

// Corner pairs get diagonal cursors, and those checks come first. A single side gets a horizontal
// or vertical cursor, and no edge gets the arrow. Example: Left|Top gives SizeFDiag, and Left
// alone gives SizeHor.
Qt::CursorShape cursor_for(unsigned edges) {
    using namespace pip;
    if (edges == (Left | Top) || edges == (Right | Bottom)) return Qt::SizeFDiagCursor;
    if (edges == (Right | Top) || edges == (Left | Bottom)) return Qt::SizeBDiagCursor;
    if (edges & (Left | Right)) return Qt::SizeHorCursor;
    if (edges & (Top | Bottom)) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// Translates pip edge bits into Qt::Edges for startSystemResize.
Qt::Edges qt_edges(unsigned edges) {
    Qt::Edges out;
    if (edges & pip::Left) out |= Qt::LeftEdge;
    if (edges & pip::Right) out |= Qt::RightEdge;
    if (edges & pip::Top) out |= Qt::TopEdge;
    if (edges & pip::Bottom) out |= Qt::BottomEdge;
    return out;
}

}  // namespace

// WA_ShowWithoutActivating keeps the main window focused when the PiP appears. Mouse tracking lets
// mouseMoveEvent see hovering without a button pressed, which the edge cursor needs.
PiPWindow::PiPWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("pipWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);
    setStyleSheet(APP_STYLE());
    setWindowTitle(QStringLiteral("PiP"));
    setMinimumSize(pip::kMinimumSize);
    resize(pip::kDefaultSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);
    auto* header = new QHBoxLayout();
    title_ = new PiPDragLabel(this);
    title_->setText(QStringLiteral("PiP"));
    header->addWidget(title_, 1);
    auto* swap = new QPushButton(QStringLiteral("⇄ Trocar"), this);
    swap->setObjectName(QStringLiteral("pipSwapButton"));
    auto* corner = new QPushButton(QStringLiteral("↗ Canto"), this);
    corner->setObjectName(QStringLiteral("pipCornerButton"));
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("pipCloseButton"));
    // NoFocus keeps the header buttons from taking keyboard focus when clicked.
    for (auto* b : {swap, corner, close}) {
        b->setFocusPolicy(Qt::NoFocus);
        header->addWidget(b);
    }
    column->addLayout(header);

    surface_ = new VideoFrame(this);
    surface_->setObjectName(QStringLiteral("pipVideo"));
    surface_->setMinimumSize(280, 158);
    surface_->setCursor(Qt::ArrowCursor);
    surface_->setStyleSheet(
        QStringLiteral("background-color: black; border: 1px solid #25465A; border-radius: 6px;"));
    column->addWidget(surface_, 1);

    auto* footer = new QHBoxLayout();
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("pipHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral("color: #8FE7FF; font-size: 11px; font-weight: 800;"));
    set_hint(QStringLiteral("🔇 MUDO • ⇄ TROCAR envia este canal para a tela principal"));
    footer->addWidget(hint_, 1);
    auto* grip = new PiPResizeGrip(this);
    footer->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);
    column->addLayout(footer);

    connect(swap, &QPushButton::clicked, this, &PiPWindow::swap_requested);
    connect(corner, &QPushButton::clicked, this, &PiPWindow::corner_requested);
    connect(close, &QPushButton::clicked, this, &PiPWindow::close_requested);
    connect(title_, &PiPDragLabel::dragged, this, &PiPWindow::user_placed);
    // The grip resizes from the bottom-right corner, which does not move the origin, so it emits
    // no user_placed.
    connect(grip, &PiPResizeGrip::pressed, this,
            [this](QPoint global) { begin_resize(pip::Right | pip::Bottom, global); });
}

void PiPWindow::set_title(const QString& text) { title_->setText(text); }

void PiPWindow::set_hint(const QString& text) { hint_->setText(text); }

void PiPWindow::closeEvent(QCloseEvent* event) {
    // The PiP window is reused: closing it only stops the PiP.
    event->ignore();
    emit close_requested();
}

// The cap comes from the available geometry of the current screen through pip::maximum_size.
// Without a screen the old maximum stays.
void PiPWindow::update_maximum() {
    if (QScreen* s = screen()) setMaximumSize(pip::maximum_size(s->availableGeometry().size()));
}

// Resizes while hidden, such as the one in the constructor, are neither capped nor reported.
void PiPWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isVisible()) return;
    update_maximum();
    emit resized();
}

// The cap is recomputed on each show because the window may appear on another screen.
void PiPWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update_maximum();
    emit shown();
}

// Edges that move the origin mark the window as user-placed first. If system resize is allowed and
// the platform accepts it, the platform runs the drag and no manual state is set. Otherwise the
// edges, start pointer and start geometry are stored, and the mouse is grabbed so moves outside
// the window still arrive.
void PiPWindow::begin_resize(unsigned edges, QPoint global) {
    if (pip::moves_origin(edges)) emit user_placed();
    if (try_system_resize && windowHandle() && windowHandle()->startSystemResize(qt_edges(edges))) return;
    resize_edges_ = edges;
    resize_start_pointer_ = global;
    resize_start_geometry_ = geometry();
    grabMouse();
}

void PiPWindow::mousePressEvent(QMouseEvent* event) {
    // Edges are judged from the position inside the window. Only a left press on an edge starts a
    // resize.
    const unsigned edges = pip::edges_at(event->position().toPoint(), size());
    if (event->button() == Qt::LeftButton && edges != pip::NoEdge) {
        begin_resize(edges, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PiPWindow::mouseMoveEvent(QMouseEvent* event) {
    // Each step computes the geometry from the start geometry plus the total pointer delta, not
    // step by step, so errors do not build up. When pip::resized yields nothing the geometry
    // stays. The size is capped at maximumSize while the computed top-left is kept, and the event
    // is consumed even if the button is no longer down.
    if (resize_edges_ != 0) {
        if (event->buttons() & Qt::LeftButton) {
            const QPoint delta = event->globalPosition().toPoint() - resize_start_pointer_;
            if (auto next = pip::resized(resize_start_geometry_, resize_edges_, delta)) {
                const QRect bounded(next->topLeft(), next->size().boundedTo(maximumSize()));
                setGeometry(bounded);
            }
        }
        event->accept();
        return;
    }
    // While hovering with no button held, the cursor shows the edge under the pointer.
    if (event->buttons() == Qt::NoButton) setCursor(cursor_for(pip::edges_at(event->position().toPoint(), size())));
    QWidget::mouseMoveEvent(event);
}

void PiPWindow::mouseReleaseEvent(QMouseEvent* event) {
    // Ends a manual resize and releases the grab taken in begin_resize.
    if (resize_edges_ != 0) {
        resize_edges_ = 0;
        releaseMouse();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PiPWindow::leaveEvent(QEvent* event) {
    // Restores the arrow on leaving unless a resize is running, so an edge cursor does not stick.
    if (resize_edges_ == 0) setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

}  // namespace zelvo::pip_ui

/*
 * Draws and edits a ten-band equalizer curve held in values_, with each band clamped to ±DB_RANGE.
 * Mouse, wheel and keyboard handlers all route edits through set_band, which clamps the value,
 * repaints and emits changed only when a value really moves; set_values replaces all bands at once
 * and emits only on request. The geometry helpers plot, point_of, value_at_y and nearest_band map
 * between band/dB and widget pixels, and both painting and input use them. An optional second
 * curve in total_ is drawn dashed behind the editable one, and enabled_look_ dims both without
 * blocking input.
 */
#include "features/audio_fx/eq_curve_widget.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/audio_engine.h"

namespace zelvo {
namespace {

// Keeps any dB value inside [-DB_RANGE, +DB_RANGE]; for example 18 becomes 15 and -20 becomes -15.
double clamp_db(double v) {
    return std::clamp(v, -EqCurveWidget::DB_RANGE, EqCurveWidget::DB_RANGE);
}

// QString::number ignores the locale, so the decimal mark is always a point. Non-negative values
// get an explicit plus: 0 gives "+0.0 dB" and -3.5 gives "-3.5 dB".
QString signed_text(double v) {
    // A point as separator whatever the locale.
    return (v >= 0 ? QStringLiteral("+") : QString()) + QString::number(v, 'f', 1) +
           QStringLiteral(" dB");
}

}  // namespace

EqCurveWidget::EqCurveWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("eq_curve"));
    setMinimumHeight(230);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Strong focus lets keyPressEvent receive the arrow keys. Mouse tracking delivers move events
    // while no button is held, which drives the hover highlight.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void EqCurveWidget::set_values(const Values& values, bool emit_changed) {
    // Every band goes through clamp_db, so incoming values outside the range are cut to ±15 dB
    // instead of being drawn off the plot.
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = clamp_db(values[i]);
    update();
    if (emit_changed) emit changed();
}

void EqCurveWidget::set_total(const std::optional<Values>& total) {
    total_ = total;
    update();
}

void EqCurveWidget::setEnabledLook(bool on) {
    enabled_look_ = on;
    update();
}

// Leaves 44 px on the left for the dB labels and 16 px on the right, plus 14 px on top and 30 px
// below for the band labels. The 10 px floor keeps later divisions by width or height from
// reaching zero on a tiny widget. Example: a 600×274 widget gives a 540×230 plot starting at (44,
// 14).
QRectF EqCurveWidget::plot() const {
    return {44.0, 14.0, double(std::max(10, width() - 60)), double(std::max(10, height() - 44))};
}

QPointF EqCurveWidget::point_of(int band) const {
    const QRectF r = plot();
    const double v = clamp_db(values_[static_cast<std::size_t>(band)]);
    // Each band sits in the middle of its tenth of the plot; +15 dB maps to the top and -15 dB to
    // the bottom. With the 540×230 plot, band 0 at 0 dB lands at (71, 129).
    return {r.left() + r.width() * (band + 0.5) / 10.0,
            r.top() + r.height() * (DB_RANGE - v) / (2 * DB_RANGE)};
}

double EqCurveWidget::value_at_y(double y) const {
    const QRectF r = plot();
    // Inverts the vertical mapping of point_of, then rounds to the nearest half dB. With a plot
    // top of 14 and a height of 230, y = 100 gives 15 − 86·30/230 ≈ 3.78, which rounds to 4.0.
    const double v = clamp_db(DB_RANGE - (y - r.top()) * 2 * DB_RANGE / r.height());
    return clamp_db(std::round(v * 2.0) / 2.0);
}

int EqCurveWidget::nearest_band(double x) const {
    const QRectF r = plot();
    int best = 0;
    double best_d = 1e300;
    // Compares x with each band's centre. The strict less-than keeps the lower band on an exact
    // tie, and any x left or right of the plot resolves to band 0 or band 9.
    for (int i = 0; i < 10; ++i) {
        const double d = std::abs(x - (r.left() + r.width() * (i + 0.5) / 10.0));
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

void EqCurveWidget::set_band(int band, double value) {
    auto& slot = values_[static_cast<std::size_t>(band)];
    const double v = clamp_db(value);
    // An unchanged value returns early. So a drag that stays within one half-dB step, or a wheel
    // turn past ±15 dB, emits no changed signal and causes no repaint.
    if (v == slot) return;
    slot = v;
    update();
    emit changed();
}

void EqCurveWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(0x07, 0x15, 0x21));
    bg.setColorAt(1, QColor(0x04, 0x10, 0x1A));
    p.fillRect(rect(), bg);
    const QRectF r = plot();
    auto y_of = [&](double v) {
        return r.top() + r.height() * (DB_RANGE - clamp_db(v)) / (2 * DB_RANGE);
    };

    QFont small = font();
    small.setPointSize(8);
    p.setFont(small);
    // Draws grid lines every 6 dB. The 0 dB line is solid and brighter and the others are dashed;
    // each line gets a signed label in the left margin.
    for (int db : {12, 6, 0, -6, -12}) {
        const double y = y_of(db);
        if (db == 0)
            p.setPen(QPen(QColor(0x2A, 0x6C, 0x8F), 1.4));
        else
            p.setPen(QPen(QColor(0x15, 0x32, 0x4A), 1, Qt::DashLine));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(QColor(0x6E, 0x9D, 0xB6));
        p.drawText(QRectF(0, y - 8, 38, 16), Qt::AlignRight | Qt::AlignVCenter,
                   (db >= 0 ? QStringLiteral("+") : QString()) + QString::number(db));
    }
    for (int i = 0; i < 10; ++i) {
        const double x = r.left() + r.width() * (i + 0.5) / 10.0;
        p.setPen(QColor(0x10, 0x28, 0x3A));
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.setPen(i == selected_ ? QColor(Qt::white) : QColor(0x9C, 0xC6, 0xDA));
        QString label = QString::fromLatin1(audio_engine::BAND_LABELS[static_cast<std::size_t>(i)]);
        // Only the first four band labels get the "Hz" suffix; the others are drawn exactly as
        // BAND_LABELS holds them.
        if (i < 4) label += QStringLiteral("Hz");
        p.drawText(QRectF(x - 30, r.bottom() + 4, 60, 18), Qt::AlignCenter, label);
    }

    // Builds a Catmull-Rom spline through the ten points as cubic Béziers. Each segment's control
    // points are p1 + (p2 − p0)/6 and p2 − (p3 − p1)/6, with the end indexes clamped so the first
    // and last segments reuse their own endpoint. The curve passes through every point.
    auto smooth = [&](const std::array<QPointF, 10>& pts) {
        QPainterPath path(pts[0]);
        for (int i = 0; i < 9; ++i) {
            const QPointF p0 = pts[static_cast<std::size_t>(std::max(0, i - 1))];
            const QPointF p1 = pts[static_cast<std::size_t>(i)];
            const QPointF p2 = pts[static_cast<std::size_t>(i + 1)];
            const QPointF p3 = pts[static_cast<std::size_t>(std::min(9, i + 2))];
            path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
        }
        return path;
    };

    // The total curve is drawn first so the editable curve and its handles paint over it. Its
    // alpha drops from 170 to 60 when the enabled look is off.
    if (total_) {
        std::array<QPointF, 10> pts;
        for (int i = 0; i < 10; ++i)
            pts[static_cast<std::size_t>(i)] = {r.left() + r.width() * (i + 0.5) / 10.0,
                                                y_of((*total_)[static_cast<std::size_t>(i)])};
        QColor c(255, 196, 102, enabled_look_ ? 170 : 60);
        p.setPen(QPen(c, 1.6, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smooth(pts));
    }

    std::array<QPointF, 10> pts;
    for (int i = 0; i < 10; ++i) pts[static_cast<std::size_t>(i)] = point_of(i);
    // The line starts at the plot's left edge at band 0's height and ends at the right edge at
    // band 9's height, so it spans the full width. The area copy then closes along the 0 dB line,
    // so only the space between the curve and zero is filled.
    QPainterPath line(QPointF(r.left(), pts[0].y()));
    line.lineTo(pts[0]);
    line.connectPath(smooth(pts));
    line.lineTo(QPointF(r.right(), pts[9].y()));
    QPainterPath area = line;
    const double zero = y_of(0);
    area.lineTo(QPointF(r.right(), zero));
    area.lineTo(QPointF(r.left(), zero));
    area.closeSubpath();
    QLinearGradient fill(0, r.top(), 0, r.bottom());
    const int edge = enabled_look_ ? 90 : 25;
    fill.setColorAt(0, QColor(39, 200, 255, edge));
    fill.setColorAt(0.5, QColor(39, 200, 255, 20));
    fill.setColorAt(1, QColor(39, 200, 255, edge));
    p.fillPath(area, fill);
    p.setPen(QPen(QColor(95, 217, 255, enabled_look_ ? 255 : 90), 2.6));
    p.drawPath(line);

    for (int i = 0; i < 10; ++i) {
        // A handle is enlarged and labelled with its value while it is dragged or hovered, or
        // while it is the keyboard selection and the widget has focus.
        const bool big = i == dragging_ || i == hover_ || (i == selected_ && hasFocus());
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(big ? QColor(39, 200, 255) : QColor(22, 115, 184));
        const QPointF c = pts[static_cast<std::size_t>(i)];
        p.drawEllipse(c, big ? 8 : 6, big ? 8 : 6);
        if (big) {
            p.setPen(Qt::white);
            p.drawText(QRectF(c.x() - 40, c.y() - 28, 80, 16), Qt::AlignCenter,
                       signed_text(values_[static_cast<std::size_t>(i)]));
        }
    }
}

void EqCurveWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    const int band = nearest_band(pos.x());
    const QPointF pt = point_of(band);
    // The left button grabs the nearest band anywhere in the widget; other buttons grab it only
    // within 40 px of that band's handle. Either way the band jumps to the pressed height at once.
    const bool near = std::hypot(pos.x() - pt.x(), pos.y() - pt.y()) <= 40;
    if (event->button() == Qt::LeftButton || near) {
        dragging_ = band;
        selected_ = band;
        set_band(band, value_at_y(pos.y()));
        update();
    }
}

void EqCurveWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    // During a drag the band follows the pointer's height and hover is left unchanged. Otherwise a
    // repaint happens only when the hovered band changes.
    if (dragging_ >= 0) {
        set_band(dragging_, value_at_y(pos.y()));
    } else {
        const int band = nearest_band(pos.x());
        if (band != hover_) {
            hover_ = band;
            update();
        }
    }
}

void EqCurveWidget::mouseReleaseEvent(QMouseEvent*) {
    // Any button release ends the drag.
    dragging_ = -1;
    update();
}

void EqCurveWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click resets the nearest band to 0 dB.
    set_band(nearest_band(event->position().x()), 0.0);
}

void EqCurveWidget::leaveEvent(QEvent*) {
    hover_ = -1;
    update();
}

void EqCurveWidget::wheelEvent(QWheelEvent* event) {
    const int band = nearest_band(event->position().x());
    const int dy = event->angleDelta().y();
    // A purely horizontal wheel is left unaccepted so the parent can handle it. Each vertical
    // wheel event moves the band by exactly half a dB, whatever the size of its delta.
    if (dy == 0) return;
    selected_ = band;
    set_band(band, values_[static_cast<std::size_t>(band)] + (dy > 0 ? 0.5 : -0.5));
    update();
    event->accept();
}

void EqCurveWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            // Left and Right move the selection and stop at bands 0 and 9. Up and Down step the
            // selected band by half a dB, clamped by set_band.
            selected_ = std::max(0, selected_ - 1);
            update();
            break;
        case Qt::Key_Right:
            selected_ = std::min(9, selected_ + 1);
            update();
            break;
        case Qt::Key_Up:
            set_band(selected_, values_[static_cast<std::size_t>(selected_)] + 0.5);
            break;
        case Qt::Key_Down:
            set_band(selected_, values_[static_cast<std::size_t>(selected_)] - 0.5);
            break;
        default:
            // Unhandled keys go to QWidget and return before accept, so they keep propagating.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace zelvo

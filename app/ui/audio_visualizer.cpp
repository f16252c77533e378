/*
 * Paints an animated bar spectrum whose heights come from sines of a phase, not from sound data. A
 * 33 ms QTimer runs only while active and not paused, and each tick sets the phase from elapsed
 * time. force_frame and advance_phase add steps to the phase between ticks. Each paint draws the
 * background, three text lines, kBars bars mirrored about a centre line and scaled by amplitude(),
 * outline polylines, a pulsing ring and a sweeping scan line.
 */
#include "ui/audio_visualizer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace zelvo {
namespace {

const QString kDefaultTitle = QStringLiteral("AUDIO LOCAL");
const QString kDefaultSubtitle = QStringLiteral("ZELVO Audio Spectrum — player principal");

// Cuts by code points, so an emoji's surrogate pair is never split; text within the limit is
// returned as given.
QString cut_code_points(const QString& text, int limit) {
    auto points = text.toUcs4();
    if (points.size() <= limit) return text;
    points.resize(limit);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

void draw_texts(QPainter& p, const QRectF& inner, const AudioVisualizerWidget& w) {
    const QRectF line(inner.left() + 12, inner.top(), inner.width() - 24, 30);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(18);
    p.setFont(font);
    p.setPen(QColor("#F4FCFF"));
    p.drawText(line, Qt::AlignHCenter | Qt::AlignTop, w.title());
    font.setPointSize(10);
    p.setFont(font);
    p.setPen(QColor("#6EDFFF"));
    p.drawText(line.translated(0, 33), Qt::AlignHCenter | Qt::AlignTop, w.subtitle());
    font.setPointSize(9);
    p.setFont(font);
    // Paused is checked first, then active, so the paused colour wins.
    p.setPen(QColor(w.paused() ? "#FFD987" : w.active() ? "#CFF8FF" : "#7995A4"));
    p.drawText(line.translated(0, 55), Qt::AlignHCenter | Qt::AlignTop, w.state_text());
}

void draw_background(QPainter& p, const QRectF& frame, const QRectF& inner, QPointF centre) {
    QLinearGradient bg(frame.topLeft(), frame.bottomRight());
    bg.setColorAt(0, QColor("#040A11"));
    bg.setColorAt(0.38, QColor("#071724"));
    bg.setColorAt(0.72, QColor("#0B1C2A"));
    bg.setColorAt(1, QColor("#03080E"));
    p.setBrush(bg);
    p.setPen(QPen(QColor(23, 183, 232, 120), 2));
    p.drawRoundedRect(frame, 16, 16);

    p.setPen(QPen(QColor(72, 185, 224, 20), 1));
    for (int k = 1; k <= 6; ++k) {
        // Six lines split the inner area into seven rows. The twelve vertical lines below start 58
        // px down, clear of the text lines at offsets 0, 33 and 55.
        const double y = inner.top() + inner.height() * k / 7.0;
        p.drawLine(QPointF(inner.left(), y), QPointF(inner.right(), y));
    }
    for (int k = 1; k <= 12; ++k) {
        const double x = inner.left() + inner.width() * k / 13.0;
        p.drawLine(QPointF(x, inner.top() + 58), QPointF(x, inner.bottom() - 34));
    }
    p.setPen(Qt::NoPen);
    // Three circles, largest and faintest first, stack into a glow that is brightest at the
    // centre.
    const std::pair<int, int> glows[] = {{130, 15}, {92, 22}, {58, 30}};
    for (auto [radius, alpha] : glows) {
        p.setBrush(QColor(19, 192, 255, alpha));
        p.drawEllipse(centre, radius, radius);
    }
}

QLinearGradient bar_gradient(const QRectF& bar, bool accent) {
    QLinearGradient g(bar.topLeft(), bar.bottomLeft());
    if (accent) {
        g.setColorAt(0, QColor(165, 245, 255, 235));
        g.setColorAt(0.5, QColor(45, 201, 255, 240));
        g.setColorAt(1, QColor(36, 111, 255, 210));
    } else {
        g.setColorAt(0, QColor(83, 227, 255, 230));
        g.setColorAt(0.5, QColor(17, 177, 241, 235));
        g.setColorAt(1, QColor(53, 91, 229, 205));
    }
    return g;
}

}  // namespace

AudioVisualizerWidget::AudioVisualizerWidget(QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)), title_(kDefaultTitle), subtitle_(kDefaultSubtitle) {
    setObjectName(QStringLiteral("audioVisualizerWidget"));
    setMinimumSize(480, 270);
    // The phase is measured from here, so it counts time since the widget was built.
    clock_.start();
    // About 30 frames a second; the timer is only started by update_timer.
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, &AudioVisualizerWidget::tick);
}

void AudioVisualizerWidget::set_active(bool active) {
    active_ = active;
    update_timer();
}

void AudioVisualizerWidget::set_paused(bool paused) {
    paused_ = paused;
    update_timer();
}

void AudioVisualizerWidget::update_timer() {
    if (active_ && !paused_) {
        // start() on a running timer would restart its interval, so it is called only when the
        // timer is stopped.
        if (!timer_->isActive()) timer_->start();
    } else {
        timer_->stop();
    }
    // Repaints even when stopping, so the new state text and amplitude show.
    update();
}

void AudioVisualizerWidget::tick() {
    // Absolute: seconds since construction × 3.9 (2 s gives 7.8), so steps added by force_frame or
    // advance_phase are replaced at the next tick.
    phase_ = static_cast<double>(clock_.nsecsElapsed()) / 1e9 * 3.9;
    update();
}

void AudioVisualizerWidget::force_frame() {
    // Moves the bars one step without the timer, but only while playing; it repaints in every
    // state.
    if (active_ && !paused_) phase_ += 0.11;
    update();
}

void AudioVisualizerWidget::advance_phase(double step) {
    if (active_ && !paused_) phase_ += step;
}

void AudioVisualizerWidget::set_media_info(const QString& title, const QString& subtitle) {
    // An empty title falls back to the default, and a longer one is cut to 100 code points; the
    // subtitle is not cut.
    title_ = title.isEmpty() ? kDefaultTitle : cut_code_points(title, 100);
    subtitle_ = subtitle.isEmpty() ? kDefaultSubtitle : subtitle;
    update();
}

void AudioVisualizerWidget::set_strength(double value) {
    // NaN gives 0.58; other values are clamped, so 1.5 becomes 1.0 and 0 becomes 0.08.
    strength_ = std::isnan(value) ? kDefaultStrength : std::clamp(value, 0.08, 1.0);
    update();
}

double AudioVisualizerWidget::amplitude() const {
    return strength_ * (paused_ ? 0.34 : active_ ? 1.0 : 0.20);
}

QString AudioVisualizerWidget::state_text() const {
    if (paused_) return QStringLiteral("⏸  ÁUDIO PAUSADO");
    if (active_) return QStringLiteral("●  REPRODUZINDO MP3 / ÁUDIO");
    return QStringLiteral("○  ÁUDIO PARADO");
}

double AudioVisualizerWidget::bar_value(int i, int n, double phase) {
    // d is the bar's distance from the middle, 0 at the centre and 1 at either end. The envelope e
    // falls from 1.0 at the centre to 0.62 at the ends; for n = 52 and i = 0, d = 1 and e = 0.62.
    const double d = std::abs(static_cast<double>(i) / (n - 1) - 0.5) * 2;
    const double e = 0.62 + 0.38 * (1 - std::pow(d, 1.7));
    const double a = std::abs(std::sin(phase + 0.27 * i));
    const double b = std::abs(std::sin(1.61 * phase + 0.13 * i));
    const double c = std::abs(std::cos(0.83 * phase + 0.39 * i));
    // The weights sum to 1, so the mix stays within 0..e.
    return std::min(1.0, e * (0.46 * a + 0.34 * b + 0.20 * c));
}

void AudioVisualizerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QRectF inner = frame.adjusted(24, 18, -24, -18);
    const QPointF centre(inner.center().x(), inner.center().y() + 14);
    draw_background(p, frame, inner, centre);
    draw_texts(p, inner, *this);

    const double band_top = inner.top() + 92;
    // The band is at least 80 px tall, and the bars' half-height at least 30 px, even in a small
    // widget.
    const double h = std::max(80.0, (inner.bottom() - 52) - band_top);
    const double y0 = band_top + h / 2;
    const double max_half = std::max(30.0, h / 2 - 8);
    constexpr int gap = 5;
    // 51 gaps sit between 52 bars. For an inner width of 800, (800 − 40 − 255) / 52 truncates to
    // 9, giving total_w = 468 + 255 = 723, centred on centre.x().
    const int bar_w = std::max(4, static_cast<int>((inner.width() - 40 - 51 * gap) / kBars));
    const double total_w = kBars * bar_w + (kBars - 1) * gap;
    const double x0 = centre.x() - total_w / 2;
    const double amp = amplitude();

    QPolygonF tops, bottoms;
    for (int i = 0; i < kBars; ++i) {
        const double v = bar_value(i, kBars, phase_);
        // For max_half 100, v 0.5 and amp 0.58, half = 100 × (0.12 + 0.29) = 41; it is never under
        // 5.
        const double half = std::max(5.0, max_half * (0.12 + v * amp));
        const QRectF bar(x0 + i * (bar_w + gap), y0 - half, bar_w, 2 * half);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 198, 255, static_cast<int>(22 + 28 * v)));
        // The halo sits behind the bar, 2 px wider and 3 px taller on each side, with alpha rising
        // from 22 to 50 as v grows.
        p.drawRoundedRect(bar.adjusted(-2, -3, 2, 3), 4, 4);
        // Bars 0, 5, 10 and so on get the brighter accent gradient.
        p.setBrush(bar_gradient(bar, i % 5 == 0));
        p.drawRoundedRect(bar, 3, 3);
        tops << QPointF(bar.center().x(), bar.top());
        bottoms << QPointF(bar.center().x(), bar.bottom());
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(119, 235, 255, 175), 2));
    p.drawPolyline(tops);
    p.setPen(QPen(QColor(64, 118, 255, 145), 2));
    p.drawPolyline(bottoms);

    p.setPen(QPen(QColor(119, 235, 255, 90), 1));
    p.drawLine(QPointF(x0 - 12, y0), QPointF(x0 + total_w + 12, y0));
    // The ring radius swings between 15 and 20.
    const int pulse = static_cast<int>(15 + 5 * std::abs(std::sin(1.4 * phase_)));
    p.setPen(QPen(QColor(154, 246, 255, 180), 2));
    p.setBrush(QColor(23, 183, 232, 45));
    p.drawEllipse(QPointF(centre.x(), y0), pulse, pulse);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#D9FAFF"));
    p.drawEllipse(QPointF(centre.x(), y0), 3, 3);

    // sin mapped from −1..1 onto 0..1 sweeps the line from x0 to x0 + total_w and back.
    const double scan = x0 + total_w * (std::sin(0.7 * phase_) + 1) / 2;
    p.setPen(QPen(QColor(137, 243, 255, 115), 1));
    p.drawLine(QPointF(scan, band_top - 5), QPointF(scan, band_top + h + 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#C8F9FF"));
    p.drawEllipse(QPointF(scan, y0), 3, 3);
}

}  // namespace zelvo

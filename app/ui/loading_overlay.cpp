/*
 * Drives a progress card over the parent widget. show_loading resets to 0 and starts a 70 ms timer
 * whose tick creeps the value toward target_; explicit set_percent calls and raise_target move it
 * further. hide_loading jumps to 100 and resets either at once or after 220 ms. hide_serial_ is
 * bumped by each show and each delayed hide, so only the latest delayed hide may act.
 */
#include "ui/loading_overlay.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zelvo {

LoadingOverlay::LoadingOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingOverlay"));
    // The outer layout fills the overlay and keeps the fixed-size card centred in it.
    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("loadingCard"));
    card->setFixedSize(380, 170);
    card->setStyleSheet(QStringLiteral(
        "QFrame#loadingCard { border-radius: 20px; border: 1px solid rgba(0, 220, 255, 180);"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #0B2238, stop:1 #061322); }"
        "QLabel { background: transparent; color: #E6F6FF; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(22, 14, 22, 14);
    col->setSpacing(4);
    title_ = new QLabel(QStringLiteral("CARREGANDO LISTA"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("font-weight: bold; letter-spacing: 1px; color: #8FD3FF;"));
    percent_label_ = new QLabel(QStringLiteral("0%"));
    percent_label_->setAlignment(Qt::AlignCenter);
    percent_label_->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: bold;"));
    message_label_ = new QLabel(QStringLiteral("Preparando lista..."));
    message_label_->setAlignment(Qt::AlignCenter);
    message_label_->setWordWrap(true);
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(10);
    bar_->setStyleSheet(QStringLiteral(
        "QProgressBar { background: #0A1826; border: none; border-radius: 5px; }"
        "QProgressBar::chunk { border-radius: 5px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #00E0FF, stop:1 #1E6BFF); }"));
    auto* hint = new QLabel(QStringLiteral("cache local • grupos • canais"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #7FA6BF; font-size: 11px;"));
    for (QWidget* w : std::initializer_list<QWidget*>{title_, percent_label_, message_label_, bar_, hint})
        col->addWidget(w);
    outer->addWidget(card, 0, Qt::AlignCenter);
    anim_ = new QTimer(this);
    anim_->setInterval(70);
    connect(anim_, &QTimer::timeout, this, &LoadingOverlay::tick);
    hide();
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Alpha 110 of 255 dims what lies under the overlay without hiding it.
    p.fillRect(rect(), QColor(5, 12, 20, 110));
}

void LoadingOverlay::show_loading(const QString& message) {
    ++hide_serial_;  // a pending finish of an earlier load must not hide this one
    target_ = 82;
    set_percent(0, message);
    // Resized on each show so it covers the parent's current area.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    anim_->start();
}

void LoadingOverlay::set_percent(int value, const QString& message) {
    // Out-of-range values are clamped, e.g. 130 shows 100 and -5 shows 0.
    percent_ = std::clamp(value, 0, 100);
    percent_label_->setText(QStringLiteral("%1%").arg(percent_));
    bar_->setValue(percent_);
    // An empty message keeps the previous text, so tick updates only the number.
    if (!message.isEmpty()) message_label_->setText(message);
}

void LoadingOverlay::tick() {
    if (percent_ >= target_) return;
    // The step shrinks as the value climbs: from 0 it takes 9 ticks to reach 36, 8 more to reach
    // 60 and 11 more to reach 82, about 2 s at 70 ms per tick.
    const int step = percent_ < 35 ? 4 : percent_ < 60 ? 3 : percent_ < 82 ? 2 : 1;
    // Capped at target_, so the animation never passes it.
    set_percent(std::min(target_, percent_ + step));
}

void LoadingOverlay::reset() {
    anim_->stop();
    hide();
    percent_ = 0;
    // A zero target makes tick return at once until the next show.
    target_ = 0;
    bar_->setValue(0);
    percent_label_->setText(QStringLiteral("0%"));
}

void LoadingOverlay::hide_loading(const QString& message, bool immediately) {
    target_ = 100;
    // When the value is already 100, the message passed here is not shown.
    if (percent_ < 100) set_percent(100, message);
    if (immediately) {
        reset();
        return;
    }
    // The new serial voids earlier delayed hides; a show_loading within the next 220 ms bumps it
    // again, so this reset is skipped.
    const int serial = ++hide_serial_;
    QTimer::singleShot(220, this, [this, serial] {
        if (serial == hide_serial_) reset();
    });
}

QString LoadingOverlay::message() const { return message_label_->text(); }
QString LoadingOverlay::percent_text() const { return percent_label_->text(); }

}  // namespace zelvo

/*
 * Three cards floating over the video. The banner shows the channel number, name, a badge, the
 * current programme with a progress bar and the next programme, then hides on a timer; it also
 * doubles as a one-line toast. The channel overlay lists a caller-supplied Source, filters it as
 * the user types and passes the chosen channel to a play callback. The next-episode card counts
 * down once a second and then calls its watch-now callback. All three are frameless, stay-on-top
 * tool windows that place themselves from video_rect when it gives a non-empty rectangle and
 * otherwise keep their last geometry.
 */
#include "features/features_r33/r33_cards.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_log.h"

namespace zelvo::r33 {
namespace {
// The overlay hides after 15 s without typing in the filter or moving the selection.
constexpr int kOverlayIdleMs = 15000;
// Added to the toast's duration, so the programme line comes back just after the banner has
// hidden.
constexpr int kToastRestoreMs = 50;
}  // namespace

// The translucent background lets the stylesheets' rounded corners show. Cards that don't take
// focus are shown without activation, so the keyboard stays with the main window.
FloatingCard::FloatingCard(QWidget* owner, bool takes_focus)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (!takes_focus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
}

// ---- banner ----

OsdBanner::OsdBanner(QWidget* owner) : FloatingCard(owner, false) {
    setObjectName(QStringLiteral("osd_banner"));
    setStyleSheet(QStringLiteral(
        "#osd_banner{background:rgba(3,14,24,215);border:1px solid #27B6F4;border-radius:14px;}"
        "QLabel{color:#EAF8FF;background:transparent;}"
        "QProgressBar{background:#0B2233;border:none;border-radius:3px;}"
        "QProgressBar::chunk{background:#27C8FF;border-radius:3px;}"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(18, 12, 18, 12);
    box->setSpacing(4);
    auto* row = new QHBoxLayout;
    number_label = new QLabel(this);
    number_label->setStyleSheet(QStringLiteral("font-size:26px;font-weight:900;color:#5FD9FF;"));
    name_label = new QLabel(this);
    name_label->setStyleSheet(QStringLiteral("font-size:20px;font-weight:800;"));
    badge_label = new QLabel(this);
    badge_label->setStyleSheet(QStringLiteral("font-size:12px;font-weight:800;color:#FFB86B;"));
    row->addWidget(number_label);
    row->addSpacing(10);
    row->addWidget(name_label, 1);
    row->addWidget(badge_label);
    box->addLayout(row);
    current_label = new QLabel(this);
    current_label->setStyleSheet(QStringLiteral("font-size:13px;"));
    bar = new QProgressBar(this);
    bar->setFixedHeight(6);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    next_label = new QLabel(this);
    next_label->setStyleSheet(QStringLiteral("font-size:12px;color:#9FC7DA;"));
    box->addWidget(current_label);
    box->addWidget(bar);
    box->addWidget(next_label);
    // Single-shot: each _place_and_show restarts it, so a new message extends the display instead
    // of stacking timers.
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
}

// Any number of 0 or less hides the number label. current_label is made visible again here,
// undoing a toast. Example: number 0 with an empty badge shows only the name, the programme lines
// and, if a percent is given, the bar.
void OsdBanner::show_info(int number, const QString& name, const BannerLines& lines, const QString& badge, int ms) {
    number_label->setText(number > 0 ? QString::number(number) : QString());
    number_label->setVisible(number > 0);
    name_label->setText(name);
    badge_label->setText(badge);
    badge_label->setVisible(!badge.isEmpty());
    current_label->setText(lines.current);
    current_label->setVisible(true);
    bar->setVisible(lines.percent.has_value());
    // The value is set only when a percent is present; while hidden, the bar keeps its old value.
    if (lines.percent) bar->setValue(*lines.percent);
    next_label->setText(lines.next);
    next_label->setVisible(!lines.next.isEmpty());
    _place_and_show(ms);
}

// Reuses name_label for the message and hides every other part. Example: ms = 2500 hides the
// banner at 2500 ms and shows current_label again at 2550 ms. The QPointer makes that late step do
// nothing if the label is gone.
void OsdBanner::toast(const QString& text, int ms) {
    number_label->hide();
    name_label->setText(text);
    badge_label->hide();
    current_label->hide();
    bar->hide();
    next_label->hide();
    _place_and_show(ms);
    QPointer<QLabel> line = current_label;
    QTimer::singleShot(ms + kToastRestoreMs, this, [line] {
        if (line) line->setVisible(true);
    });
}

void OsdBanner::_place_and_show(int ms) {
    // adjustSize runs first so sizeHint's height reflects only the labels now visible; banner_rect
    // receives that height.
    adjustSize();
    const QRect video = video_rect ? video_rect() : QRect();
    if (!video.isEmpty()) setGeometry(banner_rect(video, sizeHint().height()));
    show();
    raise();
    hide_timer_.start(ms);
}

// ---- channel overlay ----

ChannelOverlay::ChannelOverlay(QWidget* owner, std::function<void(const Channel&)> play)
    : FloatingCard(owner, true), play_(std::move(play)) {
    setObjectName(QStringLiteral("channel_overlay"));
    setStyleSheet(QStringLiteral(
        "#channel_overlay{background:rgba(3,12,20,228);border:1px solid #27B6F4;border-radius:14px;}"
        "QLineEdit{background:#0B2233;color:white;border:1px solid #1F6E96;border-radius:8px;}"
        "QListWidget{background:transparent;color:#EAF8FF;font-size:15px;border:none;}"
        "QListWidget::item{border-radius:7px;}"
        "QListWidget::item:selected{background:#1673B8;color:white;}"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    title = new QLabel(QStringLiteral("CANAIS"), this);
    title->setStyleSheet(QStringLiteral("font-size:15px;font-weight:900;color:#5FD9FF;background:transparent;"));
    filter = new QLineEdit(this);
    filter->setObjectName(QStringLiteral("overlay_filter"));
    filter->setPlaceholderText(QStringLiteral("Filtrar..."));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("overlay_list"));
    box->addWidget(title);
    box->addWidget(filter);
    box->addWidget(list, 1);
    // Single-shot and restarted by each user action below, so the overlay closes only after a full
    // idle interval.
    idle_timer.setSingleShot(true);
    idle_timer.setInterval(kOverlayIdleMs);
    connect(&idle_timer, &QTimer::timeout, this, &QWidget::hide);
    connect(filter, &QLineEdit::textChanged, this, [this] {
        idle_timer.start();
        refill();
    });
    connect(list, &QListWidget::currentRowChanged, this, [this] { idle_timer.start(); });
    // Both signals lead to _activate, so a single click plays the channel just as activation does.
    connect(list, &QListWidget::itemActivated, this, &ChannelOverlay::_activate);
    connect(list, &QListWidget::itemClicked, this, &ChannelOverlay::_activate);
    // Lets eventFilter see the list's key presses before the list handles them.
    list->installEventFilter(this);
}

// Clearing the filter under a QSignalBlocker avoids an extra refill and timer restart; the one
// explicit refill follows. The window is activated and the list focused so arrow keys and Enter
// work at once.
void ChannelOverlay::open_with(Source source) {
    source_ = std::move(source);
    {
        const QSignalBlocker quiet(filter);
        filter->clear();
    }
    refill();
    const QRect video = video_rect ? video_rect() : QRect();
    if (!video.isEmpty()) setGeometry(overlay_rect(video));
    show();
    raise();
    activateWindow();
    list->setFocus();
    idle_timer.start();
}

// overlay_matches returns positions into the source; each item's number is its position + 1, so
// filtered items keep their full-list numbers. Example: a filter leaving positions 4 and 9 shows
// items 5 and 10. Selection falls on the row playing current_url, otherwise the first row, and
// none when empty.
void ChannelOverlay::refill() {
    shown_ = overlay_matches(
        source_.count, [this](std::size_t i) { return source_.at(i).name(); }, filter->text());
    list->clear();
    int selected = shown_.empty() ? -1 : 0;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        const Channel& c = source_.at(shown_[row]);
        QString program;
        try {
            // A programme lookup that throws leaves that row's programme empty; the rest of the
            // list still fills.
            if (source_.program) program = source_.program(c);
        } catch (...) {
            swallowed("programa do canal na lista sobre o video");
        }
        list->addItem(overlay_item_text(shown_[row] + 1, c.name(), program));
        // Later matches override earlier ones, so with duplicate URLs the last matching row is
        // selected.
        if (!source_.current_url.empty() && c.url() == source_.current_url) selected = static_cast<int>(row);
    }
    title->setText(QStringLiteral("CANAIS • %1").arg(shown_.size()));
    if (selected >= 0) list->setCurrentRow(selected);
}

void ChannelOverlay::_activate(QListWidgetItem* item) {
    const int row = list->row(item);
    // Ignores items no longer in the list, and rows past the matches.
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
    // Copied before hiding, so play_ gets its own Channel rather than a reference into the source.
    const Channel chosen = source_.at(shown_[static_cast<std::size_t>(row)]);
    hide();
    idle_timer.stop();
    if (play_) play_(chosen);
}

bool ChannelOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Consumed here and returned true, so the list's own key handling does not also act on
        // this Enter.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && list->currentItem()) {
            _activate(list->currentItem());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ChannelOverlay::keyPressEvent(QKeyEvent* event) {
    const int k = event->key();
    // Backspace closes only when the filter lacks focus, so it still deletes typed text there.
    if (k == Qt::Key_Escape || (k == Qt::Key_Backspace && !filter->hasFocus())) {
        hide();
        idle_timer.stop();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- next episode ----

NextEpisodeCard::NextEpisodeCard(QWidget* owner, std::function<void()> watch_now_fn, std::function<void()> cancel_fn)
    : FloatingCard(owner, false), watch_now_(std::move(watch_now_fn)) {
    setObjectName(QStringLiteral("next_episode_card"));
    setStyleSheet(QStringLiteral(
        "#next_episode_card{background:rgba(3,14,24,230);border:1px solid #27B6F4;border-radius:14px;}"
        "QLabel{color:#EAF8FF;font-size:14px;background:transparent;}"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 12, 16, 12);
    text = new QLabel(this);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    auto* row = new QHBoxLayout;
    watch_now = new QPushButton(QStringLiteral("▶ Assistir agora"), this);
    watch_now->setObjectName(QStringLiteral("btn_next_episode_now"));
    cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("btn_next_episode_cancel"));
    row->addWidget(watch_now);
    row->addWidget(cancel);
    box->addWidget(text);
    box->addLayout(row);
    // One tick per second; left_ counts whole seconds down.
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, [this] {
        // Example: start with 10. Ticks 1 to 9 show 9 down to 1, and the tenth tick reaches 0 and
        // plays. Starting at 0 or below, the first tick plays.
        if (--left_ > 0) {
            _render();
            return;
        }
        stop();
        if (watch_now_) watch_now_();
    });
    connect(watch_now, &QPushButton::clicked, this, [this] {
        // Stopping first ends the countdown, so the timer can't call watch_now_ a second time.
        stop();
        if (watch_now_) watch_now_();
    });
    connect(cancel, &QPushButton::clicked, this, [this, cancel_fn = std::move(cancel_fn)] {
        stop();
        if (cancel_fn) cancel_fn();
    });
}

void NextEpisodeCard::start(const QString& episode_name, int seconds) {
    name_ = episode_name;
    left_ = seconds;
    // Rendered before adjustSize so the card is sized to the final text.
    _render();
    adjustSize();
    const QRect video = video_rect ? video_rect() : QRect();
    if (!video.isEmpty()) setGeometry(episode_card_rect(video, sizeHint().height()));
    show();
    raise();
    countdown_.start();
}

void NextEpisodeCard::stop() {
    countdown_.stop();
    hide();
}

void NextEpisodeCard::_render() {
    // The episode name is HTML-escaped because the label uses rich text.
    text->setText(QStringLiteral("Próximo episódio em <b>%1s</b>:<br>%2").arg(left_).arg(name_.toHtmlEscaped()));
}

}  // namespace zelvo::r33

/*
 * Shows several channels at once in a grid of video cells, with sound from one cell only.
 * MultiviewDialog creates one media::Player per cell, the first building the instance the others
 * share, and lays the cells out in a near-square grid. A cell's pick button goes through
 * ChannelPickerDialog into play_in, its stop button to stop_cell, and any press inside it to
 * set_audio_focus. apply_mute keeps every player but the one at audio_index_ muted, and is
 * reapplied on volume and playing signals. release() stops and destroys the players once; after
 * it, released_ turns the cell-index methods into no-ops, and done() runs it before the dialog
 * closes.
 */
#include "features/multiview/multiview_dialog.h"

#include <QChildEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/app_log.h"
#include "core/redact.h"
#include "media/engines.h"
#include "media/player.h"
#include "ui/error_text.h"
#include "ui/video_frame.h"

namespace zelvo::multiview {
namespace {

// Built from pointer and length, so the view need not be null-terminated.
QString qv(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString name_of(const Channel& c) { return c.name().empty() ? QStringLiteral("Canal") : qv(c.name()); }

}  // namespace

// ---- picker ----

ChannelPickerDialog::ChannelPickerDialog(std::vector<std::shared_ptr<const Channel>> channels, QWidget* parent,
                                         const QString& title)
    : QDialog(parent) {
    setObjectName(QStringLiteral("mvPicker"));
    setWindowTitle(title);
    resize(520, 640);
    // Null channels and ones without a URL are dropped, so the picker offers only playable
    // entries.
    for (auto& c : channels)
        if (c && !c->url().empty()) channels_.push_back(std::move(c));
    auto* column = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Pesquisar canal..."));
    list_ = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(search_);
    column->addWidget(list_, 1);
    column->addWidget(buttons);
    // Every keystroke rebuilds the list from channels_.
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refill();
}

void ChannelPickerDialog::refill() {
    list_->clear();
    shown_.clear();
    const QString query = search_->text().trimmed().toLower();
    for (const auto& c : channels_) {
        // At most kMaxRows entries are listed, taken in provider order, so a broad query shows
        // only the first matches.
        if (static_cast<int>(shown_.size()) >= kMaxRows) break;
        const QString name = name_of(*c);
        // Filtering uses the raw name: a nameless channel, shown as the fallback label, appears
        // only when the query is empty.
        if (!query.isEmpty() && !qv(c->name()).toLower().contains(query)) continue;
        auto* item = new QListWidgetItem(name);
        item->setToolTip(qv(c->group()));
        list_->addItem(item);
        // shown_ stays index-aligned with the list rows, which selected() relies on.
        shown_.push_back(c);
    }
    // The first row is made current so Ok selects it without a click.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

std::shared_ptr<const Channel> ChannelPickerDialog::selected() const {
    // currentRow() is -1 on an empty list, which yields null here.
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(shown_.size())) return nullptr;
    return shown_[static_cast<std::size_t>(row)];
}

// ---- cell ----

MultiviewCell::MultiviewCell(int index, QWidget* parent) : QFrame(parent), index_(index) {
    setObjectName(QStringLiteral("mvCell"));
    setMinimumSize(320, 180);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto* video = new VideoFrame(this);
    video->setMinimumSize(160, 90);
    video->setCursor(Qt::ArrowCursor);
    video->setStyleSheet(QStringLiteral("background-color: black; border: none;"));
    video_ = video;
    column->addWidget(video_, 1);
    auto* bar = new QHBoxLayout();
    title_ = new QLabel(QStringLiteral("Quadro %1: vazio").arg(index + 1), this);
    title_->setStyleSheet(QStringLiteral("color: #BFEFFF; font-size: 11px; font-weight: bold;"));
    badge_ = new QLabel(this);
    pick_ = new QPushButton(QStringLiteral("Escolher canal"), this);
    stop_ = new QPushButton(QStringLiteral("■"), this);
    stop_->setFixedWidth(34);
    stop_->setToolTip(QStringLiteral("Parar este quadro"));
    bar->addWidget(title_, 1);
    bar->addWidget(badge_);
    bar->addWidget(pick_);
    bar->addWidget(stop_);
    column->addLayout(bar);
    // Every child widget present now gets the filter, so a press on the video or the buttons also
    // reaches eventFilter.
    for (QObject* child : children())
        if (child->isWidgetType()) child->installEventFilter(this);
    set_focus_look(false);
}

void MultiviewCell::set_focus_look(bool focused) {
    focused_ = focused;
    badge_->setText(focused ? QStringLiteral("🔊 ÁUDIO") : QStringLiteral("🔇"));
    // The selector by object name styles only this frame's border and background, not its child
    // widgets.
    setStyleSheet(QStringLiteral("QFrame#mvCell { border: 2px solid %1; border-radius: 6px; background: #02070B; }")
                      .arg(focused ? QStringLiteral("#27D3FF") : QStringLiteral("#173244")));
}

void MultiviewCell::childEvent(QChildEvent* event) {
    QFrame::childEvent(event);
    // Widgets added after construction get the same filter.
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool MultiviewCell::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere in the cell, on its buttons too, gives it the sound.
    if (event->type() == QEvent::MouseButtonPress) emit clicked(index_);
    // The press is reported but not consumed, so buttons still receive their clicks.
    return QFrame::eventFilter(watched, event);
}

void MultiviewCell::mousePressEvent(QMouseEvent* event) {
    emit clicked(index_);
    QFrame::mousePressEvent(event);
}

// ---- dialog ----

MultiviewDialog::MultiviewDialog(QWidget* owner, ChannelsProvider channels, Guard guard, int cells)
    : QDialog(owner), provider_(std::move(channels)), guard_(std::move(guard)) {
    setObjectName(QStringLiteral("multiviewDialog"));
    setWindowTitle(QStringLiteral("ZELVO Multiview 2×2"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1280, 800);
    // One instance for every cell: the first player makes it, the others share it.
    players_.push_back(std::make_unique<media::Player>(media::multiview_instance_options(), nullptr));
    // Each further player is built from the first one, sharing its instance.
    for (int i = 1; i < cells; ++i) players_.push_back(std::make_unique<media::Player>(*players_.front(), nullptr));
    channels_.resize(static_cast<std::size_t>(cells));

    auto* column = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral(
        "Cada quadro abre uma conexão própria com o provedor. Se sua conta permite poucas conexões simultâneas, "
        "alguns quadros podem não abrir. Clique em um quadro para ouvir o áudio dele."), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #8FB6C9; font-size: 11px;"));
    column->addWidget(note);
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    // Columns are ceil(sqrt(cells)), at least 1: 4 cells give 2 columns (2 × 2) and 5 give 3
    // columns over 2 rows.
    const int columns = std::max(1, static_cast<int>(std::lround(std::ceil(std::sqrt(double(cells))))));
    for (int i = 0; i < cells; ++i) {
        auto* cell = new MultiviewCell(i, this);
        cells_.push_back(cell);
        // Cells fill row by row: with 2 columns, cell 3 lands at row 1, column 1.
        grid->addWidget(cell, i / columns, i % columns);
        connect(cell, &MultiviewCell::clicked, this, [this](int index) { set_audio_focus(index); });
        // i is captured by value so each button acts on its own cell.
        connect(cell->pick_button(), &QPushButton::clicked, this, [this, i] { pick(i); });
        connect(cell->stop_button(), &QPushButton::clicked, this, [this, i] { stop_cell(i); });
        media::Player* p = players_[static_cast<std::size_t>(i)].get();
        // The output's first events come before its first sound: the mute rule goes on at once.
        connect(p, &media::Player::volume_changed, this, [this, i] { apply_mute(i); });
        connect(p, &media::Player::playing, this, [this, i] { apply_mute(i); });
    }
    column->addLayout(grid, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("✕ Fechar Multiview"), this);
    close->setObjectName(QStringLiteral("mvCloseButton"));
    bottom->addWidget(close);
    column->addLayout(bottom);
    // Close rejects, which runs done() and so release().
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Cell 0 starts with the sound and the others muted.
    set_audio_focus(0);
}

// A no-op when done() already released.
MultiviewDialog::~MultiviewDialog() { release(); }

media::Player* MultiviewDialog::player(int index) const {
    if (released_ || index < 0 || index >= cell_count()) return nullptr;
    return players_[static_cast<std::size_t>(index)].get();
}

void MultiviewDialog::pick(int index) {
    if (released_ || index < 0 || index >= cell_count()) return;
    // Without a provider the picker opens with an empty list.
    ChannelPickerDialog picker(provider_ ? provider_() : std::vector<std::shared_ptr<const Channel>>{}, this,
                               QStringLiteral("Canal para o quadro %1").arg(index + 1));
    // The zero-delay timer fires once exec() is running, so picker_opened sees a shown dialog; the
    // picker as context drops it if the picker is gone.
    QTimer::singleShot(0, &picker, [this, &picker] { emit picker_opened(&picker); });
    if (picker.exec() != QDialog::Accepted) return;
    // Cancel, or no current row, leaves the cell as it was.
    if (auto chosen = picker.selected()) play_in(index, chosen);
}

void MultiviewDialog::play_in(int index, const std::shared_ptr<const Channel>& channel) {
    if (released_ || index < 0 || index >= cell_count() || !channel || channel->url().empty()) return;
    // The guard may veto the channel; nothing is touched then.
    if (guard_ && !guard_(*channel, this)) return;
    const auto i = static_cast<std::size_t>(index);
    auto* cell = cells_[i];
    try {
        channels_[i] = channel;
        media::Player& p = *players_[i];
        // Open and play refusals are thrown into the shared catch, which marks the cell's title as
        // failed.
        if (!p.open(std::string(channel->url()))) throw std::runtime_error("midia recusada");
        // The video surface is attached before play() so the first frames reach this cell.
        static_cast<VideoFrame*>(cell->video())->attach(p);
        if (!p.play()) throw std::runtime_error("play recusado");
        apply_mute(index);
        QPointer<MultiviewDialog> self(this);
        // The mute rule is applied once more after 400 ms; the QPointer makes the call do nothing
        // if the dialog is gone by then.
        QTimer::singleShot(400, this, [self, index] {
            if (self) self->apply_mute(index);
        });
        cell->title()->setText(QStringLiteral("%1: %2").arg(index + 1).arg(name_of(*channel)));
        app_log::info(QStringLiteral("Multiview quadro %1: %2").arg(index + 1).arg(name_of(*channel)).toStdString());
    } catch (...) {
        app_log::log_exception(app_log::Level::Warning,
                               QStringLiteral("Multiview falhou no quadro %1").arg(index + 1).toStdString(),
                               std::current_exception());
        cell->title()->setText(QStringLiteral("%1: erro ao abrir").arg(index + 1));
    }
}

void MultiviewDialog::stop_cell(int index) {
    if (released_ || index < 0 || index >= cell_count()) return;
    const auto i = static_cast<std::size_t>(index);
    // The player is stopped but kept, so the cell can be picked again.
    players_[i]->stop();
    channels_[i].reset();
    cells_[i]->title()->setText(QStringLiteral("Quadro %1: vazio").arg(index + 1));
}

void MultiviewDialog::apply_mute(int index) {
    if (released_ || index < 0 || index >= cell_count()) return;
    players_[static_cast<std::size_t>(index)]->set_mute(index != audio_index_);
}

void MultiviewDialog::set_audio_focus(int index) {
    // No released_ check is needed here because apply_mute makes its own.
    if (index < 0 || index >= cell_count()) return;
    audio_index_ = index;
    // Every cell is restyled and remuted, so the cell that had focus loses its sound.
    for (int i = 0; i < cell_count(); ++i) {
        cells_[static_cast<std::size_t>(i)]->set_focus_look(i == index);
        apply_mute(i);
    }
}

// Runs at most once; errors are swallowed, so the destructor that calls it never throws.
void MultiviewDialog::release() noexcept {
    if (released_) return;
    released_ = true;
    try {
        // All players stop before any is destroyed.
        for (auto& p : players_) p->stop();
        // The shared instance goes with the last player, so the first (its maker) goes last.
        while (!players_.empty()) players_.pop_back();
    } catch (...) {
        app_log::swallowed("multiview: liberar players");
    }
}

void MultiviewDialog::done(int result) {
    // Players go while the cells' native windows still exist.
    release();
    QDialog::done(result);
}

}  // namespace zelvo::multiview

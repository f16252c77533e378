/*
 * Shows a table of guide programmes for a chosen set of channels from a chosen start time. A cell
 * can be watched live, replayed as catch-up, recorded or reminded. rebuild() fills rows_ with a
 * copy of each channel and its laid-out cells, and puts one table item per cell tagged with its
 * row and cell index. cell_at() reads those tags back, so every action finds its programme through
 * the table. The combo boxes and the scheduled list trigger rebuild(), and playback goes through
 * the r32 manager and closes the dialog.
 */
#include "features/epg_grid/epg_grid_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/epg/epg_channel.h"
#include "core/epg/epg_index.h"
#include "core/favorites_store.h"
#include "core/r32_core.h"
#include "core/r32_settings.h"
#include "core/recording/schedule.h"
#include "features/features_r32/r32_manager.h"
#include "features/scheduler/scheduler.h"
#include "host/guide.h"
#include "host/host.h"

namespace zelvo {
namespace {

// Hour offsets for grid_t0, in the order of start_choice's entries: index 2, "+4 h", passes 4.
constexpr int kOffsets[] = {0, -2, 4, 8, 12, 24};
// Item data roles: the row of rows_ and the index into that row's cells, read back by cell_at().
constexpr int kRowRole = Qt::UserRole;
constexpr int kCellRole = Qt::UserRole + 1;

// Formats epoch seconds as local time with the system locale.
QString local(double t, const QString& format) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toLocalTime(), format);
}

// The context menu texts. run_context_entry() matches the chosen action by its text, so these must
// stay distinct.
const QString kWatch = QStringLiteral("▶ Assistir");
const QString kWatchLive = QStringLiteral("▶ Assistir canal agora");
const QString kRecord = QStringLiteral("● Gravar este programa");
const QString kRemind = QStringLiteral("⏰ Lembrar quando começar");

}  // namespace

EpgGridDialog::EpgGridDialog(QWidget* parent, host::Host& host, r32::R32Manager& r32, Scheduler& scheduler,
                             host::Guide* guide)
    : QDialog(parent), host_(host), r32_(r32), scheduler_(scheduler), guide_(guide) {
    setObjectName(QStringLiteral("epg_grid"));
    setWindowTitle(QStringLiteral("Guia de programação — grade"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1280, 760);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Canais:")));
    channels_choice = new QComboBox;
    channels_choice->setObjectName(QStringLiteral("grid_channels"));
    channels_choice->addItems({QStringLiteral("Lista visível agora"), QStringLiteral("Favoritos"),
                               QStringLiteral("Todos os canais com guia")});
    top->addWidget(channels_choice);
    top->addWidget(new QLabel(QStringLiteral("Início:")));
    start_choice = new QComboBox;
    start_choice->setObjectName(QStringLiteral("grid_start"));
    start_choice->addItems({QStringLiteral("Agora"), QStringLiteral("-2 h"), QStringLiteral("+4 h"), QStringLiteral("+8 h"),
                            QStringLiteral("+12 h"), QStringLiteral("+24 h")});
    top->addWidget(start_choice);
    info = new QLabel;
    info->setObjectName(QStringLiteral("grid_info"));
    top->addWidget(info, 1);
    scheduled_button = new QPushButton(QStringLiteral("Agendados..."));
    scheduled_button->setObjectName(QStringLiteral("grid_scheduled"));
    top->addWidget(scheduled_button);
    column->addLayout(top);

    table = new QTableWidget(0, recording::kGridColumns);
    table->setObjectName(QStringLiteral("grid_table"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(46);
    table->horizontalHeader()->setDefaultSectionSize(170);
    column->addWidget(table, 1);
    column->addWidget(new QLabel(QStringLiteral(
        "Duplo clique: assistir (ao vivo ou catch-up) • Botão direito: gravar, lembrar, assistir")));

    connect(channels_choice, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(start_choice, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    // The scheduled list can add or remove marks, so the grid is rebuilt after it closes.
    connect(scheduled_button, &QPushButton::clicked, this, [this] {
        scheduler_.open_list(this);
        rebuild();
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { activate(r, c); });
    connect(table, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Outside the table rowAt and columnAt give -1, so cell_at() gives null and no menu opens.
        const int r = table->rowAt(at.y());
        const int c = table->columnAt(at.x());
        const QStringList entries = context_entries(r, c);
        if (entries.isEmpty()) return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("grid_menu"));
        for (const auto& e : entries) menu.addAction(e);
        if (QAction* chosen = menu.exec(table->viewport()->mapToGlobal(at))) run_context_entry(r, c, chosen->text());
    });
    rebuild();
}

double EpgGridDialog::now() const { return static_cast<double>(host_.clock.now().toSecsSinceEpoch()); }

std::vector<const Channel*> EpgGridDialog::chosen_channels() {
    std::vector<const Channel*> out;
    // Index 0 is the visible list, 1 is favourites, 2 is every channel. An empty visible list
    // falls back to every channel.
    const int choice = channels_choice->currentIndex();
    if (choice == 0) {
        const auto visible = r32_._visible_channels();
        if (!visible.empty()) {
            // shown_list_ holds the list that the returned pointers point into, until the next
            // call replaces it.
            shown_list_ = visible.list;
            for (std::size_t i = 0; i < visible.size(); ++i) out.push_back(&visible.at(i));
            return out;
        }
    }
    shown_list_ = host_.channels.channels();
    if (!shown_list_) return out;
    auto& favorites = host_.channels.favorites();
    for (const Channel& c : *shown_list_)
        if (choice != 1 || favorites.contains(std::string(c.url()))) out.push_back(&c);
    return out;
}

void EpgGridDialog::rebuild() {
    rows_.clear();
    // Old spans and items are removed before new ones are placed, so a stale span cannot cover a
    // new cell.
    table->clearSpans();
    table->clear();
    const double at = now();
    // A currentIndex of -1 is clamped to the first offset, now.
    const double t0 = recording::grid_t0(at, kOffsets[std::max(0, start_choice->currentIndex())]);
    const auto index = guide_ ? guide_->index() : nullptr;
    if (index) {
        for (const Channel* channel : chosen_channels()) {
            const Channel& c = *channel;
            // Stops at kGridMaxRows rows. Channels without a programme list are skipped and do not
            // count toward the limit.
            if (rows_.size() >= static_cast<std::size_t>(recording::kGridMaxRows)) break;
            const epg::EpgIndex::ProgramList* programs = nullptr;
            // Tries the channel's guide ids in candidate order and takes the first one with any
            // programmes.
            for (const auto& id : epg::epg_candidates(*index, epg::epg_keys(c)))
                if (const auto* list = index->find_programs(id); list && !list->empty()) {
                    programs = list;
                    break;
                }
            if (!programs) continue;
            std::vector<recording::GridProgram> progs;
            const double t_end = t0 + recording::kGridColumns * recording::kSlot;
            // Keeps programmes that overlap [t0, t_end). An unknown stop (0 or below) counts as
            // one slot, so a programme starting kSlot/2 before t0 with no stop still shows.
            for (const auto& p : *programs)
                if (p.start < t_end && (p.stop > 0 ? p.stop : p.start + recording::kSlot) > t0)
                    progs.push_back({p.start, p.stop, std::string(p.title), std::string(p.desc)});
            const std::string url(c.url());
            // The marked() callback lets layout_row flag cells that the scheduler already holds
            // for this URL and start time.
            rows_.push_back({c, recording::layout_row(progs, t0, at, [&](double start) {
                                 return scheduler_.marked(url, start);
                             })});
        }
    }
    // Table rows match rows_ one to one, which cell_at() and channel_of_row() rely on.
    table->setRowCount(static_cast<int>(rows_.size()));
    table->setColumnCount(recording::kGridColumns);
    QStringList heads;
    for (int i = 0; i < recording::kGridColumns; ++i) heads << local(t0 + i * recording::kSlot, QStringLiteral("ddd HH:mm"));
    table->setHorizontalHeaderLabels(heads);
    QStringList names;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const QString name = QString::fromUtf8(rows_[r].channel.name()).left(28);
        names << (name.isEmpty() ? QStringLiteral("Canal") : name);
        for (std::size_t i = 0; i < rows_[r].cells.size(); ++i) {
            const auto& cell = rows_[r].cells[i];
            auto* item = new QTableWidgetItem(cell.text);
            item->setToolTip(cell.tooltip);
            item->setData(kRowRole, static_cast<int>(r));
            item->setData(kCellRole, static_cast<int>(i));
            // On-air cells and finished cells get their own colours; upcoming ones keep the
            // default.
            if (cell.on_air) item->setBackground(QColor(QStringLiteral("#0F4C75")));
            else if (cell.finished) item->setBackground(QColor(QStringLiteral("#15212B")));
            table->setItem(static_cast<int>(r), cell.column, item);
            // A programme covering several slots is one item at cell.column, spanning its columns.
            if (cell.span > 1) table->setSpan(static_cast<int>(r), cell.column, 1, cell.span);
        }
    }
    table->setVerticalHeaderLabels(names);
    info->setText(recording::grid_info(static_cast<int>(rows_.size())));
}

const recording::GridCell* EpgGridDialog::cell_at(int row, int column) const {
    // Negative positions and empty slots, which have no item, give null. Otherwise the item's cell
    // index is checked against the row's cells.
    if (row < 0 || column < 0) return nullptr;
    const auto* item = table->item(row, column);
    if (!item || !item->data(kCellRole).isValid()) return nullptr;
    const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
    const auto i = static_cast<std::size_t>(item->data(kCellRole).toInt());
    return i < cells.size() ? &cells[i] : nullptr;
}

const Channel* EpgGridDialog::channel_of_row(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? &rows_[static_cast<std::size_t>(row)].channel
                                                                     : nullptr;
}

void EpgGridDialog::activate(int row, int column) {
    const auto* cell = cell_at(row, column);
    if (!cell) return;
    // A programme not yet started gets a reminder; anything already started is watched.
    if (cell->start > now())
        schedule(row, column, false);
    else
        watch(row, column);
}

void EpgGridDialog::watch(int row, int column) {
    const auto* cell = cell_at(row, column);
    const Channel* channel = channel_of_row(row);
    if (!cell || !channel) return;
    const double at = now();
    // Only a known stop at or before now counts as over. A programme without a stop is played
    // live.
    if (cell->stop > 0 && cell->stop <= at) {
        if (!r32::catchup_info(*channel)) {
            QMessageBox::information(this, QStringLiteral("Catch-up"),
                                     QStringLiteral("Este canal não oferece catch-up para programas passados."));
            return;
        }
        // Builds the replay address from the cell's start and end, now, and the configured
        // time-zone offset in hours. When none can be built, the dialog stays open with no
        // message.
        const auto url = r32::build_catchup_url(*channel, cell->start, cell->end, at,
                                                static_cast<double>(r32_.settings().catchup_tz_offset_hours()));
        if (!url) return;
        // Plays a copy with the replay URL and a catch-up name, leaving the listed channel
        // unchanged.
        auto copy = std::make_shared<Channel>(*channel);
        copy->set_url(*url);
        copy->set_name("⏪ " + std::string(channel->name()) + " — " + cell->title);
        r32_._play(copy);
    } else {
        r32_._play(std::make_shared<const Channel>(*channel));
    }
    // Closes the dialog once playback has been requested.
    accept();
}

void EpgGridDialog::schedule(int row, int column, bool record) {
    const auto* cell = cell_at(row, column);
    const Channel* channel = channel_of_row(row);
    if (!cell || !channel) return;
    // Copies the cell's values out of rows_, which rebuild() below clears.
    const recording::GridCell copy = *cell;
    scheduler_.add_item(record ? recording::Kind::Record : recording::Kind::Remind, *channel, copy.start, copy.stop,
                        copy.title);
    const QString word = record ? QStringLiteral("Gravação agendada") : QStringLiteral("Lembrete criado");
    QMessageBox::information(this, word,
                             QStringLiteral("%1:\n%2\n%3 — %4\n\nDeixe o app aberto (pode ficar na bandeja).")
                                 .arg(word, QString::fromStdString(copy.title), QString::fromUtf8(channel->name()),
                                      local(copy.start, QStringLiteral("dd/MM HH:mm"))));
    // Rebuilds so the new mark shows in the cell.
    rebuild();
}

QStringList EpgGridDialog::context_entries(int row, int column) const {
    const auto* cell = cell_at(row, column);
    if (!cell) return {};
    const double at = now();
    // future means not started yet; on_air means started and before the cell's end. A past
    // programme gets only the watch entry. An on-air one also gets recording, but only when its
    // stop is known.
    const bool future = cell->start > at;
    const bool on_air = cell->start <= at && at < cell->end;
    // The first entry is always a watch entry: the live channel for upcoming programmes, the
    // programme itself otherwise.
    QStringList entries{future ? kWatchLive : kWatch};
    if (future || (on_air && cell->stop > 0)) entries << kRecord;
    if (future) entries << kRemind;
    return entries;
}

void EpgGridDialog::run_context_entry(int row, int column, const QString& entry) {
    if (entry == kRecord) {
        schedule(row, column, true);
    } else if (entry == kRemind) {
        schedule(row, column, false);
    } else if (entry == kWatchLive) {
        if (const Channel* channel = channel_of_row(row)) {
            r32_._play(std::make_shared<const Channel>(*channel));
            accept();
        }
    } else if (entry == kWatch) {
        watch(row, column);
    }
}

}  // namespace zelvo

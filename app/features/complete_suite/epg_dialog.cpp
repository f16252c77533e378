/*
 * Builds the guide dialog and its list model. EPGDialog holds the source field, the load button,
 * the status label, the search field and a one-column table fed by EpgListModel. refill takes the
 * channel source's current list and works out the parental-filtered rows once per list object. It
 * then shows those rows at once, or with a search text runs EpgListModel::matching_rows on a
 * Worker and passes the result to set_rows. The model keeps only indices into the shared list and
 * builds each row's name and now/next text in data, caching it until the next set_rows.
 */
#include "features/complete_suite/epg_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/epg/epg_channel.h"
#include "core/epg/epg_text.h"
#include "features/complete_suite/suite_worker.h"
#include "host/channel_source.h"
#include "host/guide.h"
#include "host/translator.h"

// Lets the worker's row vector travel inside a QVariant from the job back to the window thread;
// refill packs it with QVariant::fromValue and unpacks it with value<>.
Q_DECLARE_METATYPE(std::shared_ptr<const std::vector<std::size_t>>)

namespace zelvo::suite {
namespace {

// Converts using the view's explicit size, so a view that is not null-terminated still converts
// exactly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

EpgListModel::EpgListModel(host::Guide& guide, QObject* parent) : QAbstractListModel(parent), guide_(guide) {}

// A null list gives no rows. An empty needle returns kept unchanged without touching the index. A
// non-empty needle with no index gives no rows, even when names match. needle must already be
// normalised the way channel names are here, which refill does.
std::vector<std::size_t> EpgListModel::matching_rows(const ChannelList& list, const std::vector<std::size_t>& kept,
                                                     const std::string& needle, const epg::EpgIndexPtr& index,
                                                     double now) {
    if (!list) return {};
    if (needle.empty()) return kept;
    std::vector<std::size_t> rows;
    if (!index) return rows;
    for (std::size_t i : kept) {
        // Indices in kept are read as positions in list; refill builds kept_ from the same list
        // object it passes in.
        const Channel& c = (*list)[i];
        // The cheap name test runs first, so the programme lookup is done only for channels whose
        // name matches.
        if (epg::normalise_key(c.name()).find(needle) == std::string::npos) continue;
        const auto cn = epg::current_next_program(*index, epg::epg_keys(c), now);
        // A matching name with neither a current nor a next programme at now is left out.
        if (cn.current || cn.next) rows.push_back(i);
    }
    return rows;
}

// texts_ is keyed by visible row number rather than by channel, so it must be emptied inside the
// reset; otherwise old texts would show against the new rows.
void EpgListModel::set_rows(ChannelList list, std::vector<std::size_t> rows) {
    beginResetModel();
    list_ = std::move(list);
    texts_.clear();
    rows_ = std::move(rows);
    endResetModel();
}

int EpgListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant EpgListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || !list_) return {};
    // Display and tooltip share one text; any other role gives an empty QVariant, so the view uses
    // its defaults.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    auto it = texts_.find(index.row());
    if (it != texts_.end()) return it->second;
    // rows_ maps the visible row to the channel's position in list_.
    const Channel& c = (*list_)[rows_[static_cast<std::size_t>(index.row())]];
    // Now/next is read from the guide's index and clock at first paint; the cached text keeps that
    // moment until set_rows clears it.
    const auto cn = guide_.now_next(c);
    QString text = qs(c.name()) + QStringLiteral("\nAgora: ") +
                   (cn.current ? qs(cn.current->title) : QStringLiteral("Sem informação")) +
                   QStringLiteral(" | Próximo: ") + (cn.next ? qs(cn.next->title) : QStringLiteral("—"));
    // Painting asks again and again: keep what was worked out (bounded by what was shown).
    if (texts_.size() > 4096) texts_.clear();
    texts_.emplace(index.row(), text);
    return text;
}

std::shared_ptr<const Channel> EpgListModel::channel_at(int row) const {
    if (!list_ || row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    // Returns a new copy of the channel, so the caller keeps it after the rows or the list change;
    // a row out of range or a missing list gives nullptr.
    return std::make_shared<const Channel>((*list_)[rows_[static_cast<std::size_t>(row)]]);
}

EPGDialog::EPGDialog(host::Guide& guide, host::ChannelSource& channels, host::Translator& translator, Play play,
                     QWidget* parent)
    : QDialog(parent), guide_(guide), channels_(channels), play_(std::move(play)) {
    setWindowTitle(QStringLiteral("EPG — Guia de Programação"));
    resize(1080, 740);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // The field starts with the guide's configured source.
    source_input = new QLineEdit(guide_.source());
    source_input->setPlaceholderText(QStringLiteral("URL XMLTV ou arquivo XML"));
    btn_file = new QPushButton(QStringLiteral("Arquivo..."));
    btn_update = new QPushButton(QStringLiteral("↻ Atualizar EPG"));
    source_input->setObjectName(QStringLiteral("epg_source"));
    btn_file->setObjectName(QStringLiteral("epg_file"));
    btn_update->setObjectName(QStringLiteral("epg_update"));
    top->addWidget(source_input, 1);
    top->addWidget(btn_file);
    top->addWidget(btn_update);
    column->addLayout(top);
    status_label = new QLabel(guide_.status_text());
    status_label->setObjectName(QStringLiteral("epg_status"));
    column->addWidget(status_label);
    search_input = new QLineEdit;
    search_input->setObjectName(QStringLiteral("epg_search"));
    search_input->setPlaceholderText(QStringLiteral("Pesquisar canal..."));
    column->addWidget(search_input);
    // A one-column table with fixed row heights: its layout does not walk the rows, where a list
    // view lays out every row when shown (about 10 ms for 100k rows, on the window thread).
    list = new QTableView;
    list->setObjectName(QStringLiteral("epg_list"));
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed 58-pixel rows hold the two-line text from data (the name, then now and next), with
    // word wrap folding longer lines.
    list->verticalHeader()->setDefaultSectionSize(58);
    list->setShowGrid(false);
    list->setWordWrap(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Parented to the dialog; it reads the guide only when rows are painted.
    model = new EpgListModel(guide_, this);
    list->setModel(model);
    column->addWidget(list, 1);

    connect(btn_file, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir XMLTV"), QString(),
                                                          QStringLiteral("XMLTV (*.xml *.xmltv);;Todos (*.*)"));
        // Cancelling the picker gives an empty path and leaves the field as it was; choosing a
        // file only fills the field, and loading waits for the update button.
        if (!path.isEmpty()) source_input->setText(path);
    });
    connect(btn_update, &QPushButton::clicked, this, &EPGDialog::update_source);
    // Every keystroke refills; searches still running from earlier keystrokes are dropped by the
    // generation check in refill.
    connect(search_input, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { play_row(index.row()); });
    // Translation runs before the first refill, so the widgets are translated before the list is
    // first filled.
    translator.translate_tree(this);
    refill();
}

void EPGDialog::refill() {
    ChannelList current = channels_.channels();
    // Compares list pointers: kept_ is rebuilt only when the source hands over a different list
    // object from the last one.
    if (current != kept_for_) {
        // Parental filters hide channels everywhere; the rows kept are worked out once per list.
        kept_.clear();
        kept_for_ = current;
        if (current) {
            kept_.reserve(current->size());
            // Without row filters every index is kept and keeps() is never called.
            const bool filtered = channels_.has_row_filters();
            for (std::size_t i = 0; i < current->size(); ++i)
                if (!filtered || channels_.keeps((*current)[i])) kept_.push_back(i);
        }
    }
    // Normalised the same way as the names it is matched against in matching_rows.
    const std::string needle = epg::normalise_key(search_input->text().toStdString());
    // Every refill takes a new generation, the immediate ones too, so a search still running when
    // the text is cleared is ignored when it returns.
    const std::uint64_t generation = ++refill_generation_;
    if (needle.empty()) {
        model->set_rows(current, kept_);
        emit filled();
        return;
    }
    // The job captures copies of the list pointer, the kept rows, the needle, the guide's index
    // and the current time, so while it runs it reads nothing of the dialog.
    Worker* w = Worker::start(nullptr, [current, kept = kept_, needle, index = guide_.index(), now = guide_.now_seconds()] {
        return QVariant::fromValue(std::make_shared<const std::vector<std::size_t>>(
            EpgListModel::matching_rows(current, kept, needle, index, now)));
    });
    // With this as context, the connection goes away with the dialog. The list captured here is
    // the one the rows were computed from, so they index the same list.
    connect(w, &Worker::result, this, [this, generation, current](const QVariant& value) {
        if (generation != refill_generation_) return;  // a later keystroke replaced it
        auto rows = value.value<std::shared_ptr<const std::vector<std::size_t>>>();
        // A result without a vector shows an empty list.
        model->set_rows(current, rows ? *rows : std::vector<std::size_t>{});
        emit filled();
    });
}

void EPGDialog::update_source() {
    const QString text = source_input->text().trimmed();
    // A blank field (only spaces) leaves the source and the status as they were.
    if (text.isEmpty()) return;
    guide_.set_source(text);
    status_label->setText(QStringLiteral("Carregando EPG..."));
    // The callbacks check the QPointer and return early when the dialog was destroyed before the
    // load ended.
    QPointer<EPGDialog> self(this);
    guide_.load(
        [self](qint64 count) {
            if (!self) return;
            self->status_label->setText(QStringLiteral("EPG carregado: %1 programas.").arg(count));
            // Refilling lets a search, which keeps only channels with a current or next programme,
            // see the new index.
            self->refill();
        },
        [self](const QString& message) {
            if (!self) return;
            self->status_label->setText(QStringLiteral("Falha no EPG — dados anteriores preservados."));
            // Falls back to a generic text when the guide gives an empty message.
            QMessageBox::warning(self, QStringLiteral("EPG"),
                                 message.isEmpty() ? QStringLiteral("Não foi possível carregar o EPG.") : message);
        });
}

void EPGDialog::play_row(int row) {
    auto channel = model->channel_at(row);
    if (!channel) return;
    // The dialog closes before play_ is called; the channel is a copy, so it outlives the model.
    accept();
    // An empty play_ just closes the dialog.
    if (play_) play_(channel);
}

}  // namespace zelvo::suite

/*
 * Presents channels as a Qt list model over a shared ChannelList and a vector of positions into
 * it, so a page filters rows instead of copying channels. data() builds each row's text on demand
 * from the badge and favourite callbacks and sizes rows by code-point count. The view wraps text,
 * lays rows out in batches of 300, and keeps scrolling toward a newly selected row until the
 * batched layout has placed it.
 */
#include "ui/channel_view.h"

#include <QItemSelectionModel>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <algorithm>

namespace zelvo {

int code_points(const QString& text) {
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A valid surrogate pair counts once; a lone surrogate counts as one code point.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

int channel_row_height(const QString& display_text) {
    // Rounds up at 39 code points a line: 80 points give 3 lines and 84 px, while 10 points give
    // 44, raised to 46.
    const int lines = std::max(1, (code_points(display_text) + 38) / 39);
    return std::max(46, 24 + 20 * lines);
}

int group_row_height(const QString& label) {
    // Rounds up at 16 a line, plus one more line: 20 points give 2 lines and 22 + 66 = 88; a
    // single line gives the minimum 66.
    const int lines = std::max(1, (code_points(label.trimmed()) + 15) / 16);
    return std::max(66, 22 + 22 * (lines + 1));
}

void ChannelListModel::set_channels(ChannelList list, std::vector<std::size_t> rows) {
    beginResetModel();
    list_ = std::move(list);
    // A null list drops all rows, so rowCount is 0 and channel() never dereferences it.
    rows_ = list_ ? std::move(rows) : std::vector<std::size_t>{};
    // Positions outside the list would read past it.
    const std::size_t n = list_ ? list_->size() : 0;
    std::erase_if(rows_, [n](std::size_t i) { return i >= n; });
    endResetModel();
}

void ChannelListModel::clear() { set_channels(nullptr, {}); }

void ChannelListModel::refresh_all() {
    if (rows_.empty()) return;
    // layoutChanged makes the view ask for new size hints, since a badge or star can change the
    // text and its height.
    emit dataChanged(index(0), index(rowCount() - 1));
    emit layoutChanged();
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const Channel* ChannelListModel::channel(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    // row is checked against rowCount, and set_channels already dropped positions past the list's
    // end.
    return &(*list_)[rows_[static_cast<std::size_t>(row)]];
}

QString ChannelListModel::display_text(int row) const {
    const Channel* c = channel(row);
    if (!c) return {};
    // Text order is badge, then the favourite star, then the name; an empty name shows "Canal".
    QString text = badge_ ? badge_(*c) : QString();
    if (is_favorite_ && is_favorite_(c->url())) text += QStringLiteral("★ ");
    const auto name = c->name();
    text += name.empty() ? QStringLiteral("Canal")
                         : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return text;
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return display_text(index.row());
        case Qt::SizeHintRole:
            // Width -1 leaves the width to the view; only the height follows the text.
            return QSize(-1, channel_row_height(display_text(index.row())));
        case kIndexRole:
            // Gives the row's position in the shared list, not its row number.
            return QVariant::fromValue<qulonglong>(rows_[static_cast<std::size_t>(index.row())]);
        default:
            return {};
    }
}

int ChannelListModel::find_row_by_url(std::string_view url) const {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if ((*list_)[rows_[r]].url() == url) return static_cast<int>(r);
    return -1;
}

ChannelListView::ChannelListView(QWidget* parent) : QListView(parent), model_ptr_(new ChannelListModel(this)) {
    setModel(model_ptr_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are laid out 300 at a time, so large lists don't stall the first paint.
    setLayoutMode(QListView::Batched);
    setBatchSize(300);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height because wrapped text sets each one's size hint.
    setUniformItemSizes(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& i) { emit rowClicked(i.row()); });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& i) { emit rowDoubleClicked(i.row()); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit itemSelectionChanged(); });
    connect(model_ptr_, &QAbstractItemModel::modelReset, this, [this] {
        // A new model reset replaces the selection model's rows, not the object.
        emit itemSelectionChanged();
    });
}

int ChannelListView::currentRow() const {
    const auto i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void ChannelListView::setCurrentRow(int row) {
    if (row < 0 || row >= count()) return;
    const auto i = model_ptr_->index(row);
    setCurrentIndex(i);
    scrollTo(i);
    // The batched layout may not have reached the row yet; scroll again once it has.
    const int serial = ++scroll_serial_;
    auto retry = std::make_shared<std::function<void(int)>>();
    *retry = [this, serial, row, retry](int left) {
        if (serial != scroll_serial_ || row >= count()) return;
        const auto idx = model_ptr_->index(row);
        // Retries every 16 ms, up to 200 times, and stops once the row's rectangle meets the
        // viewport or the row is gone.
        if (visualRect(idx).intersects(viewport()->rect()) || left == 0) return;
        scrollTo(idx);
        QTimer::singleShot(16, this, [retry, left] { (*retry)(left - 1); });
    };
    // The first try waits for the event loop, after the current layout batch.
    QTimer::singleShot(0, this, [retry] { (*retry)(200); });
}

const Channel* ChannelListView::currentChannel() const { return model_ptr_->channel(currentRow()); }

}  // namespace zelvo

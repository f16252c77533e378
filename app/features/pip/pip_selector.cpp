/*
 * Builds the modal dialog where the user picks a channel for the picture-in-picture. It has a
 * groups page that lists each group with its channel count, and a channel page that shows one
 * group, all eligible channels or only PiP favourites, filtered by the search box. The channel
 * page is backed by PipRowsModel, which holds the shared ChannelList plus positions into it, so
 * rows point into the list instead of copying channels. show_groups, show_group and show_favorites
 * set channels_page_, favorites_only_ and group_, then refill, and refill and selection changes
 * end in update_buttons. Accepting stores a channel pointer that shares ownership of the list.
 */
#include "features/pip/pip_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/favorites_store.h"
#include "core/pip/pip_rules.h"
#include "ui/channel_view.h"
#include "ui/theme.h"

namespace zelvo::pip_ui {
namespace {

const QString kAllGroups = QStringLiteral("Todos os grupos");

// Count label with singular and plural: 1 gives "1 canal", while 0 or 5 give "0 canais" or "5
// canais".
QString count_words(std::int64_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" canal") : QStringLiteral(" canais"));
}

// Shared setup for the QListWidget of groups and the QListView of channels: long names wrap onto
// more lines instead of being elided, and no horizontal scroll bar appears.
template <class View>
void plain_list(View* view) {
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideNone);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace

// Replaces the whole row set inside a model reset, so attached views drop stale indexes. The
// dialog connects modelReset to update_buttons. rows holds positions into list, not view row
// numbers.
void PipRowsModel::set_rows(ChannelList list, std::vector<std::size_t> rows,
                            std::function<bool(std::string_view)> favorite) {
    beginResetModel();
    list_ = std::move(list);
    rows_ = std::move(rows);
    favorite_ = std::move(favorite);
    endResetModel();
}

int PipRowsModel::rowCount(const QModelIndex& parent) const {
    // Flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Maps a view row to its channel through rows_. Returns null for out-of-range rows or before any
// list is set, which data() relies on. Example: rows_ = {4, 9} and row 1 gives &list[9].
const Channel* PipRowsModel::channel(int row) const {
    if (!list_ || row < 0 || row >= rowCount()) return nullptr;
    return &(*list_)[rows_[static_cast<std::size_t>(row)]];
}

// Supplies only display text and a fixed 54-pixel height, and every other role is empty. When the
// favorite_ callback is empty, every row is drawn as not favourite.
QVariant PipRowsModel::data(const QModelIndex& index, int role) const {
    const Channel* c = channel(index.row());
    if (!c) return {};
    switch (role) {
    case Qt::DisplayRole: return pip::row_text(*c, favorite_ && favorite_(c->url()));
    case Qt::SizeHintRole: return QSize(-1, 54);
    default: return {};
    }
}

PiPChannelSelectorDialog::PiPChannelSelectorDialog(Source source, FavoritesStore& favorites,
                                                   std::function<void(const QString&)> status, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), favorites_(favorites), status_(std::move(status)) {
    setObjectName(QStringLiteral("pipSelector"));
    setWindowTitle(QStringLiteral("Escolher canal para o PiP"));
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(APP_STYLE());
    setMinimumSize(360, 500);
    resize(760, 680);
    // Group keys and counts are computed once, from the eligible positions. fill_groups reuses
    // this vector for every redraw and search, so favourite toggles do not change it.
    groups_ = pip::group_rows(*source_.list, source_.eligible);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("ESCOLHER CANAL PARA O PiP"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 900; color: #8FE7FF;"));
    column->addWidget(heading);
    auto* info = new QLabel(QStringLiteral("Canal principal: ") + source_.main_text + QLatin1Char('\n') +
                                QStringLiteral("Fonte do PiP: ") + source_.source_name + QLatin1Char('\n') +
                                QStringLiteral("Favoritos do PiP são independentes da lista principal.") +
                                QLatin1Char('\n') + QStringLiteral("Escolha abaixo o canal que deseja abrir na prévia."),
                            this);
    info->setObjectName(QStringLiteral("pipSelectorInfo"));
    info->setWordWrap(true);
    column->addWidget(info);

    auto* nav = new QHBoxLayout();
    all_button_ = new QPushButton(this);
    all_button_->setObjectName(QStringLiteral("navButton"));
    all_button_->setCheckable(true);
    all_button_->setChecked(true);
    favorites_button_ = new QPushButton(this);
    favorites_button_->setObjectName(QStringLiteral("favoriteNavButton"));
    favorites_button_->setCheckable(true);
    nav->addWidget(all_button_);
    nav->addWidget(favorites_button_);
    column->addLayout(nav);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pipSearch"));
    search_->setMinimumHeight(42);
    column->addWidget(search_);

    auto* header = new QHBoxLayout();
    result_title_ = new QLabel(QStringLiteral("GRUPOS"), this);
    result_title_->setObjectName(QStringLiteral("pipResultTitle"));
    result_title_->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 900; color: #8FD3FF; letter-spacing: 1px;"));
    back_ = new QPushButton(QStringLiteral("← Grupos"), this);
    back_->setObjectName(QStringLiteral("pipBackButton"));
    back_->hide();
    header->addWidget(result_title_, 1);
    header->addWidget(back_);
    column->addLayout(header);

    stack_ = new QStackedWidget(this);
    groups_list_ = new QListWidget(this);
    groups_list_->setObjectName(QStringLiteral("groupsList"));
    plain_list(groups_list_);
    channel_list_ = new QListView(this);
    channel_list_->setObjectName(QStringLiteral("pipChannelList"));
    channel_list_->setMinimumHeight(280);
    channel_list_->setUniformItemSizes(true);
    plain_list(channel_list_);
    model_ = new PipRowsModel(this);
    channel_list_->setModel(model_);
    stack_->addWidget(groups_list_);
    stack_->addWidget(channel_list_);
    column->addWidget(stack_, 1);

    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_->setObjectName(QStringLiteral("secondaryButton"));
    favorite_button_ = new QPushButton(QStringLiteral("☆ Favoritar no PiP"), this);
    favorite_button_->setObjectName(QStringLiteral("favoriteNavButton"));
    favorite_button_->setEnabled(false);
    open_button_ = new QPushButton(QStringLiteral("▣ Abrir canal no PiP"), this);
    open_button_->setObjectName(QStringLiteral("pipOpenButton"));
    open_button_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(favorite_button_);
    buttons->addStretch(1);
    buttons->addWidget(open_button_);
    column->addLayout(buttons);
    // Sets labels for the starting width. resizeEvent calls this again, so the compact texts
    // follow later sizes.
    update_nav_texts();

    connect(all_button_, &QPushButton::clicked, this, [this] { show_groups(); });
    connect(back_, &QPushButton::clicked, this, [this] { show_groups(); });
    connect(favorites_button_, &QPushButton::clicked, this, [this] { show_favorites(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    // Clicking a group row opens its channel page. The sentinel value means all channels and is
    // passed on as an empty group.
    connect(groups_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString value = item->data(Qt::UserRole).toString();
        if (value == kAllGroups) show_group(QString(), QStringLiteral("CANAIS • TODOS"));
        else show_group(value, QStringLiteral("CANAIS • ") + value);
    });
    connect(channel_list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { update_buttons(); });
    // After set_rows resets the model, the current index is gone, so button state is recomputed.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { update_buttons(); });
    connect(channel_list_, &QListView::doubleClicked, this, [this] { accept_current(); });
    connect(open_button_, &QPushButton::clicked, this, [this] { accept_current(); });
    connect(favorite_button_, &QPushButton::clicked, this, [this] { toggle_favorite(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Starts on the groups page, which also clears the search and fills the group rows.
    show_groups();
}

bool PiPChannelSelectorDialog::is_favorite(std::string_view url) const { return favorites_.contains(url); }

void PiPChannelSelectorDialog::update_nav_texts() {
    // Below kCompactWidth (560 pixels) the labels shorten and the buttons grow taller. The
    // favourites count is recounted over the eligible channels on every call, so the call after a
    // toggle shows the new number.
    const bool compact = width() < kCompactWidth;
    const std::size_t count =
        pip::favorite_count(*source_.list, source_.eligible, [this](std::string_view u) { return is_favorite(u); });
    all_button_->setText(compact ? QStringLiteral("☰ Canais") : QStringLiteral("☰ Todos os canais"));
    favorites_button_->setText((compact ? QStringLiteral("★ PiP (%1)") : QStringLiteral("★ Favoritos PiP (%1)"))
                                   .arg(count));
    search_->setMinimumHeight(compact ? 46 : 42);
    // Compact width gives all three buttons a minimum of 48. A wide dialog gives the open button
    // 44 and the other two 0, which is no minimum.
    for (auto* b : {cancel_, favorite_button_, open_button_})
        if (b) b->setMinimumHeight(compact ? 48 : (b == open_button_ ? 44 : 0));
}

void PiPChannelSelectorDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    update_nav_texts();
}

void PiPChannelSelectorDialog::show_groups() {
    channels_page_ = false;
    favorites_only_ = false;
    all_button_->setChecked(true);
    favorites_button_->setChecked(false);
    result_title_->setText(QStringLiteral("GRUPOS"));
    back_->hide();
    search_->setPlaceholderText(QStringLiteral("Pesquisar grupo..."));
    stack_->setCurrentWidget(groups_list_);
    // The blocker stops clearing the search from firing textChanged and so refill. The page is
    // then filled once, by the explicit call below.
    const QSignalBlocker block(search_);
    search_->clear();
    fill_groups();
    update_buttons();
}

// Rebuilds the group rows from scratch, and the search matches the label case-insensitively. The
// all-channels row comes first with the sum of every group count and is filtered like the others.
// Example: groups {A: 3, B: 1} give a total of 4, and the query "b" leaves only B.
void PiPChannelSelectorDialog::fill_groups() {
    groups_list_->clear();
    const QString query = search_->text().trimmed().toLower();
    std::int64_t total = 0;
    for (const auto& [key, n] : groups_) total += n;
    auto add_row = [&](const QString& label, const QString& value, std::int64_t n) {
        if (!query.isEmpty() && !label.toLower().contains(query)) return;
        auto* item = new QListWidgetItem(label + QLatin1Char('\n') + count_words(n));
        item->setData(Qt::UserRole, value);
        item->setToolTip(label + QStringLiteral(" — ") + count_words(n));
        item->setSizeHint(QSize(0, group_row_height(label)));
        groups_list_->addItem(item);
    };
    add_row(QStringLiteral("Todos os canais"), kAllGroups, total);
    for (const auto& [key, n] : groups_) add_row(key, key, n);
}

// Opens the channel page for one group, where an empty group means all channels, and leaves
// favourites mode. The back button shows here but not on the favourites page.
void PiPChannelSelectorDialog::show_group(const QString& group, const QString& title) {
    channels_page_ = true;
    favorites_only_ = false;
    group_ = group;
    title_ = title;
    back_->show();
    search_->setPlaceholderText(QStringLiteral("Pesquisar canal para o PiP..."));
    stack_->setCurrentWidget(channel_list_);
    const QSignalBlocker block(search_);
    search_->clear();
    refill();
}

void PiPChannelSelectorDialog::show_favorites() {
    channels_page_ = true;
    favorites_only_ = true;
    group_.clear();
    title_ = QStringLiteral("FAVORITOS DO PiP");
    all_button_->setChecked(false);
    favorites_button_->setChecked(true);
    back_->hide();
    search_->setPlaceholderText(QStringLiteral("Pesquisar favorito do PiP..."));
    stack_->setCurrentWidget(channel_list_);
    const QSignalBlocker block(search_);
    search_->clear();
    refill();
}

void PiPChannelSelectorDialog::refill() {
    if (!channels_page_) {
        fill_groups();
        return;
    }
    auto fav = [this](std::string_view u) { return is_favorite(u); };
    auto rows = pip::filter_rows(*source_.list, source_.eligible, group_, search_->text(),
                                 favorites_only_ ? pip::IsFavorite(fav) : nullptr);
    result_title_->setText(QStringLiteral("%1  (%2)").arg(title_).arg(rows.size()));
    model_->set_rows(source_.list, std::move(rows), fav);
    if (model_->rowCount() > 0) channel_list_->setCurrentIndex(model_->index(0));
    update_buttons();
}

// Returns null on the groups page even if the hidden channel view still has a current index, so
// Open and the favourite button stay disabled there.
const Channel* PiPChannelSelectorDialog::current_channel() const {
    if (!channels_page_) return nullptr;
    const QModelIndex current = channel_list_->currentIndex();
    return current.isValid() ? model_->channel(current.row()) : nullptr;
}

// Open needs any current channel. The favourite button also needs a non-empty URL, because
// favourites are keyed by URL, and its text switches to removal when the URL is already a
// favourite.
void PiPChannelSelectorDialog::update_buttons() {
    const Channel* c = current_channel();
    open_button_->setEnabled(c != nullptr);
    const bool has_url = c && !c->url().empty();
    favorite_button_->setEnabled(has_url);
    favorite_button_->setText(has_url && is_favorite(c->url()) ? QStringLiteral("★ Remover dos Favoritos PiP")
                                                               : QStringLiteral("☆ Favoritar no PiP"));
}

// Does nothing without a channel or a URL. The URL is copied into a std::string because the
// deferred lambda below captures it by value and runs after refill has rebuilt the rows. toggle
// returns the new state, which picks the status message.
void PiPChannelSelectorDialog::toggle_favorite() {
    const Channel* c = current_channel();
    if (!c || c->url().empty()) return;
    const std::string url(c->url());
    const bool now = favorites_.toggle(url);
    update_nav_texts();
    refill();
    // In favourites mode a removed channel leaves the list, so no reselection is tried. Otherwise
    // refill has moved the selection to row 0, so on the next event-loop turn the row with the
    // toggled URL is found and selected again.
    if (!favorites_only_) {
        // The same channel again on the next turn (the rows were rebuilt).
        QTimer::singleShot(0, this, [this, url] {
            for (int r = 0; r < model_->rowCount(); ++r)
                if (model_->channel(r)->url() == url) {
                    channel_list_->setCurrentIndex(model_->index(r));
                    break;
                }
            update_buttons();
        });
    }
    if (status_)
        status_(now ? QStringLiteral("Adicionado aos Favoritos PiP.") : QStringLiteral("Removido dos Favoritos PiP."));
}

// Both the Open button and a double-click end here. A row without a URL is ignored, and the dialog
// stays open.
void PiPChannelSelectorDialog::accept_current() {
    const Channel* c = current_channel();
    if (!c || c->url().empty()) return;
    // The shared_ptr aliasing constructor points at the channel but owns the whole list. The
    // chosen channel stays valid as long as that pointer lives, even after the dialog is gone.
    chosen_ = std::shared_ptr<const Channel>(source_.list, c);  // shares the list, no copy
    accept();
}

}  // namespace zelvo::pip_ui

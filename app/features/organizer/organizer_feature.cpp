/*
 * Lets the user reorder, rename and hide channel groups and reorder favourites, and feeds that
 * arrangement back into the channel lists. The feature reads an arrangement from the settings
 * store and installs hooks on the channel source that order groups, label them and sort favourites
 * through it. It also adds a menu action that opens the dialog. The dialog fills two
 * drag-reorderable lists from the current channels and the arrangement. On save it writes four
 * keys back and flushes the store, and its saved callback makes the feature reload the arrangement
 * and refill the lists.
 */
#include "features/organizer/organizer_feature.h"

#include <QAction>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/r33_settings.h"

namespace zelvo {

namespace {

// Both roles are Qt::UserRole and each is used on its own list only: the groups list keeps the
// original group name there, the favourites list the channel URL.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kUrlRole = Qt::UserRole;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Moves the selected rows to where they are dropped. Handled here rather than by the model so that
// a drop only ever reorders: the rows are never copied or dropped by the drag's own bookkeeping.
class ReorderList final : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // Only this list's own rows: from its own drag (or a drag without a source widget).
    bool own_rows(const QDropEvent* event) const {
        // A drop counts as this list's own rows only when no other widget started the drag and the
        // data carries the first MIME type of the list's model.
        const QStringList types = model()->mimeTypes();
        return (!event->source() || event->source() == this) && !types.isEmpty() &&
               event->mimeData()->hasFormat(types.front());
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (own_rows(event)) event->acceptProposedAction();
        else event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        // The base handler still runs first, keeping the view's own drag-move handling; its accept
        // or ignore is then replaced by this list's rule.
        QListWidget::dragMoveEvent(event);
        if (own_rows(event)) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        if (!own_rows(event)) {
            event->ignore();
            return;
        }
        const QPoint at = event->position().toPoint();
        const QModelIndex over = indexAt(at);
        // The target is the row under the cursor, or the end of the list over empty space; the
        // lower half of a row moves the target to just after it.
        int target = over.isValid() ? over.row() : count();
        if (over.isValid() && at.y() > visualRect(over).center().y()) ++target;
        std::vector<int> rows;
        for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        std::vector<QListWidgetItem*> moved;
        // Rows are taken from the bottom up so the remaining indices stay valid, and each taken
        // row above the target lowers it by one. Example: row 1 dropped on the lower half of row 3
        // gives target 4; taking row 1 lowers it to 3, and reinserting there puts the item just
        // after the old row 3.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (*it < target) --target;
            moved.insert(moved.begin(), takeItem(*it));
        }
        // The taken rows go back in their original order, starting at the adjusted target.
        for (std::size_t k = 0; k < moved.size(); ++k) insertItem(target + static_cast<int>(k), moved[k]);
        if (!moved.empty()) setCurrentItem(moved.front());
        // Not a move for the drag: the rows were already moved here.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
};

QListWidget* reorderable_list(QWidget* parent) {
    auto* list = new ReorderList(parent);
    // With InternalMove and single selection, a drop moves at most one row within the same list.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

}  // namespace

OrganizerDialog::OrganizerDialog(QWidget* parent, host::ChannelSource& channels, R33SettingsStore& store,
                                 std::function<void()> saved)
    : QDialog(parent), channels_(channels), store_(store), saved_(std::move(saved)) {
    setWindowTitle(QStringLiteral("Organizar grupos e favoritos"));
    resize(560, 680);
    // The arrangement is read once here, and the lists below are filled from it only after all
    // widgets exist.
    const organizer::Arrangement a = organizer::from_settings(store_.map());
    auto* column = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    column->addWidget(tabs_);

    auto* groups_page = new QWidget(tabs_);
    auto* gcol = new QVBoxLayout(groups_page);
    gcol->addWidget(new QLabel(QStringLiteral("Arraste para reordenar • duplo clique renomeia • desmarque para ocultar"),
                               groups_page));
    groups_ = reorderable_list(groups_page);
    groups_->setObjectName(QStringLiteral("organizer_groups"));
    groups_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    gcol->addWidget(groups_);
    auto* grow = new QHBoxLayout;
    auto* alpha = new QPushButton(QStringLiteral("Ordem alfabética"), groups_page);
    auto* names = new QPushButton(QStringLiteral("Restaurar nomes originais"), groups_page);
    grow->addWidget(alpha);
    grow->addWidget(names);
    grow->addStretch(1);
    gcol->addLayout(grow);
    tabs_->addTab(groups_page, QStringLiteral("Grupos"));
    // Sorting uses the shown text, so renamed groups sort by their new names.
    connect(alpha, &QPushButton::clicked, this, [this] { groups_->sortItems(Qt::AscendingOrder); });
    connect(names, &QPushButton::clicked, this, [this] {
        // Each label is set back to the original name kept in the item data, which undoes renames
        // that have not been saved yet.
        for (int i = 0; i < groups_->count(); ++i)
            groups_->item(i)->setText(groups_->item(i)->data(kGroupRole).toString());
    });

    auto* fav_page = new QWidget(tabs_);
    auto* fcol = new QVBoxLayout(fav_page);
    fcol->addWidget(new QLabel(QStringLiteral("Arraste para definir a ordem dos favoritos"), fav_page));
    favorites_ = reorderable_list(fav_page);
    favorites_->setObjectName(QStringLiteral("organizer_favorites"));
    fcol->addWidget(favorites_);
    tabs_->addTab(fav_page, QStringLiteral("Favoritos"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* save_button = new QPushButton(QStringLiteral("💾 Salvar"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    fill_groups(a);
    fill_favorites(a);
}

void OrganizerDialog::fill_groups(const organizer::Arrangement& a) {
    std::vector<std::string> groups;
    // When the source reports no group counts, the groups are gathered from the channels
    // themselves: the set removes duplicates and sorts them, and channels without a group count as
    // "Sem grupo".
    for (const auto& [group, n] : channels_.group_counts()) groups.push_back(group);
    if (groups.empty()) {
        std::set<std::string> distinct;
        if (const auto list = channels_.channels())
            for (const Channel& c : *list) distinct.insert(c.group().empty() ? "Sem grupo" : std::string(c.group()));
        groups.assign(distinct.begin(), distinct.end());
    }
    for (const auto& group : organizer::order_groups(a, std::move(groups), true)) {
        // The text is the label the arrangement gives the group and the data keeps the original
        // name, which save uses as the key; a group listed in group_hidden starts unchecked.
        auto* item = new QListWidgetItem(qs(organizer::group_label(a, group)), groups_);
        item->setData(kGroupRole, qs(group));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        item->setCheckState(a.group_hidden.count(group) ? Qt::Unchecked : Qt::Checked);
        item->setToolTip(QStringLiteral("Nome original: ") + qs(group));
    }
}

void OrganizerDialog::fill_favorites(const organizer::Arrangement& a) {
    const auto list = channels_.channels();
    if (!list) return;
    auto& favorites = channels_.favorites();
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < list->size(); ++i)
        if (favorites.contains(std::string((*list)[i].url()))) rows.push_back(i);
    std::set<std::string> seen;
    for (std::size_t i : organizer::sort_favorites(a, *list, std::move(rows))) {
        const Channel& c = (*list)[i];
        // A URL found on several rows is listed once, at its first place in the sorted order.
        if (!seen.insert(std::string(c.url())).second) continue;
        auto* item = new QListWidgetItem(QStringLiteral("★ ") + (c.name().empty() ? QStringLiteral("Canal") : qs(c.name())),
                                         favorites_);
        item->setData(kUrlRole, qs(c.url()));
    }
}

bool OrganizerDialog::save() {
    std::vector<organizer::GroupRow> rows;
    for (int i = 0; i < groups_->count(); ++i) {
        const auto* item = groups_->item(i);
        // Each row records the original name, the label as now shown and whether the group stays
        // visible.
        rows.push_back({item->data(kGroupRole).toString().toStdString(), item->text(),
                        item->checkState() == Qt::Checked});
    }
    std::vector<std::string> urls;
    for (int i = 0; i < favorites_->count(); ++i) urls.push_back(favorites_->item(i)->data(kUrlRole).toString().toStdString());
    // to_settings writes into a copy of the whole map, and only the four organizer keys are copied
    // back into the store.
    json map = store_.map();
    organizer::to_settings(organizer::save_form(rows, std::move(urls)), map);
    for (const char* key : {"group_order", "group_alias", "group_hidden", "favorites_order"}) store_.set(key, map[key]);
    QString failure;
    // The failure text is captured only while flush runs; the connection is removed right after
    // because the lambda holds a reference to this local variable.
    const auto conn = connect(&store_, &JsonFileStore::save_failed, this, [&failure](const QString& text) { failure = text; });
    const bool ok = store_.flush();
    disconnect(conn);
    if (!ok) {
        QMessageBox::warning(this, windowTitle(), failure);
        return false;
    }
    try {
        // The file is already written at this point, so an exception from the callback goes to
        // swallowed and the dialog still closes as accepted.
        if (saved_) saved_();
    } catch (...) {
        swallowed("organizar grupos e favoritos");
    }
    accept();
    return true;
}

// ---------------------------------------------------------------------------------------------

OrganizerFeature::OrganizerFeature(host::ChannelSource& channels, host::WindowChrome& chrome, host::Jobs& jobs,
                                   host::Translator& translator, std::shared_ptr<R33SettingsStore> store)
    : Feature(QStringLiteral("organizador")),
      channels_(channels),
      chrome_(chrome),
      jobs_(jobs),
      translator_(translator),
      store_(std::move(store)) {}

OrganizerFeature::~OrganizerFeature() = default;

// Runs on start and after each save; the hooks read arrangement_ when they are called, so the next
// refill uses the new values.
void OrganizerFeature::reload() { arrangement_ = organizer::from_settings(store_->map()); }

void OrganizerFeature::start() {
    if (!store_) store_ = R33SettingsStore::shared();
    reload();
    host::ChannelSource::ListArrangement hook;
    // Each hook captures this; shutdown detaches them by installing an empty arrangement.
    hook.order_groups = [this](std::vector<std::string> groups) {
        return organizer::order_groups(arrangement_, std::move(groups));
    };
    hook.group_label = [this](const std::string& group) {
        return QString::fromStdString(organizer::group_label(arrangement_, group));
    };
    hook.sort_favorites = [this](std::vector<std::size_t> rows) {
        const auto list = channels_.channels();
        // Without a loaded list the rows come back in the order they were given.
        return list ? organizer::sort_favorites(arrangement_, *list, std::move(rows)) : rows;
    };
    channels_.set_list_arrangement(std::move(hook));
    if (auto* action = chrome_.add_menu_action(host::Menu::R33, QStringLiteral("↕ Organizar grupos e favoritos..."),
                                               [this] { open(); }))
        action->setObjectName(QStringLiteral("action_organizer"));
    started_ = true;
    // The lists that are already showing are refilled so that they take the stored arrangement.
    channels_.refill_lists();
}

void OrganizerFeature::shutdown() {
    if (!started_) return;
    started_ = false;
    // The empty arrangement removes the hooks that call into this feature, and the flush then
    // writes any pending change.
    channels_.set_list_arrangement({});
    if (store_) store_->flush();
}

void OrganizerFeature::open() {
    // Does nothing before start, after shutdown, or while the application is closing.
    if (!started_ || jobs_.closing()) return;
    auto dialog = make_dialog();
    // The dialog is modal and is destroyed when this returns.
    dialog->exec();
}

std::unique_ptr<OrganizerDialog> OrganizerFeature::make_dialog() {
    // On a successful save the arrangement is reloaded and the lists refilled, so the change shows
    // without reopening anything.
    auto dialog = std::make_unique<OrganizerDialog>(chrome_.dialog_parent(), channels_, *store_, [this] {
        reload();
        channels_.refill_lists();
    });
    translator_.translate_tree(dialog.get());
    return dialog;
}

}  // namespace zelvo

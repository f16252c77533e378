/*
 * Builds the modal catalogue window: a category sidebar, a search box, a detail panel with a watch
 * button, and a paged grid of poster cards. Each change to the search text or the category filters
 * the prepared items again with catalog::filter and redraws from page 0. render_page replaces the
 * cards, asks the PosterLoader for their images and selects the first item shown. Activating a
 * card plays a film at once or, for a series, opens a nested episode window. Both paths accept the
 * dialog and emit play_requested with Channel copies that carry catalogue extras. Resizes are
 * debounced, and cards are moved only when the column count changes.
 */
#include "features/catalog/media_catalog_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "features/catalog/poster_loader.h"
#include "host/translator.h"

namespace zelvo {
namespace {

// Uses the view's explicit size, so the text does not need a terminating zero.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr const char* kStyle = R"(
QDialog { background: #070B10; }
QLabel { color: #EAF2FA; }
QLabel#catalog_sidebar_title { font-size: 24px; font-weight: bold; }
QLabel#catalog_heading { font-size: 25px; font-weight: bold; }
QLabel#catalog_badge { background: #10202E; border: 1px solid #243444; border-radius: 10px; padding: 4px 10px; }
QLabel#catalog_hero_title { font-size: 20px; font-weight: bold; }
QListWidget { background: #0C131B; color: #EAF2FA; border: 1px solid #1A2633; border-radius: 8px; }
QListWidget::item:selected { background: #16374F; }
QLineEdit { background: #0C131B; color: #EAF2FA; border: 1px solid #243444; border-radius: 8px; padding: 6px; }
QPushButton { background: #132231; color: #EAF2FA; border: 1px solid #243444; border-radius: 8px; padding: 7px 14px; }
QPushButton:disabled { color: #5B6B7B; }
QScrollArea { background: transparent; border: none; }
)";

constexpr const char* kCardStyle =
    "QToolButton { background: #121922; border: 1px solid #243444; border-radius: 12px; color: white;"
    " font-size: 12px; font-weight: bold; padding: 6px; }"
    "QToolButton:hover { border: 2px solid #20C6FF; }";

}  // namespace

// item_ is an index into catalog_->items, not a position in the filtered page, so a click reports
// the same item whatever page or filter is shown.
MediaPosterButton::MediaPosterButton(std::size_t item, const QString& title, QWidget* parent)
    : QToolButton(parent), item_(item) {
    setObjectName(QStringLiteral("catalog_card"));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(catalog::kCardWidth, catalog::kCardHeight);
    setIconSize(QSize(catalog::kPosterWidth, catalog::kPosterHeight));
    setText(title);
    setToolTip(title);
    setStyleSheet(QString::fromLatin1(kCardStyle));
    connect(this, &QToolButton::clicked, this, [this] { emit activated(item_); });
}

// catalog_ is dereferenced in the initializer list, so it must not be null. movies_ is fixed there
// and picks every Movies/Series text and action.
MediaCatalogDialog::MediaCatalogDialog(std::shared_ptr<const catalog::Catalog> catalog, host::Translator& translator,
                                       logos::Origin origin, QThreadPool* pool, QWidget* parent)
    : QDialog(parent), catalog_(std::move(catalog)), translator_(translator),
      movies_(catalog_->mode == catalog::Mode::Movies) {
    setObjectName(QStringLiteral("media_catalog_dialog"));
    posters_ = new catalog_ui::PosterLoader(std::move(origin), pool, this);
    // The single-shot 120 ms timer is restarted by each resize, so a drag triggers one column
    // check after the last resize event.
    relayout_timer_.setSingleShot(true);
    relayout_timer_.setInterval(120);
    connect(&relayout_timer_, &QTimer::timeout, this, [this] { relayout_if_needed(); });
    // build must come first: apply_filter reads categories_ and search_ and draws into grid_,
    // which build creates.
    build();
    apply_filter();
}

// Pending poster loads are cancelled so none of them lands on a card that is being destroyed.
MediaCatalogDialog::~MediaCatalogDialog() { posters_->cancel_all(); }

// Every visible text is given in Portuguese and passed through the translator, which returns the
// text for the current language.
QString MediaCatalogDialog::t(const char* portuguese) const { return translator_.text(QString::fromUtf8(portuguese)); }

void MediaCatalogDialog::build() {
    setWindowTitle(t(movies_ ? "Catálogo de Filmes" : "Catálogo de Séries"));
    setModal(true);
    resize(1220, 780);
    setMinimumSize(900, 620);
    setStyleSheet(QString::fromLatin1(kStyle));

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(14);

    // Sidebar: title, categories, close.
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(220);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    auto* side_title = new QLabel(t(movies_ ? "Filmes" : "Séries"), sidebar);
    side_title->setObjectName(QStringLiteral("catalog_sidebar_title"));
    side->addWidget(side_title);
    side->addWidget(new QLabel(t("Categorias"), sidebar));
    categories_ = new QListWidget(sidebar);
    categories_->setObjectName(QStringLiteral("catalog_category_list"));
    categories_->setWordWrap(true);
    categories_->setTextElideMode(Qt::ElideNone);
    categories_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each row's height comes from category_row_height for its name, so long names that wrap get
    // room, since eliding is turned off.
    auto add_category = [this](const QString& name) {
        auto* row = new QListWidgetItem(name, categories_);
        row->setToolTip(name);
        row->setSizeHint(QSize(180, catalog::category_row_height(name.toStdString())));
    };
    add_category(t("Todos"));
    for (const auto& c : catalog_->categories) add_category(q(c));
    // The current row is set before the signal is connected further down, so building the list
    // triggers no filtering; the constructor does the first one.
    categories_->setCurrentRow(0);
    side->addWidget(categories_, 1);
    auto* close = new QPushButton(t("Fechar catálogo"), sidebar);
    close->setObjectName(QStringLiteral("catalog_close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    side->addWidget(close);
    root->addWidget(sidebar);

    // Main panel.
    auto* main = new QVBoxLayout;
    main->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* heading = new QLabel(t(movies_ ? "Catálogo de Filmes" : "Catálogo de Séries"), this);
    heading->setObjectName(QStringLiteral("catalog_heading"));
    head->addWidget(heading);
    auto* badge = new QLabel(t(movies_ ? "🎬 Filmes" : "📺 Séries"), this);
    badge->setObjectName(QStringLiteral("catalog_badge"));
    head->addWidget(badge);
    head->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("catalog_search"));
    search_->setFixedWidth(360);
    search_->setPlaceholderText(t(movies_ ? "Pesquisar filmes..." : "Pesquisar séries..."));
    search_->setAccessibleName(search_->placeholderText());
    head->addWidget(search_);
    main->addLayout(head);

    auto* hero = new QWidget(this);
    hero->setMinimumHeight(120);
    auto* hero_layout = new QHBoxLayout(hero);
    auto* hero_text = new QVBoxLayout;
    hero_title_ = new QLabel(hero);
    hero_title_->setObjectName(QStringLiteral("catalog_hero_title"));
    hero_title_->setWordWrap(true);
    hero_details_ = new QLabel(hero);
    hero_details_->setObjectName(QStringLiteral("catalog_hero_details"));
    hero_text->addWidget(hero_title_);
    hero_text->addWidget(hero_details_);
    hero_text->addStretch(1);
    hero_layout->addLayout(hero_text, 1);
    watch_ = new QPushButton(QStringLiteral("▶ ") + t("Assistir"), hero);
    watch_->setObjectName(QStringLiteral("catalog_watch"));
    connect(watch_, &QPushButton::clicked, this, &MediaCatalogDialog::play_selected);
    hero_layout->addWidget(watch_, 0, Qt::AlignBottom);
    main->addWidget(hero);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("catalog_grid"));
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_host_ = new QWidget(scroll_);
    grid_host_->setStyleSheet(QStringLiteral("background: transparent;"));
    grid_ = new QGridLayout(grid_host_);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(14);
    grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll_->setWidget(grid_host_);
    main->addWidget(scroll_, 1);

    auto* pager = new QHBoxLayout;
    prev_ = new QPushButton(QStringLiteral("← ") + t("Página anterior"), this);
    prev_->setObjectName(QStringLiteral("catalog_prev_page"));
    next_ = new QPushButton(t("Próxima página") + QStringLiteral(" →"), this);
    next_->setObjectName(QStringLiteral("catalog_next_page"));
    pager_ = new QLabel(this);
    pager_->setObjectName(QStringLiteral("catalog_page_label"));
    pager_->setAlignment(Qt::AlignCenter);
    pager->addWidget(prev_);
    pager->addWidget(pager_, 1);
    pager->addWidget(next_);
    main->addLayout(pager);
    root->addLayout(main, 1);

    connect(prev_, &QPushButton::clicked, this, &MediaCatalogDialog::previous_page);
    connect(next_, &QPushButton::clicked, this, &MediaCatalogDialog::next_page);
    // Each keystroke filters the whole catalogue again and goes back to page 0.
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(categories_, &QListWidget::currentRowChanged, this, [this] { apply_filter(); });
}

void MediaCatalogDialog::apply_filter() {
    const int row = categories_->currentRow();
    std::string category;
    if (row > 0 && static_cast<std::size_t>(row - 1) < catalog_->categories.size())
        category = catalog_->categories[static_cast<std::size_t>(row - 1)];
    // filtered_ holds indices into catalog_->items in the order filter returns them. Paging works
    // on that list.
    filtered_ = catalog::filter(catalog_->items, category, search_->text().toStdString());
    page_ = 0;
    render_page();
}

int MediaCatalogDialog::compute_columns() const {
    const int viewport = scroll_->viewport()->width();
    // Until the scroll area is visible its viewport width means nothing, so 0 is passed and
    // columns_for has only the dialog width to work from.
    const bool known = scroll_->isVisible() && viewport > 0;
    return catalog::columns_for(known ? viewport : 0, width(), grid_->horizontalSpacing());
}

void MediaCatalogDialog::render_page() {
    // Loads are cancelled before the cards go, so no poster is delivered to a card that is being
    // deleted.
    posters_->cancel_all();
    for (auto* card : cards_) {
        grid_->removeWidget(card);
        card->deleteLater();
    }
    cards_.clear();
    if (empty_label_) {
        grid_->removeWidget(empty_label_);
        delete empty_label_;
        empty_label_ = nullptr;
    }
    const std::size_t count = filtered_.size();
    // Keeps the page in range when the item count shrinks. Being on page 3 when only two pages
    // remain lands on the last page.
    page_ = std::clamp(page_, 0, catalog::max_page(count));
    columns_ = compute_columns();
    // The page shows filtered positions from first up to, but not including, last. For page 2 that
    // starts at 2 × kPageSize and stops at count when the last page is short.
    const std::size_t first = static_cast<std::size_t>(page_) * catalog::kPageSize;
    const std::size_t last = std::min(count, first + catalog::kPageSize);
    for (std::size_t k = first; k < last; ++k) {
        const std::size_t index = filtered_[k];
        const auto& item = catalog_->items[index];
        QString title = q(item.display_title);
        // Items without a display title fall back to the name of their source channel.
        if (title.isEmpty()) title = q((*catalog_->list)[item.record].name());
        auto* card = new MediaPosterButton(index, title, grid_host_);
        const int pos = static_cast<int>(k - first);
        // Cards fill the grid row by row. With 5 columns, position 7 goes to row 1, column 2.
        grid_->addWidget(card, pos / columns_, pos % columns_);
        connect(card, &MediaPosterButton::activated, this, &MediaCatalogDialog::activate_item);
        cards_.push_back(card);
        posters_->load(card, std::string(item.logo));
    }
    pager_->setText(q(catalog::pager_text(page_, count)));
    prev_->setEnabled(page_ > 0);
    next_->setEnabled(page_ < catalog::max_page(count));
    // A new page always selects its first item, so the detail panel and Watch button match what is
    // on screen.
    if (count > 0) {
        select_item(filtered_[first]);
    } else {
        selected_.reset();
        hero_title_->setText(t(movies_ ? "Nenhum filme encontrado" : "Nenhuma série encontrada"));
        hero_details_->clear();
        watch_->setEnabled(false);
    }
}

void MediaCatalogDialog::previous_page() {
    if (page_ <= 0) return;
    --page_;
    render_page();
    scroll_->verticalScrollBar()->setValue(0);
}

void MediaCatalogDialog::next_page() {
    if (page_ >= catalog::max_page(filtered_.size())) return;
    ++page_;
    render_page();
    scroll_->verticalScrollBar()->setValue(0);
}

void MediaCatalogDialog::select_item(std::size_t index) {
    // An out-of-range index leaves the selection and the panel unchanged.
    if (index >= catalog_->items.size()) return;
    selected_ = index;
    const auto& item = catalog_->items[index];
    hero_title_->setText(q(item.display_title));
    QString details = q(item.category);
    // Series add their episode count, and a season count only when season_count is non-zero.
    // Example: "Drama   •   12 episódios   •   2 temp.".
    if (!movies_) {
        const bool en = translator_.language() == QLatin1String("en");
        details += QStringLiteral("   •   ") + QString::number(item.episodes.size()) +
                   (en ? QStringLiteral(" episodes") : QStringLiteral(" episódios"));
        if (const auto seasons = catalog::season_count(item))
            details += QStringLiteral("   •   ") + QString::number(seasons) +
                       (en ? QStringLiteral(" seasons") : QStringLiteral(" temp."));
    }
    hero_details_->setText(details);
    watch_->setEnabled(true);
}

void MediaCatalogDialog::activate_item(std::size_t index) {
    select_item(index);
    // Checked again because select_item returns quietly on a bad index, and the play paths index
    // the item without checking.
    if (index >= catalog_->items.size()) return;
    if (movies_)
        play_film(index);
    else
        open_episodes(index);
}

void MediaCatalogDialog::play_selected() {
    if (selected_) activate_item(*selected_);
}

// The played channel is a copy of the source record with the catalogue's title, category and kind
// added as extras. The shared list is never changed.
Channel MediaCatalogDialog::catalogue_copy(const catalog::Item& item) const {
    Channel copy = (*catalog_->list)[item.record];
    copy.set_extra("display_title", item.display_title);
    copy.set_extra("category", std::string(item.category));
    copy.set_extra("kind", movies_ ? "movie" : "series");
    return copy;
}

void MediaCatalogDialog::play_film(std::size_t index) {
    PlayRequest request;
    request.record = std::make_shared<const Channel>(catalogue_copy(catalog_->items[index]));
    // accept only marks the dialog to leave exec. The signal that follows reaches the feature's
    // handler right away, so the request is stored before exec returns.
    accept();
    emit play_requested(request);
}

void MediaCatalogDialog::open_episodes(std::size_t index) {
    const auto& item = catalog_->items[index];
    // The episode window lives on the stack and runs its own nested exec. Its child widgets are
    // owned by it and disappear when this function returns.
    QDialog window(this);
    window.setObjectName(QStringLiteral("episode_window"));
    window.setWindowTitle(q(item.display_title));
    window.setModal(true);
    window.resize(720, 620);
    window.setStyleSheet(QString::fromLatin1(kStyle));
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(q(item.display_title), &window);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(t("Temporadas e episódios"), &window));
    auto* list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("episode_list"));
    for (const auto& e : item.episodes)
        list->addItem(q(catalog::episode_label((*catalog_->list)[e.record].name(), e.season, e.episode)));
    if (list->count() > 0) list->setCurrentRow(0);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* watch = new QPushButton(QStringLiteral("▶ ") + t("Assistir"), &window);
    watch->setObjectName(QStringLiteral("episode_watch"));
    auto* close = new QPushButton(t("Fechar catálogo"), &window);
    close->setObjectName(QStringLiteral("episode_close"));
    buttons->addStretch(1);
    buttons->addWidget(watch);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The lambda holds window and list by reference or pointer. It can only run while exec below
    // is running, when both still exist.
    auto play = [this, index, list, &window] {
        const int row = list->currentRow();
        if (row >= 0) play_episode(index, static_cast<std::size_t>(row), &window);
    };
    connect(watch, &QPushButton::clicked, &window, play);
    connect(list, &QListWidget::itemDoubleClicked, &window, play);
    connect(close, &QPushButton::clicked, &window, &QDialog::reject);
    // Translation runs after every widget exists, so the whole nested window is covered.
    translator_.translate_tree(&window);
    window.exec();
}

// Copies every episode of the series with its season and episode numbers as extras (null when
// unknown). The chosen one is copied again as the record, so the record and episodes[row] carry
// the same extras.
void MediaCatalogDialog::play_episode(std::size_t index, std::size_t row, QDialog* episodes_window) {
    const auto& item = catalog_->items[index];
    if (row >= item.episodes.size()) return;
    PlayRequest request;
    request.episodes.reserve(item.episodes.size());
    for (const auto& e : item.episodes) {
        Channel copy = (*catalog_->list)[e.record];
        copy.set_extra("_season", e.season ? nlohmann::ordered_json(*e.season) : nlohmann::ordered_json());
        copy.set_extra("_episode", e.episode ? nlohmann::ordered_json(*e.episode) : nlohmann::ordered_json());
        request.episodes.push_back(std::move(copy));
    }
    request.episode_index = row;
    request.record = std::make_shared<const Channel>(request.episodes[row]);
    // The nested window is accepted first so its exec returns. The catalogue dialog is then
    // accepted so the feature's exec returns too.
    if (episodes_window) episodes_window->accept();
    accept();
    emit play_requested(request);
}

void MediaCatalogDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Deferred by one event-loop turn so the viewport has its real width when the columns are
    // checked.
    QTimer::singleShot(0, this, [this] { relayout_if_needed(); });
}

void MediaCatalogDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout_timer_.start();
}

void MediaCatalogDialog::relayout_if_needed() {
    // Nothing happens unless the column count actually changed. Otherwise the same cards are only
    // moved, which keeps their loaded posters and avoids new loads.
    if (compute_columns() == columns_) return;
    // Same cards, new places: posters already shown stay.
    columns_ = compute_columns();
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        grid_->removeWidget(cards_[i]);
        grid_->addWidget(cards_[i], static_cast<int>(i) / columns_, static_cast<int>(i) % columns_);
    }
}

}  // namespace zelvo

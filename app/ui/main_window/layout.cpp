// The window's regions: top bar, search strip, list column, media stack, seek bar, info row and
// control strip.
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QStatusBar>
#include <QVBoxLayout>

#include "core/favorites_store.h"
#include "ui/app_paths.h"
#include "ui/audio_visualizer.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/strip_button.h"
#include "ui/video_frame.h"

namespace zelvo {
namespace {

// Builds the main window's widget tree in one pass. _build_ui stacks the top bar, the search
// strip, the active-list label and a horizontal splitter: the navigation column goes on the left,
// and the right pane holds the media stack, seek bar, info row and control strip. Each _build_
// helper creates its widgets, stores them in MainWindow members and returns its container, so
// later code reaches every control through those members. Widgets are styled in one of two ways:
// some carry a zelvoStyle property read by an outside style sheet, others get an inline sheet from
// the constants in this file. _name_controls runs last, once every widget it names exists.
const char* kUtilityStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #10324A, stop:1 #0A2234);"
    " color: white; border: 1px solid #29B4F4; border-radius: 15px; padding: 6px 12px;"
    " font-size: 10px; font-weight: bold; }"
    "QPushButton:hover { border: 1px solid #8EE3FF; }";
// Shared by the playback buttons and by _make_strip_button. It is the only strip style with a
// :disabled rule, so btn_pause, which starts disabled, shows dimmed text and border.
const char* kControlStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #0F2D44, stop:1 #0A1F30);"
    " color: white; border: 1px solid #25A8E4; border-radius: 15px; padding: 6px 12px;"
    " font-size: 10px; font-weight: bold; }"
    "QPushButton:hover { border: 1px solid #86DFFF; }"
    "QPushButton:disabled { color: #6F8797; border: 1px solid #28475A; }";
// Play stands out through a brighter gradient, a 2px border and a slightly larger radius and
// padding than the other strip styles.
const char* kPlayStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1FA2F2, stop:1 #0C63C7);"
    " color: white; border: 2px solid #8EF2FF; border-radius: 16px; padding: 6px 14px;"
    " font-size: 10px; font-weight: bold; }"
    "QPushButton:hover { border: 2px solid #C9FAFF; }";
// REC and Go-live use flat backgrounds and have no hover rule, so their border stays the same
// under the mouse.
const char* kRecStyle =
    "QPushButton { background: #3A0D14; color: white; border: 1px solid #E0455A; border-radius: 15px;"
    " padding: 6px 12px; font-size: 10px; font-weight: bold; }";
const char* kGoLiveStyle =
    "QPushButton { background: #3B2A0A; color: white; border: 1px solid #FFB347; border-radius: 15px;"
    " padding: 6px 12px; font-size: 10px; font-weight: bold; }";

// Looks the icon up under the topbar/ asset folder and draws it at 20x20. An empty tip leaves the
// button without a tooltip, as the Filmes and Séries buttons do.
QPushButton* text_button(const QString& text, const QString& icon, const QString& tip) {
    auto* b = new QPushButton(QIcon(app_paths::asset(QStringLiteral("topbar/") + icon)), text);
    b->setProperty("zelvoStyle", QStringLiteral("toolbarPremiumTextButton"));
    b->setIconSize(QSize(20, 20));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

// Creates an icon-only button. The size argument sets both icon dimensions, for example 21 gives
// 21x21. The tooltip is always set because the button has no text to explain it.
QPushButton* icon_button(const QString& icon, const QString& tip, int size) {
    auto* b = new QPushButton(QIcon(app_paths::asset(QStringLiteral("topbar/") + icon)), QString());
    b->setProperty("zelvoStyle", QStringLiteral("toolbarPremiumIconButton"));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tip);
    return b;
}

QLabel* mini_label(const QString& text) {
    auto* l = new QLabel(text);
    l->setProperty("zelvoStyle", QStringLiteral("toolbarMiniLabel"));
    return l;
}

// Returns the StripButton as a QPushButton, so StripButton must derive from QPushButton. The style
// sheet is applied to this one widget only, and the pointing-hand cursor marks it as clickable.
QPushButton* strip_button(const QString& text, const QString& tip, const char* style) {
    auto* b = new StripButton(text);
    b->setToolTip(tip);
    b->setStyleSheet(QLatin1String(style));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A 2px-wide vertical rule. Its 8px top and bottom margins keep it shorter than the strip's
// height.
QFrame* strip_separator() {
    auto* line = new QFrame;
    line->setFixedWidth(2);
    line->setStyleSheet(QStringLiteral("background: #18AEEF; margin: 8px 0px;"));
    return line;
}

}  // namespace

// The order of the addWidget calls fixes the top-to-bottom order of the regions.
void MainWindow::_build_ui() {
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addWidget(_build_top_bar());
    root->addWidget(_build_search_strip());
    // Placeholder text. The loading code replaces it with the delivered list's name, or with the
    // temporary file's name.
    active_playlist_label = new QLabel(QStringLiteral("Lista ativa: nenhuma"));
    active_playlist_label->setStyleSheet(QStringLiteral("color: #8FD3FF; font-weight: bold;"));
    root->addWidget(active_playlist_label);

    // The panes cannot be collapsed to zero width. Stretch 0 on the navigation side sends any
    // extra width to the right pane, and setSizes gives the initial split; Qt rescales 235:1045
    // proportionally when the real width differs from 1280.
    main_splitter = new QSplitter(Qt::Horizontal);
    main_splitter->setChildrenCollapsible(false);
    main_splitter->addWidget(_build_navigation());
    main_splitter->addWidget(_build_right_pane());
    main_splitter->setStretchFactor(0, 0);
    main_splitter->setStretchFactor(1, 1);
    main_splitter->setSizes({235, 1045});
    // Stretch 1 lets the splitter take all vertical space the fixed-height strips above it leave
    // over.
    root->addWidget(main_splitter, 1);
    setCentralWidget(central);
    // QMainWindow::statusBar creates the bar when none exists. It must exist before
    // _setup_busy_indicator adds its permanent widget and before show_status writes to it.
    statusBar();
    _build_menus();
    _link_controls();
    _name_controls();
}

// Every pointer in the table must already be non-null, since setObjectName is called on each one;
// that is why _build_ui calls this after all the builders. Widgets left out of the table, such as
// btn_close and the nav buttons, keep the names their builders gave them.
void MainWindow::_name_controls() {
    // Stable names for tests and automation; the style sheet uses its own property.
    const std::pair<QWidget*, const char*> names[] = {
        {btn_open_file_top, "btn_open_file_top"}, {btn_config_top, "btn_config_top"},
        {saved_playlist_combo, "saved_playlist_combo"}, {btn_refresh_top, "btn_refresh_top"},
        {btn_movies_top, "btn_movies_top"}, {btn_series_top, "btn_series_top"},
        {btn_details_top, "btn_details_top"}, {language_combo, "language_combo"},
        {screen_mode_combo, "screen_mode_combo"}, {btn_fullscreen_top, "btn_fullscreen_top"},
        {search_input, "search_input"}, {active_playlist_label, "active_playlist_label"},
        {channel_list, "channel_list"}, {favorites_list, "favorites_list"},
        {list_title_label, "list_title_label"}, {btn_seek_back, "btn_seek_back"},
        {seek_slider, "seek_slider"}, {btn_seek_forward, "btn_seek_forward"},
        {seek_elapsed_label, "seek_elapsed_label"}, {seek_total_label, "seek_total_label"},
        {logo_label, "logo_label"}, {name_label, "name_label"}, {group_label, "group_label"},
        {btn_brand, "btn_brand"}, {btn_pip, "btn_pip"}, {btn_favorite, "btn_favorite"},
        {btn_play, "btn_play"}, {btn_pause, "btn_pause"}, {btn_stop, "btn_stop"}, {btn_rec, "btn_rec"},
        {btn_golive, "btn_golive"}, {btn_fullscreen, "btn_fullscreen"}, {btn_audio, "btn_audio"},
        {btn_image, "btn_image"}, {btn_mute, "btn_mute"}, {volume_slider, "volume_slider"},
        {volume_label, "volume_label"}, {main_media_stack, "main_media_stack"}, {video, "video"},
    };
    for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));
}

// Used for buttons added to the strip after construction. They get the playback-button look and
// then go through _insert_strip_button.
QPushButton* MainWindow::_make_strip_button(const QString& text, const QString& tooltip) {
    return strip_button(text, tooltip, kControlStyle);
}

void MainWindow::_insert_strip_button(QPushButton* button) {
    // Before the stretch that pushes the volume pill and the Close button to the right.
    int at = control_layout->count();
    // In the code shown, the strip's only spacer is the addStretch(1) from _build_control_strip.
    // If none is found, at stays equal to count and the button is appended at the end.
    for (int i = 0; i < control_layout->count(); ++i)
        if (control_layout->itemAt(i)->spacerItem()) {
            at = i;
            break;
        }
    control_layout->insertWidget(at, button);
    // The relayout waits one event-loop turn so it runs after the insertion has settled. The
    // _closing check keeps it from running while the window is shutting down.
    QTimer::singleShot(0, this, [this] {
        if (!_closing) apply_responsive_layout();
    });
}

QWidget* MainWindow::_build_top_bar() {
    toolbar_top_widget = new QWidget;
    toolbar_top_widget->setProperty("zelvoStyle", QStringLiteral("toolbarTopStrip"));
    toolbar_top_widget->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(toolbar_top_widget);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    // The label text is shown next to the icon, and the tooltip gives the longer meaning.
    btn_open_file_top = text_button(QStringLiteral("Abrir"), QStringLiteral("open.png"),
                                    QStringLiteral("Abrir vídeo, áudio ou playlist local"));
    btn_config_top = text_button(QStringLiteral("Config."), QStringLiteral("settings.png"), QStringLiteral("Configurações"));
    saved_lists_label = mini_label(QStringLiteral("LISTA"));
    saved_playlist_combo = new QComboBox;
    saved_playlist_combo->setProperty("zelvoStyle", QStringLiteral("toolbarCombo"));
    // A 260px minimum keeps list names readable. The combo also takes the row's stretch further
    // down.
    saved_playlist_combo->setMinimumWidth(260);
    btn_refresh_top = icon_button(QStringLiteral("refresh.png"), QStringLiteral("Atualizar lista ativa"), 21);
    btn_movies_top = text_button(QStringLiteral("Filmes"), QStringLiteral("movies.png"), QString());
    btn_series_top = text_button(QStringLiteral("Séries"), QStringLiteral("series.png"), QString());
    btn_details_top = icon_button(QStringLiteral("details.png"), QStringLiteral("Detalhes do conteúdo atual"), 21);
    language_combo = new QComboBox;
    language_combo->setProperty("zelvoStyle", QStringLiteral("toolbarCombo"));
    // The item data holds the language code that the signal handler passes to set_language. The
    // visible text is only the label.
    language_combo->addItem(QStringLiteral("Português"), QStringLiteral("pt"));
    language_combo->addItem(QStringLiteral("English"), QStringLiteral("en"));
    language_combo->setFixedWidth(104);
    language_combo->setToolTip(QStringLiteral("Idioma / Language"));
    // Any stored language other than "en" selects Portuguese. The combo's signal is connected only
    // further down, so this initial selection does not call set_language.
    language_combo->setCurrentIndex(language == QLatin1String("en") ? 1 : 0);
    screen_mode_label = mini_label(QStringLiteral("FORMATO"));
    screen_mode_combo = new QComboBox;
    screen_mode_combo->setProperty("zelvoStyle", QStringLiteral("toolbarCombo"));
    screen_mode_combo->setMinimumWidth(138);
    screen_mode_combo->setToolTip(QStringLiteral("Formato/tamanho de exibição do vídeo"));
    btn_fullscreen_top = icon_button(QStringLiteral("fullscreen.png"), QStringLiteral("Tela inteira"), 22);
    // The combo is filled before its currentIndexChanged connection further down, so filling it
    // does not trigger set_video_display_mode.
    _populate_screen_mode_combo();

    row->addWidget(btn_open_file_top);
    row->addWidget(btn_config_top);
    row->addWidget(saved_lists_label);
    // Stretch 1 makes the saved-list combo absorb any spare width. The other widgets keep their
    // size hints.
    row->addWidget(saved_playlist_combo, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{btn_refresh_top, btn_movies_top, btn_series_top, btn_details_top,
                                                      language_combo, screen_mode_label, screen_mode_combo,
                                                      btn_fullscreen_top})
        row->addWidget(w);

    connect(btn_refresh_top, &QPushButton::clicked, this, &MainWindow::refresh_active_playlist);
    connect(language_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { set_language(language_combo->itemData(index).toString()); });
    // The index is -1 when the combo is cleared. The guard stops an empty item's data from being
    // passed as a display mode.
    connect(screen_mode_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) set_video_display_mode(screen_mode_combo->itemData(index).toString());
    });
    return toolbar_top_widget;
}

QWidget* MainWindow::_build_search_strip() {
    toolbar_search_widget = new QWidget;
    toolbar_search_widget->setProperty("zelvoStyle", QStringLiteral("toolbarTopStrip"));
    toolbar_search_widget->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(toolbar_search_widget);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(4);
    search_input = new QLineEdit;
    search_input->setPlaceholderText(QStringLiteral("Pesquisar canal..."));
    row->addWidget(search_input);
    // Debounce: each textChanged restarts the 180 ms single-shot timer, so apply_filters runs once
    // per pause in typing. Keystrokes at 0, 100 and 200 ms give a single filter pass at 380 ms.
    search_timer = new QTimer(this);
    search_timer->setSingleShot(true);
    search_timer->setInterval(180);
    connect(search_timer, &QTimer::timeout, this, &MainWindow::apply_filters);
    // qOverload<> picks the argument-free start(). The QString that textChanged carries is
    // dropped, and the handler reads the text itself.
    connect(search_input, &QLineEdit::textChanged, search_timer, qOverload<>(&QTimer::start));
    return toolbar_search_widget;
}

QWidget* MainWindow::_build_navigation() {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* nav = new QHBoxLayout;
    // Both nav buttons are checkable, with Canais checked at start. They are not placed in a
    // button group here, so the toggled handlers below decide which page is shown.
    btn_nav_channels = new QPushButton(QStringLiteral("☰ Canais"));
    btn_nav_channels->setObjectName(QStringLiteral("navButton"));
    btn_nav_channels->setCheckable(true);
    btn_nav_channels->setChecked(true);
    btn_nav_favorites = new QPushButton(QStringLiteral("★ Favoritos"));
    btn_nav_favorites->setObjectName(QStringLiteral("favoriteNavButton"));
    btn_nav_favorites->setCheckable(true);
    nav->addWidget(btn_nav_channels);
    nav->addWidget(btn_nav_favorites);
    column->addLayout(nav);

    auto* header = new QHBoxLayout;
    list_title_label = new QLabel(QStringLiteral("GRUPOS"));
    list_title_label->setWordWrap(true);
    list_title_label->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #8FD3FF;"));
    btn_back_groups = new QPushButton(QStringLiteral("← Grupos"));
    btn_back_groups->setObjectName(QStringLiteral("backGroupsButton"));
    btn_back_groups->hide();
    header->addWidget(list_title_label, 1);
    header->addWidget(btn_back_groups);
    column->addLayout(header);

    // Page order in list_stack is groups (0), channels (1) and favorites (2), as added at the end
    // of this method.
    list_stack = new QStackedWidget;
    groups_list = new QListWidget;
    groups_list->setObjectName(QStringLiteral("groupsList"));
    channel_view = new ChannelListView;
    // channel_list is the same object as channel_view, so code that uses the generic channel_list
    // reaches the custom view.
    channel_list = channel_view;
    // The lambdas keep raw pointers from favorites_store_ and host_. Both must be created before
    // _build_ui runs and must outlive the view's model.
    channel_view->model_()->set_favorite_provider(
        [store = favorites_store_.get()](std::string_view url) { return store->contains(url); });
    channel_view->model_()->set_badge_provider([host = host_.get()](const Channel& c) { return host->badge_for(c); });
    favorites_list = new QListWidget;
    // Long group and favorite names wrap inside the column instead of being cut off or scrolling
    // sideways.
    for (QListWidget* list : {groups_list, favorites_list}) {
        list->setWordWrap(true);
        list->setTextElideMode(Qt::ElideNone);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    groups_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // toggled, not clicked: a screen reader's toggle action switches the page too. A click on the
    // page already shown unchecks its button, which shows that page again.
    connect(btn_nav_channels, &QPushButton::toggled, this, [this](bool on) {
        // Example: with Canais checked and Favoritos unchecked, a click on Canais emits
        // toggled(false). Favoritos is not checked, so show_groups_view runs and the groups page
        // stays visible.
        if (on || !btn_nav_favorites->isChecked()) show_groups_view();
    });
    connect(btn_nav_favorites, &QPushButton::toggled, this, [this](bool on) {
        if (on || !btn_nav_channels->isChecked()) show_favorites_view();
    });
    connect(btn_back_groups, &QPushButton::clicked, this, &MainWindow::show_groups_view);
    connect(groups_list, &QListWidget::itemClicked, this, &MainWindow::_open_group_item);
    // itemActivated also routes keyboard activation, such as Enter on a group, to the same slot as
    // a click.
    connect(groups_list, &QListWidget::itemActivated, this, &MainWindow::_open_group_item);
    // A single click and a double click take two separate playback paths.
    connect(channel_view, &ChannelListView::rowClicked, this, [this] { play_selected_single_click(); });
    connect(channel_view, &ChannelListView::rowDoubleClicked, this, [this] { play_selected(); });
    connect(favorites_list, &QListWidget::itemClicked, this, [this] { play_selected_single_click(); });
    connect(favorites_list, &QListWidget::itemDoubleClicked, this, [this] { play_selected(); });
    list_stack->addWidget(groups_list);
    list_stack->addWidget(channel_list);
    list_stack->addWidget(favorites_list);
    column->addWidget(list_stack, 1);
    return pane;
}

QWidget* MainWindow::_build_right_pane() {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(4);
    // The video page is index 0 and the audio visualizer index 1. The video page is shown first.
    main_media_stack = new QStackedWidget;
    video = new VideoFrame;
    audio_visualizer = new AudioVisualizerWidget;
    main_media_stack->addWidget(video);
    main_media_stack->addWidget(audio_visualizer);
    main_media_stack->setCurrentWidget(video);
    // Double-clicking the video surface toggles fullscreen, the same action as the strip button.
    connect(video, &VideoFrame::doubleClicked, this, &MainWindow::toggle_fullscreen);
    column->addWidget(main_media_stack, 1);
    column->addWidget(_build_seek_bar());
    column->addWidget(_build_info_row());
    column->addWidget(_build_control_strip());
    return pane;
}

QFrame* MainWindow::_build_seek_bar() {
    seek_widget = new QFrame;
    seek_widget->setObjectName(QStringLiteral("mainSeekFrame"));
    seek_widget->setStyleSheet(QStringLiteral(
        "QFrame#mainSeekFrame { background: #0D1923; border: 1px solid #31556C; border-radius: 8px; }"));
    // The height cap stops the seek row from growing when the splitter pane is tall.
    seek_widget->setMaximumHeight(38);
    auto* row = new QHBoxLayout(seek_widget);
    row->setContentsMargins(8, 2, 8, 2);
    btn_seek_back = new QPushButton(QStringLiteral("↶ 10s"));
    btn_seek_back->setToolTip(QStringLiteral("Voltar 10 segundos"));
    seek_elapsed_label = new QLabel(QStringLiteral("00:00"));
    // The minimum widths reserve room for the time text, so the slider does not shift as the
    // labels change.
    seek_elapsed_label->setMinimumWidth(48);
    seek_elapsed_label->setStyleSheet(QStringLiteral("color: #DDF7FF; font-weight: bold; font-size: 11px;"));
    seek_slider = new QSlider(Qt::Horizontal);
    seek_slider->setSingleStep(1);
    // Steps are in slider units. The range is not set here, so the code that enables the slider
    // sets what one unit means.
    seek_slider->setPageStep(30);
    seek_slider->setToolTip(QStringLiteral("Arraste para avançar ou voltar quando o vídeo permitir seek"));
    seek_total_label = new QLabel(QStringLiteral("00:00"));
    seek_total_label->setMinimumWidth(58);
    seek_total_label->setStyleSheet(QStringLiteral("color: #9FC9DD;"));
    btn_seek_forward = new QPushButton(QStringLiteral("10s ↷"));
    btn_seek_forward->setToolTip(QStringLiteral("Avançar 10 segundos"));
    // All three seek controls start disabled. Only the two time labels are active until playback
    // code enables seeking.
    for (QWidget* w : std::initializer_list<QWidget*>{btn_seek_back, seek_slider, btn_seek_forward}) w->setEnabled(false);
    row->addWidget(btn_seek_back);
    row->addWidget(seek_elapsed_label);
    row->addWidget(seek_slider, 1);
    row->addWidget(seek_total_label);
    row->addWidget(btn_seek_forward);
    return seek_widget;
}

QWidget* MainWindow::_build_info_row() {
    info_widget = new QWidget;
    // Caps the row's height so the media stack keeps most of the vertical space.
    info_widget->setMaximumHeight(122);
    auto* row = new QHBoxLayout(info_widget);
    row->setContentsMargins(0, 0, 0, 0);
    preview_card = new QFrame;
    preview_card->setObjectName(QStringLiteral("mainPreviewCard"));
    // A fixed 176x98 card. logo_label starts with placeholder text inside it.
    preview_card->setFixedSize(176, 98);
    preview_card->setStyleSheet(QStringLiteral(
        "QFrame#mainPreviewCard { background: #07111A; border: 2px solid #3A7595; border-radius: 13px; }"));
    auto* card = new QVBoxLayout(preview_card);
    logo_label = new QLabel(QStringLiteral("TELA PRINCIPAL"));
    logo_label->setAlignment(Qt::AlignCenter);
    card->addWidget(logo_label);
    row->addWidget(preview_card);

    auto* texts = new QVBoxLayout;
    name_label = new QLabel(QStringLiteral("Nenhum canal selecionado"));
    name_label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: white;"));
    group_label = new QLabel(QStringLiteral("Grupo: -"));
    group_label->setStyleSheet(QStringLiteral("color: #AFC5D8; font-size: 12px;"));
    texts->addWidget(name_label);
    texts->addWidget(group_label);
    row->addLayout(texts);
    // The 28px gap separates the texts from the brand block. The final stretch keeps everything
    // packed to the left.
    row->addSpacing(28);

    auto* brand = new QWidget;
    // The transparent 300x116 holder sets the space the brand button occupies in the row.
    brand->setFixedSize(300, 116);
    brand->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* brand_layout = new QHBoxLayout(brand);
    brand_layout->setContentsMargins(0, 0, 0, 0);
    btn_brand = new QPushButton(QIcon(app_paths::asset(QStringLiteral("zelvo_brand_full_visible.png"))), QString());
    btn_brand->setFlat(true);
    btn_brand->setFixedSize(198, 88);
    btn_brand->setIconSize(QSize(158, 158));
    btn_brand->setToolTip(QStringLiteral("About / Sobre o ZELVO Stream Player"));
    // The rule covers the hover and pressed states too, so the flat brand button never shows a
    // background or border.
    btn_brand->setStyleSheet(QStringLiteral(
        "QPushButton, QPushButton:hover, QPushButton:pressed { background: transparent; border: none; }"));
    brand_layout->addWidget(btn_brand);
    row->addWidget(brand);
    row->addStretch(1);
    return info_widget;
}

// Groups, from left to right: PiP/Favorites, playback, fullscreen, audio/image, then a stretch,
// the volume pill and Close. _insert_strip_button relies on that stretch to place buttons added
// later.
QFrame* MainWindow::_build_control_strip() {
    control_widget = new QFrame;
    control_widget->setObjectName(QStringLiteral("premiumControlStrip"));
    control_widget->setStyleSheet(QStringLiteral(
        "QFrame#premiumControlStrip { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #06131D,"
        " stop:0.35 #0A2131, stop:0.65 #0C2638, stop:1 #06131D); border: 1px solid #1E9DDA; border-radius: 18px; }"));
    control_widget->setMaximumHeight(58);
    control_layout = new QHBoxLayout(control_widget);
    control_layout->setContentsMargins(8, 6, 8, 6);
    control_layout->setSpacing(7);

    btn_pip = strip_button(QStringLiteral("▣ PiP"), QStringLiteral("Abrir canal selecionado no Picture-in-Picture (PiP)"), kUtilityStyle);
    btn_favorite = strip_button(QStringLiteral("★ Favoritos"),
                                QStringLiteral("Adicionar ou remover o canal selecionado dos Favoritos"), kUtilityStyle);
    btn_play = strip_button(QStringLiteral("▶ Reproduzir"), QStringLiteral("Reproduzir ou continuar o conteúdo da tela principal"), kPlayStyle);
    btn_pause = strip_button(QStringLiteral("⏸ Pausar"), QStringLiteral("Pausar vídeo/música do player principal"), kControlStyle);
    // Pause starts disabled, and the :disabled rule in kControlStyle dims it.
    btn_pause->setEnabled(false);
    btn_stop = strip_button(QStringLiteral("■ Parar"), QStringLiteral("Parar o conteúdo da tela principal"), kControlStyle);
    btn_rec = strip_button(QStringLiteral("● REC"), QStringLiteral("Gravar o canal atual (R)"), kRecStyle);
    // _name_controls later assigns the same name again.
    btn_rec->setObjectName(QStringLiteral("btn_rec"));
    btn_golive = strip_button(QStringLiteral("⏭ Ao vivo"), QStringLiteral("Voltar para o ao vivo"), kGoLiveStyle);
    // Go-live starts hidden. A hidden widget takes no space in the layout until it is shown.
    btn_golive->hide();
    btn_fullscreen = strip_button(QStringLiteral("⛶ Tela inteira"), QStringLiteral("Alternar tela inteira"), kControlStyle);
    btn_audio = strip_button(QStringLiteral("🔊 Áudio"),
                             QStringLiteral("Equalizador, Spatial & Surround e saída de áudio — player principal"), kControlStyle);
    btn_image = strip_button(QStringLiteral("▣ Imagem"), QStringLiteral("Ajustes de imagem — somente player principal"), kControlStyle);
    // Close is built directly rather than through strip_button. It gets no inline style sheet, no
    // tooltip and no hand cursor, and is identified by its object name.
    btn_close = new StripButton(QStringLiteral("✕ Fechar app"));
    btn_close->setObjectName(QStringLiteral("closeButton"));

    control_layout->addWidget(btn_pip);
    control_layout->addWidget(btn_favorite);
    control_layout->addWidget(strip_separator());
    for (QWidget* w : std::initializer_list<QWidget*>{btn_play, btn_pause, btn_stop, btn_rec, btn_golive})
        control_layout->addWidget(w);
    control_layout->addWidget(strip_separator());
    control_layout->addWidget(btn_fullscreen);
    control_layout->addWidget(strip_separator());
    control_layout->addWidget(btn_audio);
    control_layout->addWidget(btn_image);
    // This stretch is the spacer item that _insert_strip_button searches for.
    control_layout->addStretch(1);
    control_layout->addWidget(_build_volume_pill());
    control_layout->addWidget(btn_close);

    connect(btn_close, &QPushButton::clicked, this, &MainWindow::request_app_close);
    return control_widget;
}

QFrame* MainWindow::_build_volume_pill() {
    // The pill's sheet also styles the volume slider inside it: a 4px groove, a filled part and a
    // 12px round handle.
    volume_widget = new QFrame;
    volume_widget->setObjectName(QStringLiteral("volumeFrame"));
    volume_widget->setStyleSheet(QStringLiteral(
        "QFrame#volumeFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0D1A24, stop:1 #122534);"
        " border: 1px solid #2A5369; border-radius: 12px; }"
        "QSlider::groove:horizontal { height: 4px; background: #223949; border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: #23B8FF; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: #7EE4FF; width: 12px; height: 12px; margin: -4px 0;"
        " border-radius: 6px; }"));
    volume_widget->setMinimumWidth(210);
    volume_widget->setMaximumSize(250, 28);
    auto* row = new QHBoxLayout(volume_widget);
    row->setContentsMargins(4, 0, 6, 0);
    btn_mute = new QPushButton;
    btn_mute->setFlat(true);
    btn_mute->setFixedSize(30, 24);
    btn_mute->setIconSize(QSize(18, 18));
    btn_mute->setToolTip(QStringLiteral("Ativar / desativar som da tela principal"));
    // The icon is chosen from the state at build time. Muted or volume 0 gives the muted icon, 1
    // to 45 the low icon, and above 45 the high icon, so 45 shows low and 46 shows high.
    const char* icon = main_muted || main_volume == 0 ? "volume_muted.svg"
                       : main_volume <= 45            ? "volume_low.svg"
                                                      : "volume_high.svg";
    btn_mute->setIcon(QIcon(app_paths::asset(QLatin1String(icon))));
    volume_slider = new QSlider(Qt::Horizontal);
    // With range 0 to 100, setValue clamps an out-of-range main_volume to that range.
    volume_slider->setRange(0, 100);
    volume_slider->setValue(main_volume);
    volume_slider->setMinimumWidth(95);
    volume_slider->setMaximumWidth(150);
    // Shows the raw volume with a percent sign, for example "70%". The 34px minimum width holds
    // "100%".
    volume_label = new QLabel(QStringLiteral("%1%").arg(main_volume));
    volume_label->setMinimumWidth(34);
    row->addWidget(btn_mute);
    row->addWidget(volume_slider, 1);
    row->addWidget(volume_label);
    return volume_widget;
}

}  // namespace zelvo

/*
 * Gives features a controlled view of the main window. WindowTranslator forwards language and text
 * lookups to it, and WindowHost implements the playback, channel-list, chrome and job interfaces
 * by reading and changing the window's members. Features register callbacks such as media options,
 * play guards, row badges, row and group filters and a media reader; these are stored in lists and
 * consulted whenever the window asks. Options, the reader and badges run with their exceptions
 * caught, so one failing feature doesn't stop the rest. Actions start disabled and are switched on
 * when a handler is bound, once per id, and background jobs stay current only while their per-kind
 * token is the latest.
 */
#include "ui/main_window/window_host.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_log.h"
#include "core/settings_store.h"
#include "media/player.h"
#include "ui/channel_view.h"
#include "ui/loading_overlay.h"
#include "ui/main_window/main_window.h"
#include "ui/video_frame.h"
#include "ui/app_paths.h"
#include "ui/ui_text.h"

namespace zelvo {

// ---- translator ----

WindowTranslator::WindowTranslator(MainWindow& window) : w_(window) {}

QString WindowTranslator::language() const { return w_.language; }

QString WindowTranslator::text(const QString& portuguese) const { return translate_ui_text(portuguese, w_.language); }

void WindowTranslator::translate_tree(QWidget* root) { w_._translate_widget_tree(root); }

// ---- host ----

WindowHost::WindowHost(MainWindow& window, WindowTranslator& translator)
    : w_(window), host_{events_, *this, *this, *this, translator, *this, clock_} {}

WindowHost::~WindowHost() = default;

// The action is a child of the window, starts disabled and is recorded as unbound until
// bind_action enables it. Declaring an id again replaces its map entry and marks it unbound, while
// the earlier QAction stays a child of the window.
QAction* WindowHost::declare_action(const QString& id, const QString& text) {
    auto* action = new QAction(text, &w_);
    action->setObjectName(QStringLiteral("action_") + id);
    action->setEnabled(false);
    actions_.insert(id, action);
    bound_.insert(id, false);
    return action;
}

// Declares and binds in one step, so the action comes back already enabled; the bind cannot be
// refused because the id was just marked unbound.
QAction* WindowHost::own_action(const QString& id, const QString& text, std::function<void()> handler) {
    auto* action = declare_action(id, text);
    bind_action(id, std::move(handler));
    return action;
}

// Does nothing when the button or the id's action is missing. The click connection lives on the
// action and the enabled-state connection lives on the button, so each goes away with its context
// object. A click on a disabled action is ignored.
void WindowHost::link_button(QPushButton* button, const QString& id) {
    QAction* act = action(id);
    if (!button || !act) return;
    button->setEnabled(act->isEnabled());
    QObject::connect(button, &QPushButton::clicked, act, [act] {
        if (act->isEnabled()) act->trigger();
    });
    QObject::connect(act, &QAction::changed, button, [button, act] { button->setEnabled(act->isEnabled()); });
}

// Every registered guard must agree; with no guards, every play is allowed.
bool WindowHost::guards_allow(const Channel& channel, host::PlayOrigin origin) const {
    return std::all_of(guards_.begin(), guards_.end(), [&](const PlayGuard& g) { return g(channel, origin); });
}

// Options are concatenated in registration order. A contribution that throws adds nothing, and the
// ones after it still run.
std::vector<std::string> WindowHost::contributed_options(const Channel& channel) const {
    std::vector<std::string> all;
    for (const auto& contribution : media_options_) {
        try {
            auto more = contribution(channel);
            all.insert(all.end(), more.begin(), more.end());
        } catch (...) {
            swallowed("opcoes de midia de um recurso");
        }
    }
    return all;
}

// Null both when no reader was set and when the reader throws.
std::shared_ptr<ByteSource> WindowHost::media_reader_for(const Channel& channel) const {
    if (!media_reader_) return nullptr;
    try {
        return media_reader_(channel);
    } catch (...) {
        swallowed("leitor de midia de um recurso");
        return nullptr;
    }
}

// Badge texts are joined in registration order with nothing between them. A badge that throws is
// left out, and the rest still contribute.
QString WindowHost::badge_for(const Channel& channel) const {
    QString text;
    for (const auto& badge : badges_) {
        try {
            text += badge(channel);
        } catch (...) {
            swallowed("marca de canal");
        }
    }
    return text;
}

// A channel stays only if every row filter keeps it, so with no filters every row stays;
// keeps_group does the same for group keys.
bool WindowHost::keeps(const Channel& channel) const {
    return std::all_of(filters_.begin(), filters_.end(), [&](const RowFilter& f) { return f(channel); });
}

bool WindowHost::keeps_group(std::string_view group_key) const {
    return std::all_of(group_filters_.begin(), group_filters_.end(), [&](const GroupFilter& f) { return f(group_key); });
}

// ---- PlaybackHost ----

bool WindowHost::play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) {
    return w_._play(channel, origin);
}

void WindowHost::stop() { w_.stop(); }

// Clears only what the window treats as the current channel and URL; it does not call stop on the
// window.
void WindowHost::forget_current() {
    w_.current_channel.reset();
    w_.current_url.clear();
}

void WindowHost::set_paused(bool paused) {
    if (!w_.player_) return;
    // pause_main() and play_main() tell the features themselves.
    if (paused) {
        w_.pause_main();
    } else if (w_.player_->state() == media::PlayerState::Paused) {
        w_.player_->set_pause(false);
        w_._update_pause_button(false, true);
        emit events_.pause_changed(false);
    }
}

int WindowHost::volume() const { return w_.main_volume; }

bool WindowHost::muted() const { return w_.main_muted; }

QString WindowHost::display_mode() const {
    return w_.video_display_mode.isEmpty() ? QStringLiteral("auto") : w_.video_display_mode;
}

// Sets the slider rather than the player, after clamping to 0–100: 150 becomes 100, and -5 becomes
// 0.
void WindowHost::set_volume(int volume) { w_.volume_slider->setValue(std::clamp(volume, 0, 100)); }

std::shared_ptr<const Channel> WindowHost::current_channel() const { return w_.current_channel; }

media::Player* WindowHost::main_player() { return w_.player_.get(); }

QWidget* WindowHost::video_surface() { return w_.video; }

void WindowHost::add_media_options(MediaOptions contribution) { media_options_.push_back(std::move(contribution)); }

void WindowHost::add_play_guard(PlayGuard guard) { guards_.push_back(std::move(guard)); }

// ---- ChannelSource ----

host::ChannelSource::ChannelList WindowHost::channels() const { return w_.channels; }

const GroupCounts& WindowHost::group_counts() const { return w_.group_counts; }

// Null while the groups view or the favorites view is up; otherwise a copy of the window's
// filtered channel indexes.
std::optional<std::vector<std::size_t>> WindowHost::visible_rows() const {
    if (w_.groups_view || w_.favorites_view) return std::nullopt;
    return w_.filtered;
}

std::shared_ptr<const Channel> WindowHost::selected_channel() const { return w_._selected_channel(); }

// In the favorites view, the rows are rebuilt from each list item's UserRole value, read as a
// channel index. In any other view, including the groups view, the filtered indexes are returned.
std::vector<std::size_t> WindowHost::current_list_rows() const {
    if (!w_.favorites_view) return w_.filtered;
    std::vector<std::size_t> rows;
    rows.reserve(static_cast<std::size_t>(w_.favorites_list->count()));
    for (int i = 0; i < w_.favorites_list->count(); ++i)
        rows.push_back(static_cast<std::size_t>(w_.favorites_list->item(i)->data(Qt::UserRole).toULongLong()));
    return rows;
}

int WindowHost::current_list_selection() const {
    if (w_.favorites_view) return w_.favorites_list->currentRow();
    return w_.channel_view ? w_.channel_view->currentRow() : -1;
}

// The position is cast to int, so the caller must pass a row that fits. Only the favorites list is
// scrolled to the new row here.
void WindowHost::select_in_current_list(std::size_t position) {
    const int row = static_cast<int>(position);
    if (w_.favorites_view) {
        w_.favorites_list->setCurrentRow(row);
        if (auto* item = w_.favorites_list->item(row)) w_.favorites_list->scrollToItem(item);
    } else if (w_.channel_view) {
        w_.channel_view->setCurrentRow(row);
    }
}

// Dereferences the window's store without a check, so the store must exist before any feature
// asks. The same holds for pip_favorites, playlists and settings.
FavoritesStore& WindowHost::favorites() { return *w_.favorites_store_; }

FavoritesStore& WindowHost::pip_favorites() { return *w_.pip_favorites_store_; }

host::ChannelSource::ChannelList WindowHost::pip_channels() const { return w_.pip_channels; }

void WindowHost::load_pip_list() { w_._load_pip_playlist_async(); }

bool WindowHost::loading_shown() const { return w_.loading_overlay && w_.loading_overlay->isVisible(); }

PlaylistStore& WindowHost::playlists() { return *w_.playlist_store_; }

SettingsStore& WindowHost::settings() { return *w_.settings_; }

void WindowHost::add_row_badge(RowBadge badge) { badges_.push_back(std::move(badge)); }

void WindowHost::add_row_filter(RowFilter filter) { filters_.push_back(std::move(filter)); }

logos::Origin WindowHost::logo_origin() const { return logo_origin_of(w_); }

void WindowHost::refresh_rows() {
    // Before the first list there are no rows; filtering then would fill the pages with nothing.
    if (w_._closing || !w_.channels) return;
    // Filters can add or drop rows after a change, so with any row or group filter the favorites
    // count and the whole filtering run again. Without filters, repainting the existing rows is
    // enough.
    if (has_row_filters() || !group_filters_.empty()) {
        w_._update_favorites_count_only();
        w_.apply_filters();
        return;
    }
    if (w_.channel_view) w_.channel_view->model_()->refresh_all();
}

void WindowHost::refill_lists() {
    // Before the first list arrives there is nothing to arrange: the pages fill when it does.
    if (w_._closing || !w_.channels) return;
    w_._populate_main_groups();
    w_.refresh_favorites_list();
}

std::uint64_t WindowHost::main_list_token() const { return w_.job_tokens.main_list; }

// The caller must pass the token it read from main_list_token before building the list. Example: a
// feature reads 7; if nothing has bumped it, the list is taken and the token becomes 8, so any
// other holder of 7 now fails this same check. Afterwards the group is reset to all groups, and
// list_delivered carries an empty string.
bool WindowHost::show_unsaved_list(ChannelList list, std::uint64_t token) {
    if (w_._closing || !list || token != w_.job_tokens.main_list) return false;
    ++w_.job_tokens.main_list;  // a load still under way loses to this list
    w_.loading_playlist_id_.clear();
    w_.channels = std::move(list);
    w_.group_counts = build_group_counts(*w_.channels);
    w_.group_index.clear();
    w_.channel_by_url.clear();
    for (std::size_t i = 0; i < w_.channels->size(); ++i) {
        const auto url = (*w_.channels)[i].url();
        if (!url.empty()) w_.channel_by_url[std::string(url)] = i;  // the later record wins
    }
    w_.active_group = QStringLiteral("Todos os grupos");
    w_._list_is_local_file = false;
    w_.show_groups_view();
    w_._update_favorites_count_only();
    emit events_.list_delivered(QString());
    return true;
}

// ---- WindowChrome ----

QWidget* WindowHost::dialog_parent() { return &w_; }

// Null for an unknown id, and also once the QAction has been destroyed, since the map holds it
// through a QPointer.
QAction* WindowHost::action(const QString& id) {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->data();
}

// Each id takes one handler: a second bind, or a bind for an undeclared id, returns false and
// changes nothing. Exceptions from the handler are logged with the action id instead of leaving
// the slot.
bool WindowHost::bind_action(const QString& id, std::function<void()> handler) {
    QAction* act = action(id);
    if (!act || bound_.value(id)) return false;
    bound_[id] = true;
    QObject::connect(act, &QAction::triggered, act, [handler = std::move(handler), id] {
        try {
            handler();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha na acao " + id.toStdString(), std::current_exception());
        }
    });
    act->setEnabled(true);
    return true;
}

// The four standard menus come from the window. The two feature menus are created on first request
// and appended to the end of the menu bar with a translated title. Any other value gives null.
QMenu* WindowHost::_menu(host::Menu menu) {
    switch (menu) {
    case host::Menu::File: return w_.menu_file;
    case host::Menu::Settings: return w_.menu_settings;
    case host::Menu::View: return w_.menu_view;
    case host::Menu::About: return w_.menu_about;
    case host::Menu::R32:
        if (!w_.menu_r32) {
            w_.menu_r32 = w_.menuBar()->addMenu(w_._t(QStringLiteral("Recursos R32")));
            w_.menu_r32->setObjectName(QStringLiteral("menu_r32"));
        }
        return w_.menu_r32;
    case host::Menu::R33:
        if (!w_.menu_r33) {
            w_.menu_r33 = w_.menuBar()->addMenu(w_._t(QStringLiteral("Recursos R33")));
            w_.menu_r33->setObjectName(QStringLiteral("menu_r33"));
        }
        return w_.menu_r33;
    }
    return nullptr;
}

void WindowHost::add_menu_separator(host::Menu menu) {
    if (QMenu* target = _menu(menu)) target->addSeparator();
}

// Returns null when the menu is unavailable. The text is translated here, and the action is not
// entered into the id map, so action() and bind_action never see it.
QAction* WindowHost::add_menu_action(host::Menu menu, const QString& text, std::function<void()> handler) {
    QMenu* target = _menu(menu);
    if (!target) return nullptr;
    auto* act = target->addAction(w_._t(text));
    QObject::connect(act, &QAction::triggered, act, [handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha em entrada de menu", std::current_exception());
        }
    });
    return act;
}

QPushButton* WindowHost::add_strip_button(const QString& text, const QString& tooltip, std::function<void()> handler) {
    auto* button = w_._make_strip_button(text, tooltip);
    QObject::connect(button, &QPushButton::clicked, button, [handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha em botao de recurso", std::current_exception());
        }
    });
    w_._insert_strip_button(button);
    return button;
}

// Adds a Settings menu entry named after the title with an ellipsis. Each time it is chosen, the
// factory runs again to build the section inside a fresh modal dialog; a null section leaves a
// dialog with only the Close button.
void WindowHost::add_settings_section(const QString& title, std::function<QWidget*(QWidget*)> factory) {
    add_menu_action(host::Menu::Settings, title + QStringLiteral("..."), [this, title, factory] {
        QDialog dialog(&w_);
        dialog.setWindowTitle(w_._t(title));
        auto* column = new QVBoxLayout(&dialog);
        if (QWidget* section = factory(&dialog)) column->addWidget(section);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        column->addWidget(buttons);
        w_._translate_widget_tree(&dialog);
        dialog.exec();
    });
}

// Allows one action per key. A key whose stored action still exists is refused with a warning,
// while a key whose action was destroyed can be taken again. An empty key or a null action returns
// false.
bool WindowHost::bind_shortcut(const QKeySequence& key, QAction* act) {
    if (!act || key.isEmpty()) return false;
    auto it = shortcuts_.find(key);
    if (it != shortcuts_.end() && it->second) {
        app_log::warning("Tecla ja associada: " + key.toString().toStdString());
        return false;
    }
    shortcuts_[key] = act;
    act->setShortcut(key);
    act->setShortcutContext(Qt::WindowShortcut);
    // Also on the window itself, so the key works while the menu bar is hidden.
    w_.addAction(act);
    return true;
}

void WindowHost::show_status(const QString& text, int timeout_ms) { w_.show_status(w_._t(text), timeout_ms); }

// The icon is looked up under the topbar assets; a missing file gives an empty icon, and the
// button has no text. The tooltip is set as given, while the accessible name is translated. A null
// handler is allowed, and each new button rebuilds the whole row.
QPushButton* WindowHost::add_toolbar_button(host::ToolbarSlot slot, const QString& object_name, const QString& icon,
                                            const QString& tooltip, std::function<void()> handler) {
    const QString file = app_paths::asset(QStringLiteral("topbar/") + icon);
    auto* button = new QPushButton(QFileInfo::exists(file) ? QIcon(file) : QIcon(), QString());
    button->setObjectName(object_name);
    button->setProperty("zelvoStyle", QStringLiteral("toolbarPremiumIconButton"));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAccessibleName(w_._t(tooltip));
    QObject::connect(button, &QPushButton::clicked, button, [handler = std::move(handler), object_name] {
        try {
            if (handler) handler();
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha no botao " + object_name.toStdString(),
                                   std::current_exception());
        }
    });
    (slot == host::ToolbarSlot::BeforeFilms ? toolbar_before_films_ : toolbar_after_series_).push_back(button);
    _arrange_toolbar();
    return button;
}

// Every call empties the row and lays it out again in a fixed order. First come open file and
// settings. Next come the before-films buttons, films, series, the after-series buttons and
// details. Then the saved-list label, the combo with stretch 1 and refresh, and last language,
// screen mode and fullscreen. Destroyed feature buttons are skipped.
void WindowHost::_arrange_toolbar() {
    auto* row = qobject_cast<QHBoxLayout*>(w_.toolbar_top_widget ? w_.toolbar_top_widget->layout() : nullptr);
    if (!row) return;
    // Widgets are taken out, never destroyed; the old separators go.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget->objectName() == QLatin1String("toolbarSeparator"))
            widget->deleteLater();
        delete item;
    }
    auto separator = [&] {
        auto* line = new QFrame;
        line->setObjectName(QStringLiteral("toolbarSeparator"));
        line->setFixedSize(1, 24);
        line->setStyleSheet(QStringLiteral("background: #2B5670;"));
        row->addWidget(line);
    };
    auto add_all = [&](const std::vector<QPointer<QPushButton>>& buttons) {
        for (const auto& b : buttons)
            if (b) row->addWidget(b);
    };
    row->addWidget(w_.btn_open_file_top);
    row->addWidget(w_.btn_config_top);
    separator();
    add_all(toolbar_before_films_);
    row->addWidget(w_.btn_movies_top);
    row->addWidget(w_.btn_series_top);
    add_all(toolbar_after_series_);
    row->addWidget(w_.btn_details_top);
    separator();
    row->addWidget(w_.saved_lists_label);
    row->addWidget(w_.saved_playlist_combo, 1);
    row->addWidget(w_.btn_refresh_top);
    separator();
    for (QWidget* widget : std::initializer_list<QWidget*>{w_.language_combo, w_.screen_mode_label,
                                                           w_.screen_mode_combo, w_.btn_fullscreen_top})
        row->addWidget(widget);
}

// Looks one level down in the info panel's layout for the box holding the group label and inserts
// the widget right after it. Returns false when any piece is missing or no such column is found.
bool WindowHost::add_info_item(QWidget* widget) {
    if (!widget || !w_.info_widget || !w_.info_widget->layout() || !w_.group_label) return false;
    QLayout* top = w_.info_widget->layout();
    for (int i = 0; i < top->count(); ++i) {
        auto* column = qobject_cast<QBoxLayout*>(top->itemAt(i)->layout());
        if (!column) continue;
        const int at = column->indexOf(w_.group_label);
        if (at < 0) continue;
        column->insertWidget(at + 1, widget);
        return true;
    }
    return false;
}

namespace {

// The box layout (under `layout`) that holds `widget` directly.
QBoxLayout* box_holding(QLayout* layout, QWidget* widget) {
    if (!layout) return nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(widget) >= 0) return box;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* found = box_holding(layout->itemAt(i)->layout(), widget)) return found;
    return nullptr;
}

}  // namespace

// The widget goes immediately before the volume control, in whichever box under the volume's
// parent holds that control.
bool WindowHost::add_bottom_widget(QWidget* widget) {
    QWidget* volume = w_.volume_widget;
    if (!widget || !volume || !volume->parentWidget()) return false;
    auto* box = box_holding(volume->parentWidget()->layout(), volume);
    if (!box) return false;
    box->insertWidget(box->indexOf(volume), widget);
    return true;
}

// ---- Jobs ----

std::uint64_t WindowHost::next_token(const QString& kind) { return ++tokens_[kind]; }

// Tokens count up per kind from 0, so the first next_token gives 1, and a kind never issued reads
// 0. Example: after two next_token("x") calls, the current token is 2 and a job holding 1 is
// stale. While the window is closing, nothing is current.
bool WindowHost::is_current(const QString& kind, std::uint64_t token) const {
    return !w_._closing && tokens_.value(kind) == token;
}

bool WindowHost::closing() const { return w_._closing; }

QThreadPool* WindowHost::pool() { return w_.thread_pool; }

void WindowHost::invalidate_all_tokens() {
    for (auto it = tokens_.begin(); it != tokens_.end(); ++it) ++it.value();
}

}  // namespace zelvo

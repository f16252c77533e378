#include "ui/main_window/window_host.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_log.h"
#include "media/player.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"
#include "ui/video_frame.h"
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

QAction* WindowHost::declare_action(const QString& id, const QString& text) {
    auto* action = new QAction(text, &w_);
    action->setObjectName(QStringLiteral("action_") + id);
    action->setEnabled(false);
    actions_.insert(id, action);
    bound_.insert(id, false);
    return action;
}

QAction* WindowHost::own_action(const QString& id, const QString& text, std::function<void()> handler) {
    auto* action = declare_action(id, text);
    bind_action(id, std::move(handler));
    return action;
}

void WindowHost::link_button(QPushButton* button, const QString& id) {
    QAction* act = action(id);
    if (!button || !act) return;
    button->setEnabled(act->isEnabled());
    QObject::connect(button, &QPushButton::clicked, act, [act] {
        if (act->isEnabled()) act->trigger();
    });
    QObject::connect(act, &QAction::changed, button, [button, act] { button->setEnabled(act->isEnabled()); });
}

bool WindowHost::guards_allow(const Channel& channel, host::PlayOrigin origin) const {
    return std::all_of(guards_.begin(), guards_.end(), [&](const PlayGuard& g) { return g(channel, origin); });
}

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

bool WindowHost::keeps(const Channel& channel) const {
    return std::all_of(filters_.begin(), filters_.end(), [&](const RowFilter& f) { return f(channel); });
}

// ---- PlaybackHost ----

bool WindowHost::play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) {
    return w_._play(channel, origin);
}

void WindowHost::stop() { w_.stop(); }

std::shared_ptr<const Channel> WindowHost::current_channel() const { return w_.current_channel; }

media::Player* WindowHost::main_player() { return w_.player_.get(); }

QWidget* WindowHost::video_surface() { return w_.video; }

void WindowHost::add_media_options(MediaOptions contribution) { media_options_.push_back(std::move(contribution)); }

void WindowHost::add_play_guard(PlayGuard guard) { guards_.push_back(std::move(guard)); }

// ---- ChannelSource ----

host::ChannelSource::ChannelList WindowHost::channels() const { return w_.channels; }

const GroupCounts& WindowHost::group_counts() const { return w_.group_counts; }

std::optional<std::vector<std::size_t>> WindowHost::visible_rows() const {
    if (w_.groups_view || w_.favorites_view) return std::nullopt;
    return w_.filtered;
}

std::shared_ptr<const Channel> WindowHost::selected_channel() const { return w_._selected_channel(); }

FavoritesStore& WindowHost::favorites() { return *w_.favorites_store_; }

PlaylistStore& WindowHost::playlists() { return *w_.playlist_store_; }

void WindowHost::add_row_badge(RowBadge badge) { badges_.push_back(std::move(badge)); }

void WindowHost::add_row_filter(RowFilter filter) { filters_.push_back(std::move(filter)); }

logos::Origin WindowHost::logo_origin() const { return w_._logo_origin(); }

void WindowHost::refresh_rows() {
    if (w_._closing) return;
    if (has_row_filters()) {
        w_.apply_filters();
        return;
    }
    if (w_.channel_view) w_.channel_view->model_()->refresh_all();
}

void WindowHost::refill_lists() {
    if (w_._closing) return;
    w_._populate_main_groups();
    w_.refresh_favorites_list();
}

// ---- WindowChrome ----

QWidget* WindowHost::dialog_parent() { return &w_; }

QAction* WindowHost::action(const QString& id) {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->data();
}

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

QAction* WindowHost::add_menu_action(host::Menu menu, const QString& text, std::function<void()> handler) {
    QMenu* target = nullptr;
    switch (menu) {
    case host::Menu::File: target = w_.menu_file; break;
    case host::Menu::Settings: target = w_.menu_settings; break;
    case host::Menu::View: target = w_.menu_view; break;
    case host::Menu::About: target = w_.menu_about; break;
    case host::Menu::R33:
        // Created with its first entry, after the window's own menus.
        if (!w_.menu_r33) {
            w_.menu_r33 = w_.menuBar()->addMenu(w_._t(QStringLiteral("Recursos R33")));
            w_.menu_r33->setObjectName(QStringLiteral("menu_r33"));
        }
        target = w_.menu_r33;
        break;
    }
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

// ---- Jobs ----

std::uint64_t WindowHost::next_token(const QString& kind) { return ++tokens_[kind]; }

bool WindowHost::is_current(const QString& kind, std::uint64_t token) const {
    return !w_._closing && tokens_.value(kind) == token;
}

bool WindowHost::closing() const { return w_._closing; }

QThreadPool* WindowHost::pool() { return w_.thread_pool; }

void WindowHost::invalidate_all_tokens() {
    for (auto it = tokens_.begin(); it != tokens_.end(); ++it) ++it.value();
}

}  // namespace zelvo

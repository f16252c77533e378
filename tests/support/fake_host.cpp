/*
 * Implements the recording host declared in the header. Each call a feature makes is either
 * answered from public fields the test sets, or appended to public vectors and counters the test
 * reads. Contributions (badges, filters, media options, play guards) are kept in registration
 * order and combined when asked. play() runs the guards before touching the optional player.
 * Widgets, buttons and actions are parented to the host's own widgets, so Qt deletes them with it.
 * An action id must be declared before bind_action can succeed, and each id binds only once.
 */
#include "support/fake_host.h"

#include <QThreadPool>
#include <algorithm>

#include "core/storage.h"
#include "media/player.h"
#include "ui/ui_text.h"

namespace zelvo::test {

// Looks the Portuguese source text up in the current lang, so after switching languages later
// calls return the new translation.
QString FakeTranslator::text(const QString& portuguese) const { return translate_ui_text(portuguese, lang); }

// lang is set before the signal, so slots that call language() or text() already see the new
// language.
void FakeTranslator::switch_to(const QString& language) {
    lang = language;
    emit language_changed(language);
}

// Each store opens its own file under storage::app_path. host_ is declared after every other
// member, so events, translator, clock and the stores exist when it is built; this object is
// passed for each interface it implements.
FakeHost::FakeHost()
    : favorites_(std::make_unique<FavoritesStore>(storage::app_path(storage::FAVORITES_FILE))),
      pip_favorites_(std::make_unique<FavoritesStore>(storage::app_path(storage::PIP_FAVORITES_FILE))),
      playlists_(std::make_unique<PlaylistStore>(storage::app_path(storage::PLAYLISTS_FILE))),
      settings_(std::make_unique<SettingsStore>(storage::app_path(storage::SETTINGS_FILE))),
      host_{events, *this, *this, *this, translator, *this, clock} {}

FakeHost::~FakeHost() = default;

// Mimics the window's declaration: the action belongs to parent and stays disabled until
// bind_action. Declaring an id again points actions_ at the new action and marks it unbound.
QAction* FakeHost::declare(const QString& id) {
    auto* a = new QAction(id, &parent);
    a->setEnabled(false);
    actions_[id] = a;
    bound_[id] = false;
    return a;
}

// Concatenates every badge's text in the order the badges were added; with no badges the result is
// empty.
QString FakeHost::badge(const Channel& c) const {
    QString text;
    for (const auto& b : badges_) text += b(c);
    return text;
}

// std::all_of is true on an empty range, so with no filters every channel is kept; one false
// filter drops the row.
bool FakeHost::kept(const Channel& c) const {
    return std::all_of(filters_.begin(), filters_.end(), [&](const RowFilter& f) { return f(c); });
}

// Options are appended in registration order, e.g. {"a"} then {"b","c"} gives a, b, c.
std::vector<std::string> FakeHost::options_for(const Channel& c) const {
    std::vector<std::string> all;
    for (const auto& o : options_) {
        auto more = o(c);
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

// True when no guards are registered; otherwise every guard must accept this channel and origin.
bool FakeHost::guards_allow(const Channel& channel, host::PlayOrigin origin) const {
    return std::all_of(guards_.begin(), guards_.end(), [&](const PlayGuard& g) { return g(channel, origin); });
}

// A null channel or one without a URL is refused before any guard runs, and the first refusing
// guard stops the call, leaving playing and played untouched.
bool FakeHost::play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) {
    if (!channel || channel->url().empty()) return false;
    for (const auto& g : guards_)
        if (!g(*channel, origin)) return false;
    playing = channel;
    played.push_back(channel);
    // The player is optional. When open fails the player is not started, yet the channel still
    // counts as played and the signal is still emitted.
    if (player && player->open(std::string(channel->url()), options_for(*channel), reader_for(*channel))) player->play();
    emit events.channel_started(channel, origin);
    return true;
}

// Counts every call, even with nothing playing, and clears playing before the signal so listeners
// see no current channel.
void FakeHost::stop() {
    ++stops;
    playing.reset();
    if (player) player->stop();
    emit events.user_stopped();
}

// Every request is recorded in order, repeats of the same state included.
void FakeHost::set_paused(bool paused) {
    pause_requests.push_back(paused);
    if (player) player->set_pause(paused);
    emit events.pause_changed(paused);
}

// The slot is ignored and the icon is kept only as the icon_file property. Using the button as
// connection context drops the handler when the button is deleted.
QPushButton* FakeHost::add_toolbar_button(host::ToolbarSlot, const QString& object_name, const QString& icon,
                                          const QString& tooltip, std::function<void()> handler) {
    auto* b = new QPushButton(&parent);
    b->setObjectName(object_name);
    b->setProperty("icon_file", icon);
    b->setToolTip(tooltip);
    QObject::connect(b, &QPushButton::clicked, b, [handler = std::move(handler)] { handler(); });
    toolbar_buttons.push_back(b);
    return b;
}

// A null widget is refused and not recorded; otherwise bottom_bar becomes its parent and owner.
bool FakeHost::add_bottom_widget(QWidget* widget) {
    if (!widget) return false;
    widget->setParent(&bottom_bar);
    bottom_widgets.push_back(widget);
    return true;
}

bool FakeHost::add_info_item(QWidget* widget) {
    if (!widget) return false;
    widget->setParent(&info_column);
    info_items.push_back(widget);
    return true;
}

QAction* FakeHost::action(const QString& id) {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Fails for an undeclared id or one already bound, so a second handler cannot take over an action;
// the action is enabled only once a handler is attached.
bool FakeHost::bind_action(const QString& id, std::function<void()> handler) {
    QAction* a = action(id);
    if (!a || bound_[id]) return false;
    bound_[id] = true;
    QObject::connect(a, &QAction::triggered, a, [handler = std::move(handler)] { handler(); });
    a->setEnabled(true);
    return true;
}

QAction* FakeHost::add_menu_action(host::Menu menu, const QString& text, std::function<void()> handler) {
    auto* a = new QAction(text, &parent);
    QObject::connect(a, &QAction::triggered, a, [handler = std::move(handler)] { handler(); });
    menu_entries.push_back(a);
    // Kept parallel to menu_entries, so index i of both describes the same entry.
    menu_of_entry.push_back(menu);
    return a;
}

QPushButton* FakeHost::add_strip_button(const QString& text, const QString& tooltip, std::function<void()> handler) {
    auto* b = new QPushButton(text, &parent);
    b->setToolTip(tooltip);
    QObject::connect(b, &QPushButton::clicked, b, [handler = std::move(handler)] { handler(); });
    strip_buttons.push_back(b);
    return b;
}

void FakeHost::add_settings_section(const QString& title, std::function<QWidget*(QWidget*)> factory) {
    settings_sections.emplace_back(title, std::move(factory));
}

// Refuses a null action, an empty key, or a key already in keys, so the first binding of a key
// wins.
bool FakeHost::bind_shortcut(const QKeySequence& key, QAction* a) {
    if (!a || key.isEmpty() || keys.count(key)) return false;
    keys[key] = a;
    a->setShortcut(key);
    // As the window does: the key works while the parent widget is active.
    parent.addAction(a);
    return true;
}

// A token is current only if it is the latest one next_token gave for this kind and the host is
// not closing; a kind never issued has no current token.
bool FakeHost::is_current(const QString& kind, std::uint64_t token) const {
    auto it = tokens_.find(kind);
    return !is_closing && it != tokens_.end() && it->second == token;
}

QThreadPool* FakeHost::pool() { return QThreadPool::globalInstance(); }

}  // namespace zelvo::test

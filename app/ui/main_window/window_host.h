/*
 * Declares the window's side of the host interfaces. WindowTranslator answers language questions
 * from the window. WindowHost is one object implementing the playback, channel-source,
 * window-chrome and jobs interfaces, and host() bundles it with the events, clock and translator.
 * The overrides are what features see; the other public methods, such as declare_action,
 * media_reader_for, arrangement and guide, are for the window itself. Feature registrations are
 * kept in plain members and consulted on demand.
 */
#pragma once
// The window's side of the host interfaces: what features may see and change of it.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "core/byte_source.h"
#include "host/host.h"

class QAction;
class QMenu;
class QPushButton;

namespace zelvo {

class MainWindow;

class WindowTranslator final : public host::Translator {
    Q_OBJECT
public:
    explicit WindowTranslator(MainWindow& window);
    QString language() const override;
    QString text(const QString& portuguese) const override;
    void translate_tree(QWidget* root) override;
    // Only emits language_changed. language() keeps reading the window, so the window's own value
    // decides what callers see.
    void announce(const QString& language) { emit language_changed(language); }

private:
    MainWindow& w_;
};

class WindowHost final : public host::PlaybackHost,
                         public host::ChannelSource,
                         public host::WindowChrome,
                         public host::Jobs {
public:
    WindowHost(MainWindow& window, WindowTranslator& translator);
    ~WindowHost() override;
    // The bundle handed to features; it is a member built from this object, so it lives only as
    // long as this object does.
    host::Host& host() { return host_; }
    host::HostEvents& events() { return events_; }

    // ---- the window's side ----
    // An action the window shows; disabled until a feature binds it (see bind_action).
    QAction* declare_action(const QString& id, const QString& text);
    // Clicking the button triggers the action; the button follows its enabled state.
    void link_button(QPushButton* button, const QString& id);
    // The window's own actions, bound at once.
    QAction* own_action(const QString& id, const QString& text, std::function<void()> handler);
    std::vector<std::string> contributed_options(const Channel& channel) const;
    QString badge_for(const Channel& channel) const;
    const QHash<QString, QPointer<QAction>>& actions() const { return actions_; }

    // ---- PlaybackHost ----
    bool play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) override;
    void stop() override;
    void forget_current() override;
    void set_paused(bool paused) override;
    int volume() const override;
    void set_volume(int volume) override;
    QString display_mode() const override;
    std::shared_ptr<const Channel> current_channel() const override;
    media::Player* main_player() override;
    QWidget* video_surface() override;
    void add_media_options(MediaOptions contribution) override;
    // Holds a single reader: setting it again replaces the earlier one.
    void set_media_reader(MediaReader reader) override { media_reader_ = std::move(reader); }
    // The reader for a main opening (null: open the address).
    std::shared_ptr<ByteSource> media_reader_for(const Channel& channel) const;
    void add_play_guard(PlayGuard guard) override;
    bool muted() const override;
    bool guards_allow(const Channel& channel, host::PlayOrigin origin) const override;

    // ---- ChannelSource ----
    ChannelList channels() const override;
    const GroupCounts& group_counts() const override;
    std::optional<std::vector<std::size_t>> visible_rows() const override;
    std::shared_ptr<const Channel> selected_channel() const override;
    std::vector<std::size_t> current_list_rows() const override;
    int current_list_selection() const override;
    void select_in_current_list(std::size_t position) override;
    FavoritesStore& favorites() override;
    FavoritesStore& pip_favorites() override;
    ChannelList pip_channels() const override;
    void load_pip_list() override;
    bool loading_shown() const override;
    PlaylistStore& playlists() override;
    SettingsStore& settings() override;
    void add_row_badge(RowBadge badge) override;
    void add_row_filter(RowFilter filter) override;
    void refresh_rows() override;
    // Replaces any earlier arrangement, which the window reads back through arrangement().
    void set_list_arrangement(ListArrangement arrangement) override { arrangement_ = std::move(arrangement); }
    void refill_lists() override;
    std::uint64_t main_list_token() const override;
    bool show_unsaved_list(ChannelList list, std::uint64_t token) override;
    const ListArrangement& arrangement() const { return arrangement_; }
    // Counts row filters only; refresh_rows checks group filters separately.
    bool has_row_filters() const override { return !filters_.empty(); }
    bool keeps(const Channel& channel) const override;
    void add_group_filter(GroupFilter filter) override { group_filters_.push_back(std::move(filter)); }
    bool keeps_group(std::string_view group_key) const override;
    logos::Origin logo_origin() const override;
    // Where a logo address is read against (the window's own logo uses it too).
    static logos::Origin logo_origin_of(const MainWindow& w);

    // ---- WindowChrome ----
    QWidget* dialog_parent() override;
    QAction* action(const QString& id) override;
    bool bind_action(const QString& id, std::function<void()> handler) override;
    QAction* add_menu_action(host::Menu menu, const QString& text, std::function<void()> handler) override;
    void add_menu_separator(host::Menu menu) override;
    QPushButton* add_strip_button(const QString& text, const QString& tooltip, std::function<void()> handler) override;
    void add_settings_section(const QString& title, std::function<QWidget*(QWidget*)> factory) override;
    bool bind_shortcut(const QKeySequence& key, QAction* action) override;
    void show_status(const QString& text, int timeout_ms = 6000) override;
    QPushButton* add_toolbar_button(host::ToolbarSlot slot, const QString& object_name, const QString& icon,
                                    const QString& tooltip, std::function<void()> handler) override;
    bool add_info_item(QWidget* widget) override;
    bool add_bottom_widget(QWidget* widget) override;
    // Stores the pointer as given, replacing any earlier guide; nothing here deletes it.
    void provide_guide(host::Guide* guide) override { guide_ = guide; }
    host::Guide* guide() const { return guide_; }

    // ---- Jobs ----
    std::uint64_t next_token(const QString& kind) override;
    bool is_current(const QString& kind, std::uint64_t token) const override;
    bool closing() const override;
    QThreadPool* pool() override;
    // Every token stops being current (the close sequence).
    void invalidate_all_tokens();

private:
    MainWindow& w_;
    host::HostEvents events_;
    host::SystemClock clock_;
    // Must stay declared after events_ and clock_: the constructor hands both to host_, and
    // members are built in declaration order.
    host::Host host_;
    // Held through QPointer, so an action destroyed elsewhere reads as null.
    QHash<QString, QPointer<QAction>> actions_;
    // True once an id's handler is bound; bind_action refuses a second handler.
    QHash<QString, bool> bound_;
    // Records which action owns each key; an entry whose action is gone counts as free.
    std::map<QKeySequence, QPointer<QAction>> shortcuts_;
    std::vector<MediaOptions> media_options_;
    MediaReader media_reader_;
    std::vector<PlayGuard> guards_;
    std::vector<RowBadge> badges_;
    std::vector<RowFilter> filters_;
    ListArrangement arrangement_;
    std::vector<GroupFilter> group_filters_;
    // The latest token issued for each job kind.
    QHash<QString, std::uint64_t> tokens_;
    host::Guide* guide_ = nullptr;
    // Feature toolbar buttons for the two slots, in insertion order; destroyed ones are skipped
    // when the row is rebuilt.
    std::vector<QPointer<QPushButton>> toolbar_before_films_, toolbar_after_series_;
    QMenu* _menu(host::Menu menu);
    // Rebuilds the top row in its four groups with the feature buttons in their places.
    void _arrange_toolbar();
};

}  // namespace zelvo

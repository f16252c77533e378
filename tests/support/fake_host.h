/*
 * Declares FakeHost, which implements the playback, channel-source, window-chrome and jobs
 * interfaces on one object and hands them, together with events, translator and clock, to a
 * host::Host reached through host(). Tests drive it by writing the public fields that the
 * interface getters return. They check the outcome through the counters and vectors that the
 * setters and registration calls fill. Feature contributions (media options, reader, guards,
 * badges, row and group filters) are kept privately and combined by helper methods, and the stores
 * write files in the test's data folder.
 */
#pragma once
// An in-memory host for feature tests: every interface a feature may be given, recording what the
// feature did to it. Stores write into the test's own data folder.
#include <QAction>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core/favorites_store.h"
#include "core/playlist_store.h"
#include "core/settings_store.h"
#include "core/byte_source.h"
#include "host/host.h"

namespace zelvo::test {

// The language is a plain field starting at pt; translate_tree only counts calls, so a test can
// see that a feature asked for retranslation.
class FakeTranslator final : public host::Translator {
public:
    QString lang = QStringLiteral("pt");
    QString language() const override { return lang; }
    QString text(const QString& portuguese) const override;
    void translate_tree(QWidget*) override { ++translated_trees; }
    void switch_to(const QString& language);
    int translated_trees = 0;
};

// Time stands still: now() and monotonic_ms() return at and mono until the test changes them.
class FakeClock final : public host::Clock {
public:
    QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    qint64 mono = 0;
    QDateTime now() const override { return at; }
    qint64 monotonic_ms() const override { return mono; }
};

class FakeHost final : public host::PlaybackHost,
                       public host::ChannelSource,
                       public host::WindowChrome,
                       public host::Jobs {
public:
    FakeHost();
    ~FakeHost() override;
    host::Host& host() { return host_; }

    // ---- what tests set and read ----
    ChannelList list;
    GroupCounts counts;
    // nullopt and an empty vector are distinct answers from visible_rows().
    std::optional<std::vector<std::size_t>> rows;
    std::shared_ptr<const Channel> selected;
    // The current list (indices into list) and its selection, as the window's would be.
    std::vector<std::size_t> current_rows;
    // -1 stands for no selection; select_in_current_list overwrites it.
    int current_selection = -1;
    std::shared_ptr<const Channel> playing;
    std::vector<std::shared_ptr<const Channel>> played;
    int stops = 0;
    int refreshes = 0;
    int refills = 0;
    // Compared and advanced by show_unsaved_list; main_list_token() returns it.
    std::uint64_t list_token = 0;
    int unsaved_lists = 0;
    ListArrangement arrangement;
    // Makes closing() true and every is_current() false.
    bool is_closing = false;
    logos::Origin origin;
    std::vector<QString> statuses;
    std::vector<QAction*> menu_entries;
    std::vector<host::Menu> menu_of_entry;  // the menu of each entry of menu_entries
    // The number stored is how many entries existed across all menus when the separator was added.
    std::vector<std::pair<host::Menu, std::size_t>> menu_separators;  // menu, entries before it
    std::vector<QPushButton*> strip_buttons;
    std::vector<std::pair<QString, std::function<QWidget*(QWidget*)>>> settings_sections;
    std::map<QKeySequence, QAction*> keys;
    // The main player (tests that play for real set one; play() then opens and starts it).
    media::Player* player = nullptr;
    int volume_value = 80;
    bool muted_value = false;
    ChannelList pip_list;
    int pip_list_requests = 0;
    bool overlay_shown = false;
    QString display_mode_value = QStringLiteral("auto");
    std::vector<bool> pause_requests;
    std::vector<QPushButton*> toolbar_buttons;
    QWidget info_column;  // add_info_item puts widgets here
    std::vector<QWidget*> info_items;
    QWidget bottom_bar;  // add_bottom_widget puts widgets here
    std::vector<QWidget*> bottom_widgets;
    host::Guide* guide = nullptr;
    host::HostEvents events;
    FakeTranslator translator;
    FakeClock clock;
    // Stands in for the window: it owns actions and buttons and is returned as both dialog parent
    // and video surface.
    QWidget parent;
    // An action the window would declare (disabled until bound).
    QAction* declare(const QString& id);
    QString badge(const Channel& c) const;
    bool kept(const Channel& c) const;
    // nullptr until a feature has set a reader.
    std::shared_ptr<ByteSource> reader_for(const Channel& c) const { return reader_ ? reader_(c) : nullptr; }
    std::vector<std::string> options_for(const Channel& c) const;

    // ---- PlaybackHost ----
    bool play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin) override;
    void stop() override;
    void forget_current() override { playing.reset(); }
    void set_paused(bool paused) override;
    int volume() const override { return volume_value; }
    // Out-of-range values are clamped, e.g. 150 becomes 100 and -5 becomes 0.
    void set_volume(int volume) override { volume_value = std::clamp(volume, 0, 100); }
    QString display_mode() const override { return display_mode_value; }
    std::shared_ptr<const Channel> current_channel() const override { return playing; }
    media::Player* main_player() override { return player; }
    QWidget* video_surface() override { return &parent; }
    void add_media_options(MediaOptions contribution) override { options_.push_back(std::move(contribution)); }
    void set_media_reader(MediaReader reader) override { reader_ = std::move(reader); }
    void add_play_guard(PlayGuard guard) override { guards_.push_back(std::move(guard)); }
    bool muted() const override { return muted_value; }
    bool guards_allow(const Channel& channel, host::PlayOrigin origin) const override;

    // ---- ChannelSource ----
    ChannelList channels() const override { return list; }
    const GroupCounts& group_counts() const override { return counts; }
    std::optional<std::vector<std::size_t>> visible_rows() const override { return rows; }
    std::shared_ptr<const Channel> selected_channel() const override { return selected; }
    std::vector<std::size_t> current_list_rows() const override { return current_rows; }
    int current_list_selection() const override { return current_selection; }
    void select_in_current_list(std::size_t position) override { current_selection = static_cast<int>(position); }
    FavoritesStore& favorites() override { return *favorites_; }
    FavoritesStore& pip_favorites() override { return *pip_favorites_; }
    ChannelList pip_channels() const override { return pip_list; }
    void load_pip_list() override { ++pip_list_requests; }
    bool loading_shown() const override { return overlay_shown; }
    PlaylistStore& playlists() override { return *playlists_; }
    SettingsStore& settings() override { return *settings_; }
    void add_row_badge(RowBadge badge) override { badges_.push_back(std::move(badge)); }
    void add_row_filter(RowFilter filter) override { filters_.push_back(std::move(filter)); }
    void refresh_rows() override { ++refreshes; }
    void set_list_arrangement(ListArrangement a) override { arrangement = std::move(a); }
    void refill_lists() override { ++refills; }
    std::uint64_t main_list_token() const override { return list_token; }
    // Accepts only the current token, then advances list_token so any other holder of that token
    // is refused. E.g. with list_token 3, a call with 3 succeeds and makes it 4, and a later call
    // with 3 returns false.
    bool show_unsaved_list(ChannelList l, std::uint64_t token) override {
        if (token != list_token) return false;
        ++list_token;
        list = std::move(l);
        // counts are rebuilt from the new list so group_counts() matches it.
        counts = build_group_counts(*list);
        ++unsaved_lists;
        return true;
    }
    bool has_row_filters() const override { return !filters_.empty(); }
    bool keeps(const Channel& c) const override { return kept(c); }
    void add_group_filter(GroupFilter filter) override { group_filters_.push_back(std::move(filter)); }
    // True with no group filters; otherwise every filter must accept the key.
    bool keeps_group(std::string_view key) const override {
        return std::all_of(group_filters_.begin(), group_filters_.end(), [&](const GroupFilter& f) { return f(key); });
    }
    logos::Origin logo_origin() const override { return origin; }

    // ---- WindowChrome ----
    QWidget* dialog_parent() override { return &parent; }
    QAction* action(const QString& id) override;
    bool bind_action(const QString& id, std::function<void()> handler) override;
    QAction* add_menu_action(host::Menu menu, const QString& text, std::function<void()> handler) override;
    void add_menu_separator(host::Menu menu) override { menu_separators.push_back({menu, menu_entries.size()}); }
    QPushButton* add_strip_button(const QString& text, const QString& tooltip, std::function<void()> handler) override;
    void add_settings_section(const QString& title, std::function<QWidget*(QWidget*)> factory) override;
    bool bind_shortcut(const QKeySequence& key, QAction* action) override;
    // The duration is ignored; only the text is recorded.
    void show_status(const QString& text, int = 6000) override { statuses.push_back(text); }
    QPushButton* add_toolbar_button(host::ToolbarSlot slot, const QString& object_name, const QString& icon,
                                    const QString& tooltip, std::function<void()> handler) override;
    bool add_info_item(QWidget* widget) override;
    bool add_bottom_widget(QWidget* widget) override;
    void provide_guide(host::Guide* g) override { guide = g; }

    // ---- Jobs ----
    std::uint64_t next_token(const QString& kind) override { return ++tokens_[kind]; }
    bool is_current(const QString& kind, std::uint64_t token) const override;
    bool closing() const override { return is_closing; }
    QThreadPool* pool() override;

private:
    std::unique_ptr<FavoritesStore> favorites_;
    std::unique_ptr<FavoritesStore> pip_favorites_;
    std::unique_ptr<PlaylistStore> playlists_;
    std::unique_ptr<SettingsStore> settings_;
    std::map<QString, QAction*> actions_;
    // Keyed like actions_; true once a handler has been bound to that id.
    std::map<QString, bool> bound_;
    std::vector<MediaOptions> options_;
    MediaReader reader_;
    std::vector<PlayGuard> guards_;
    std::vector<RowBadge> badges_;
    std::vector<RowFilter> filters_;
    std::vector<GroupFilter> group_filters_;
    std::map<QString, std::uint64_t> tokens_;
    // Declared last so the members it refers to are constructed before it and destroyed after it.
    host::Host host_;
};

}  // namespace zelvo::test

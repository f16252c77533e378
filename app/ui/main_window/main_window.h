#pragma once
// The player's one top-level window: the channel list, the main screen and its controls. Features
// reach it only through the host interfaces (app/host) that WindowHost implements; nothing here is
// public but construction, the host and closing. The implementation is split by concern into the
// files of this folder.
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/channel.h"
#include "core/playlist_loader.h"
#include "core/playlists.h"
#include "core/storage.h"
#include "host/host.h"
#include "core/version.h"
#include "media/engines.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace zelvo {
class LoadingOverlay;
class ChannelListView;
class ChannelListModel;
class VideoFrame;
class AudioVisualizerWidget;
class FeatureList;
class SettingsStore;
class FavoritesStore;
class PlaylistStore;
class WindowHost;
class WindowTranslator;
class MainWindowProbe;
namespace media {
class Player;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window's features; the player's own list (install_features) unless a caller brings
    // another (the runtime validator's tests).
    using FeatureInstaller = std::function<std::unique_ptr<FeatureList>(host::Host&)>;
    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(FeatureInstaller install, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What features see of the window.
    host::Host& host();
    // The Close button's path: the orderly close plus the watchdog.
    void request_app_close();
    // The watchdog's delay; tests shorten it.
    static inline std::atomic<int> close_watchdog_ms{3500};
    // Maximised on the screen it is on (the start-up asks for it a few times while the window
    // manager settles).
    void _force_maximized_window();

signals:
    void status(const QString& text);
    // A loaded list reached the screen (saved list: its id; temporary list: empty).
    void playlist_delivered(const QString& playlist_id);
    // A load of the main list or the PiP list failed with this text.
    void playlist_failed(const QString& error);
    void pip_playlist_delivered(int count);
    // The start-up load of the active list begins (not under ZELVO_VALIDATOR).
    void startup_load_started();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WindowHost;
    friend class WindowTranslator;
    friend class MainWindowProbe;  // tests
    friend class DialogHost;

    // ---- stores (settings.json, favourites, saved lists): coalesced saves, flushed on close ----
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<FavoritesStore> favorites_store_;
    std::unique_ptr<FavoritesStore> pip_favorites_store_;
    std::unique_ptr<PlaylistStore> playlist_store_;
    // Values the window reads often, kept in step with the settings store.
    int main_volume = 80;
    bool main_muted = false;
    QString language = QStringLiteral("pt");
    QString video_display_mode = QStringLiteral("auto");
    // A store could not write its file: the user is told once per failure.
    void _report_save_failure(const QString& text);
    // Writes every pending change now; false when a file could not be written.
    bool _flush_stores();

    // ---- channel state (loading pipeline, browsing) ----
    using ChannelList = std::shared_ptr<const std::vector<Channel>>;
    ChannelList channels;
    std::vector<std::size_t> filtered;
    QString active_group = QStringLiteral("Todos os grupos");
    GroupCounts group_counts;  // group key → count, in order of first appearance
    std::unordered_map<std::string, std::vector<std::size_t>> group_index;
    std::unordered_map<std::string, std::size_t> channel_by_url;
    bool favorites_view = false;
    bool groups_view = true;
    // The dedicated PiP list (empty when none is loaded).
    ChannelList pip_channels;
    GroupCounts pip_group_counts;
    // True while the shown list is a local file (temporary list, or a saved list at a file:// address).
    bool _list_is_local_file = false;

    // Job tokens: a background result is applied only while its token is still current.
    struct JobTokens {
        std::uint64_t main_list = 0, pip_list = 0, logo = 0, channel_population = 0, group_switch = 0;
    } job_tokens;
    // The saved list whose load is under way ("" when none).
    std::string loading_playlist_id_;
    bool _group_switch_in_progress = false;
    QThreadPool* thread_pool = nullptr;
    // Signal objects of started tasks; forgotten (not waited for) on close.
    std::vector<QPointer<QObject>> active_workers;

    // ---- playback state ----
    std::shared_ptr<const Channel> current_channel;
    std::string current_url;
    bool main_playback_is_vod = false;
    bool _seek_dragging = false;
    qint64 _seek_duration_ms = 0;
    std::string _last_click_play_url;
    double _last_click_play_ms = 0;
    bool is_video_fullscreen = false;
    QString last_opened_local_file;

    // ---- the main engine (made first, released before the widgets it draws into) ----
    std::unique_ptr<media::Player> player_;

    // ---- host and features ----
    std::unique_ptr<WindowTranslator> translator_;
    std::unique_ptr<WindowHost> host_;
    FeatureInstaller install_;
    std::unique_ptr<FeatureList> features_;

    // ---- widgets other components reach by name ----
    QWidget* toolbar_top_widget = nullptr;
    QPushButton* btn_open_file_top = nullptr;
    QPushButton* btn_config_top = nullptr;
    QLabel* saved_lists_label = nullptr;
    QComboBox* saved_playlist_combo = nullptr;
    QPushButton* btn_refresh_top = nullptr;
    QPushButton* btn_movies_top = nullptr;
    QPushButton* btn_series_top = nullptr;
    QPushButton* btn_details_top = nullptr;
    QComboBox* language_combo = nullptr;
    QLabel* screen_mode_label = nullptr;
    QComboBox* screen_mode_combo = nullptr;
    QPushButton* btn_fullscreen_top = nullptr;
    QWidget* toolbar_search_widget = nullptr;
    QLineEdit* search_input = nullptr;
    QLabel* active_playlist_label = nullptr;
    QSplitter* main_splitter = nullptr;

    QPushButton* btn_nav_channels = nullptr;
    QPushButton* btn_nav_favorites = nullptr;
    QLabel* list_title_label = nullptr;
    QPushButton* btn_back_groups = nullptr;
    QStackedWidget* list_stack = nullptr;
    QListWidget* groups_list = nullptr;
    QListView* channel_list = nullptr;
    QListWidget* favorites_list = nullptr;

    QStackedWidget* main_media_stack = nullptr;
    VideoFrame* video = nullptr;
    AudioVisualizerWidget* audio_visualizer = nullptr;

    QFrame* seek_widget = nullptr;
    QPushButton* btn_seek_back = nullptr;
    QLabel* seek_elapsed_label = nullptr;
    QSlider* seek_slider = nullptr;
    QLabel* seek_total_label = nullptr;
    QPushButton* btn_seek_forward = nullptr;

    QWidget* info_widget = nullptr;
    QFrame* preview_card = nullptr;
    QLabel* logo_label = nullptr;
    QLabel* name_label = nullptr;
    QLabel* group_label = nullptr;
    QPushButton* btn_brand = nullptr;

    QFrame* control_widget = nullptr;
    QHBoxLayout* control_layout = nullptr;
    QPushButton* btn_pip = nullptr;
    QPushButton* btn_favorite = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_pause = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_rec = nullptr;
    QPushButton* btn_golive = nullptr;
    QPushButton* btn_fullscreen = nullptr;
    QPushButton* btn_audio = nullptr;
    QPushButton* btn_image = nullptr;
    QFrame* volume_widget = nullptr;
    QPushButton* btn_mute = nullptr;
    QSlider* volume_slider = nullptr;
    QLabel* volume_label = nullptr;
    QPushButton* btn_close = nullptr;

    QMenu* menu_file = nullptr;
    QMenu* menu_settings = nullptr;
    QMenu* menu_view = nullptr;
    QMenu* menu_screen_format = nullptr;
    QMenu* menu_about = nullptr;
    QMenu* menu_r32 = nullptr;
    QMenu* menu_r33 = nullptr;
    QAction* action_open_media = nullptr;
    QAction* action_close_app = nullptr;
    QAction* action_manage_playlists = nullptr;
    QAction* action_audio_image = nullptr;
    QAction* action_fullscreen = nullptr;
    QAction* action_open_pip = nullptr;
    QActionGroup* screen_mode_actions = nullptr;

    QTimer* search_timer = nullptr;  // filter 180 ms after the last key
    QProgressBar* busy_indicator = nullptr;
    LoadingOverlay* loading_overlay = nullptr;
    ChannelListView* channel_view = nullptr;  // the same widget as channel_list

    // ---- loading pipeline ----
    void saved_combo_changed(int index);
    bool load_saved_playlist(const std::string& playlist_id, bool refresh_from_url = false, bool startup = false);
    bool _apply_loaded_playlist_result(const playlist_loader::LoadResultPtr& result, const std::string& playlist_id,
                                       const playlists::PlaylistEntry& entry, bool startup = false);
    void open_local_playlist(const QString& path);
    void _set_busy(bool busy, const QString& message = {});
    void _show_loading_overlay(const QString& message);
    void _hide_loading_overlay(const QString& message, bool immediately = false);
    void _set_loading_percent(int value, const QString& message = {});
    bool pip_dedicated_enabled() const;
    void clear_pip_playlist_cache();
    void _load_pip_playlist_async();

    // ---- channel browsing ----
    void _set_nav_checked(bool channels_page, bool favorites_page);
    void show_groups_view();
    void show_channels_view();
    void show_favorites_view();
    void select_group(const QString& group);
    void _open_group_item(QListWidgetItem* item);
    void apply_filters();
    void refresh_favorites_list();
    void _populate_main_groups();
    void toggle_favorite();
    void _update_favorites_count_only();
    void _apply_favorites_button_caption(std::size_t count);
    // The channel of the current row of the page shown (null on the groups page).
    const Channel* _current_channel_row() const;
    void _load_logo(const std::string& logo);
    std::string _resolve_logo_url(const std::string& logo) const;
    static std::string _logo_cache_path(const std::string& resolved_url);
    void _set_logo_placeholder();
    void _show_logo_bytes(const QByteArray& bytes);

    // ---- engine and surfaces ----
    void _setup_vlc();
    void _connect_player_events();
    void _attach_video_output();
    // The options of a main media: the source type's own and the features' contributions.
    media::Options _main_media_options(const Channel& channel) const;
    void _apply_main_audio();
    void _apply_main_audio_video_settings();
    void _show_audio_visualizer(const QString& title, const QString& subtitle);
    void _show_video_surface();
    bool _select_main_surface_for_source(const std::string& source, const QString& display_name);
    void _release_engines() noexcept;

    // ---- language ----
    QString _t(const QString& text) const;
    void set_language(const QString& lang);
    void _translate_widget_tree(QWidget* root);
    void _apply_language();
    void _refresh_accessible_names();
    static QString _screen_mode_label_text(const QString& key, const QString& lang);
    void _populate_screen_mode_combo();

    // ---- status, errors, window ----
    void show_status(const QString& text, int timeout_ms = 0);
    void _write_runtime_error(const QString& where, std::exception_ptr error,
                              std::source_location site = std::source_location::current());
    bool is_closing() const { return _closing; }

    // ---- openers and actions of other components (defined where they are built) ----
    void _migrate_legacy_playlist_if_needed();
    void _setup_busy_indicator();
    void apply_responsive_layout();
    void _fit_to_screen();
    void refresh_saved_playlist_combo(const std::string& select_id = {});
    void load_active_playlist_on_startup();
    void _install_features();
    void toggle_fullscreen();
    // What full screen hides, and the margins it takes away.
    QList<QWidget*> _chrome_widgets() const;
    void _set_fullscreen_margins(bool fullscreen);
    void exit_fullscreen();
    void open_file();
    void open_playlist_settings();
    void refresh_active_playlist();
    // The channel of the current row as an owned copy (null on the groups page).
    std::shared_ptr<const Channel> _selected_channel() const;
    void set_video_display_mode(const QString& key);
    void apply_video_display_mode();
    void _apply_main_video_adjustments();
    void _resize_loading_overlay();

    // ---- playback control (playback.cpp) ----
    void _setup_playback_controls();
    void play_selected_single_click();
    void play_selected();
    // The one play path: guards, then the main player; false when nothing was started.
    bool _play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin);
    bool _start_main_media(const std::shared_ptr<const Channel>& channel, const QString& step);
    void play_main();
    void pause_main();
    void stop();
    void _update_pause_button(bool paused, bool enabled);
    // Follows the player's events: buttons, visualiser and the surface.
    void _sync_main_playback_ui();
    void _set_main_vod_mode(bool enabled);
    void _update_vod_seek_bar();
    void _seek_relative(qint64 delta_ms);
    static QString _format_seek_time(qint64 ms);
    void open_file_from_folder(const QString& folder);
    // Plays a local media file; false (after the error box) when it could not be opened.
    bool _play_local_media_file(const QString& path);
    void set_main_volume(int value);
    void toggle_main_mute();
    void _update_volume_icon();
    QTimer* seek_refresh_timer = nullptr;
    int _normal_splitter_handle_width = -1;

    // ---- responsive layout (responsive.cpp) ----
    QString _responsive_mode;
    int _responsive_last_orientation = -1;
    bool _fitting_screen = false;
    QSize _responsive_last_size;
    QString _responsive_profile() const;
    int _screen_width() const;
    int _bar_available_width() const;
    void _apply_responsive_layout_base();
    void _sync_futuristic_control_labels(const QString& profile, int width);
    void _fit_volume_pills();

    void _load_state();
    void _build_ui();
    QWidget* _build_top_bar();
    QWidget* _build_search_strip();
    QWidget* _build_navigation();
    QWidget* _build_right_pane();
    QFrame* _build_seek_bar();
    QWidget* _build_info_row();
    QFrame* _build_control_strip();
    QFrame* _build_volume_pill();
    // A control-strip button in the strip's style, and its place before the stretch.
    QPushButton* _make_strip_button(const QString& text, const QString& tooltip);
    void _insert_strip_button(QPushButton* button);
    void _build_menus();
    // Buttons trigger the actions of the same job and follow their enabled state.
    void _link_controls();
    void _name_controls();
    void _setup_shortcuts();
    void _finish_construction(double vlc_s, double ui_s);
    void _run_close_sequence();
    void _stop_all_timers();
    void _start_close_watchdog();
    void _start_playlist_worker(const std::string& playlist_id, const playlists::PlaylistEntry& entry, bool refresh_from_url,
                                bool startup, std::uint64_t token);
    void _playlist_task_failed(const QString& error, bool startup);
    void _populate_channel_rows(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& _group_rows(const std::string& key);
    void _track_worker(QObject* signal_object);
    void _pip_task_failed(const QString& error);
    void _message_box(int icon, const QString& title, const QString& text);

    bool _closing = false;
    bool _close_sequence_started = false;
    bool _close_sequence_done = false;
};

}  // namespace zelvo

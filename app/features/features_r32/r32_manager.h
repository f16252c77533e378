#pragma once
// The R32 layer: zapping (PgUp/PgDn, Ctrl+Up/Down, typed numbers, L), the last channel kept and
// resumed at the next start, the tray, broken-channel marks with the tester, the automatic guide
// source after each list load, the "Recursos R32" menu and the R32 centre.
// Later features use the shared operations: _visible_channels(), _play(), osd(), zap(),
// last_channel(), set_digits() + _commit_digits().
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/r32_settings.h"
#include "features/feature.h"
#include "host/guide.h"
#include "host/host.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zelvo {
namespace channel_tester {
class HealthStore;
}

namespace r32 {

// What the layer uses of the feature suite; every member may be empty (no suite: the host's
// plain play, no pause toggle, no guide detection).
struct SuiteLinks {
    std::function<bool(const std::shared_ptr<const Channel>&)> play;
    std::function<void()> toggle_pause;
    host::Guide* guide = nullptr;
    // The provider account (base_url, username, password in clear) or null.
    std::function<nlohmann::ordered_json()> provider;
};

// The list on screen: the shared records and its rows as positions into them (no record copied).
struct VisibleChannels {
    ChannelList list;
    std::vector<std::size_t> rows;
    std::size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    const Channel& at(std::size_t i) const { return (*list)[rows[i]]; }
};

class R32Manager : public QObject, public Feature {
    Q_OBJECT
public:
    // data_dir holds r32_settings.json and channel_health.json (read here).
    R32Manager(host::Host& host, SuiteLinks suite, const std::filesystem::path& data_dir);
    ~R32Manager() override;

    void start() override;  // install()
    void shutdown() override;
    // "Recursos R32": settings readable, keys bound, health results read.
    std::vector<NamedCheck> self_checks() override;

    R32Settings& settings() { return *settings_; }
    channel_tester::HealthStore& health() { return *health_; }
    // The tray icon, or null where the system offers no tray.
    QSystemTrayIcon* tray() const { return tray_; }
    QMenu* tray_menu() const { return tray_menu_.get(); }
    // Writes the settings now; false (reported once) when that failed.
    bool save();
    // The player closes to restart after a restore: shutdown leaves the settings file alone.
    void set_restarting(bool restarting) { restarting_ = restarting; }

    // A transient message (the status bar unless osd_handler takes it, e.g. in full screen).
    void osd(const QString& text, int ms = 2500);
    std::function<void(const QString& text, int ms)> osd_handler;

    VisibleChannels _visible_channels() const;
    // Plays through the suite's path (the host's plain play without a suite).
    bool _play(const std::shared_ptr<const Channel>& channel, host::PlayOrigin origin = host::PlayOrigin::Feature);

    void zap(int step);
    // Plays the channel played before the current one.
    void last_channel();
    std::shared_ptr<const Channel> previous_channel() const { return previous_; }

    // Typed channel number: a digit key, the pending digits, and the commit (also for the remote).
    void type_digit(char digit);
    QString digits() const { return digits_; }
    void set_digits(const QString& digits);
    void _commit_digits();

    // After a list reached the screen: the resume (first load only) and the guide detection.
    void on_playlist_loaded(const QString& playlist_id);
    bool resume_pending() const { return resume_timer_.isActive(); }
    // The first characters of a saved list's cached text ("" when missing or unreadable, logged);
    // only that much is read.
    std::string _cached_head(const QString& playlist_id) const;
    // Whether the channel list shows the channel (hide_broken).
    bool filter_keeps(const Channel& channel) const;
    void refresh_list();
    void set_hide_broken(bool hide);

    void open_tester();
    // Stream addresses of a tester scope: 0 the current list, 1 favourites, 2 the whole list.
    std::vector<std::string> tester_urls(int scope) const;
    void open_center();
    QDialog* center_dialog() const { return center_; }
    void toggle_window();
    QWidget* main_window() const;

signals:
    // The resume step ran (played or not).
    void resume_finished(bool played);
    // The guide detection ran to its end (started a load or not).
    void auto_epg_finished(bool started_load);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_channel_started(const std::shared_ptr<const Channel>& channel);
    void _resume();
    void _auto_epg(const QString& playlist_id);
    void _install_keys();
    void _install_menu();
    void _install_tray();
    void _maybe_hide_to_tray();
    QAction* _key_action(const QString& name, std::function<void()> handler);
    void _report_save_failure(const QString& text);

    host::Host& host_;
    SuiteLinks suite_;
    std::unique_ptr<R32Settings> settings_;
    std::shared_ptr<channel_tester::HealthStore> health_;

    QString digits_;
    QTimer digit_timer_;
    QTimer resume_timer_;
    QTimer detect_timer_;
    QString detect_playlist_;
    std::shared_ptr<const Channel> previous_;
    std::shared_ptr<const Channel> last_seen_;
    bool resume_tried_ = false;

    QSystemTrayIcon* tray_ = nullptr;  // a child of this manager
    std::unique_ptr<QMenu> tray_menu_;
    std::vector<QPointer<QAction>> actions_;
    std::vector<QPointer<QAction>> launchers_;  // the centre's six buttons, in order
    QPointer<QDialog> center_;
    QPointer<QWidget> filtered_window_;
    bool save_failure_reported_ = false;
    bool restarting_ = false;
    bool hide_broken_ = false;
    bool started_ = false;
    bool shut_down_ = false;
};

}  // namespace r32
}  // namespace zelvo

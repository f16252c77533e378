#pragma once
// The feature suite: the programme guide in the window (label, dialog, settings box), the suite's
// play path with resume, the one-second tick that reconnects failed live streams, pause, seek,
// volume, the sleep timer, screenshots, diagnostics, Player+ and the feature centre.
// Later features reach the guide through guide() and playback through the public members here.
#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/channel.h"
#include "core/storage.h"
#include "features/complete_suite/guide_service.h"
#include "features/feature.h"
#include "host/host.h"


namespace zelvo::suite {

class EPGDialog;

// A screenshot's file in folder: local time "yyyyMMdd_HHmmss_", the name with every run of other
// characters than A-Z, a-z, 0-9, "_" and "-" made "_", cut to 50, ".png"; "_2", "_3"... before
// the extension while that file exists.
std::filesystem::path screenshot_path(const std::filesystem::path& folder, const QDateTime& local_time,
                                      const QString& channel_name);

// suite_settings.json, read with a default per key.
struct SuiteSettings {
    bool auto_reconnect = true;
    std::string tmdb_api_key;  // stored protected (the profiles feature reads it)
    static SuiteSettings load(const std::filesystem::path& file);
};

class CompleteSuiteManager : public QObject, public Feature {
    Q_OBJECT
public:
    // data_dir: the application data folder (the suite folder, screenshots and updates go there).
    CompleteSuiteManager(host::Host& host, std::filesystem::path data_dir, epg::EpgHttpOptions http = {});
    ~CompleteSuiteManager() override;

    void start() override;  // install()
    void shutdown() override;

    GuideService& guide() { return *guide_; }
    const SuiteSettings& settings() const { return settings_; }
    const std::filesystem::path& suite_dir() const { return suite_dir_; }
    const std::filesystem::path& screenshots_dir() const { return screenshots_dir_; }

    // ---- playback ----
    // The host's play with origin Suite (guards run there); with resume_ms > 0 the player seeks
    // there once it reports playing and seekable.
    bool play_channel(const std::shared_ptr<const Channel>& channel, qint64 resume_ms = 0);
    void mark_manual_stop();
    void toggle_pause();
    void seek(qint64 delta_ms);
    void adjust_volume(int step);
    // Minutes > 0 (re)start it; 0 switches it off.
    void set_sleep_timer(int minutes);
    bool sleep_timer_active() const { return sleep_deadline_ms_ >= 0; }
    int _reconnect_attempts() const { return attempts_; }
    bool manual_stop() const { return manual_stop_; }

    // Called on a new channel (start) and every 5 s while playing (position, length); set by the
    // profiles feature.
    std::function<void(const Channel&)> on_history_start;
    std::function<void(const Channel&, qint64 position_ms, qint64 length_ms)> on_history_progress;

    // ---- tools ----
    // One line each: version, engine state, channel, URL (redacted), time, size, volume, format,
    // profile, auto-reconnect and the guide's status.
    QString player_diagnostics() const;
    void show_diagnostics(QWidget* over = nullptr);
    // Asks the engine for a PNG; screenshot_finished follows with the file once it is there and
    // holds something, or with an empty text after the user was told why not.
    void take_screenshot();
    void open_player_plus(QWidget* over = nullptr);
    void open_center();
    QDialog* last_dialog() const { return last_dialog_; }
    QPointer<QWidget> last_message;  // the screenshot's answer box
    // The active profile's name (the profiles feature sets it).
    std::function<QString()> active_profile;

    // ---- guide in the window ----
    QLabel* epg_label() const { return epg_label_; }
    void update_epg_label();
    void open_epg(QWidget* over = nullptr);
    EPGDialog* epg_dialog() const;

    // The tick's work (timer-driven; public for the suite's tests).
    void tick();

protected:
    // The suite's plain keys yield to a focused field, box or slider that uses them itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void reconnect_scheduled(int attempt);
    void reconnect_replayed(int attempt);
    void ticked();
    void screenshot_finished(const QString& path);

private:
    void _tick();
    void _install_toolbar();
    void _install_label();
    void _install_shortcuts();
    QAction* _key_action(const QString& name, std::function<void()> handler);

    host::Host& host_;
    std::filesystem::path data_dir_;
    std::filesystem::path suite_dir_;
    std::filesystem::path screenshots_dir_;
    SuiteSettings settings_;
    std::unique_ptr<GuideService> guide_;

    // playback tracking
    std::string last_url_;
    qint64 last_history_save_ms_ = 0;
    bool manual_stop_ = false;
    int bad_ticks_ = 0;
    int attempts_ = 0;
    QTimer tick_timer_;
    qint64 sleep_deadline_ms_ = -1;  // on the host's monotonic clock
    QPointer<QObject> resume_watch_;

    QPointer<QLabel> epg_label_;
    QPointer<QDialog> epg_dialog_;
    QPointer<QDialog> last_dialog_;
    void _show(QDialog* dialog);
    std::vector<QPointer<QAction>> key_actions_;
    bool shut_down_ = false;
};

}  // namespace zelvo::suite

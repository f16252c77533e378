#pragma once
// Plays the main player's sound on network speakers: finds them, groups the chosen ones behind a
// leader, starts the live stream with the main player feeding it, keeps the picture as late as the
// speakers, and undoes all of it on stop. Speaker calls run on two "sonos" worker threads; their
// completions come back to the window thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http_server.h"
#include "core/sonos/grouping.h"
#include "core/sonos/speaker.h"
#include "core/sonos/sync_rules.h"
#include "features/feature.h"
#include "host/host.h"

namespace zelvo {
class AudioFxFeature;
class SettingsStore;
namespace media {
class AudioTap;
class Player;
}  // namespace media
namespace sonos {
class LiveStream;
class MediaServer;
}  // namespace sonos

class SonosVolumeWidget;
class SonosDialog;
class SpeakerWorkers;

class SonosManager final : public QObject, public Feature {
    Q_OBJECT
public:
    struct Config {
        sonos::SearchOptions search;  // SSDP group, port, waits and scan targets (known filled in)
        int speaker_port = sonos::SPEAKER_PORT;
        std::optional<http::ServerOptions> server;  // the stream server's; its own defaults when empty
        // This PC's address as the leader reaches it.
        std::function<std::string(const std::string& leader_ip)> local_ip;
        int join_wait_ms = 600;
        int calibrate_after_ms = 10000;
        int fetch_warning_ms = 12000;
        int volume_resend_ms = 3500;
    };

    SonosManager(host::Host& host, AudioFxFeature* fx);
    SonosManager(host::Host& host, AudioFxFeature* fx, Config config);
    ~SonosManager() override;
    void start() override;
    void shutdown() override;

    bool available() const;
    QString missing() const;

    void discover();
    void add_ip(const QString& address);
    void play_on(const QStringList& ids);
    bool play_saved();
    void stop(bool silent = false, bool replay = true);

    int sync_ms() const;
    int audio_shift_ms() const;
    void set_sync(int ms, bool save = true);
    void calibrate();
    void set_volume(int volume);
    void set_tone(std::optional<int> bass, std::optional<int> treble, std::optional<bool> loudness);
    // The saved volume and tone sent to the playing group.
    void send_saved_sound();

    bool active() const { return active_; }
    bool starting() const { return static_cast<bool>(server_) && !active_; }
    const std::vector<sonos::GroupInfo>& groups() const { return groups_; }
    QString url() const { return QString::fromStdString(url_); }
    QString leader_name() const { return leader_name_; }
    // The tap the main player feeds while the speakers play (null when idle).
    media::AudioTap* tap() const { return tap_.get(); }
    int buffer_ms() const { return buffer_ms_; }
    std::size_t listener_count() const;
    SettingsStore& settings() const;
    host::Host& host() const { return host_; }

    void open_dialog();
    SonosDialog* dialog() const;
    SonosVolumeWidget* pill() const;
    // A widget for the adjustments window's output tab.
    QWidget* make_card(QWidget* parent);

    static QString secs(int ms) { return QString::fromStdString(sonos::secs(ms)); }
    // Addresses of a saved list that are IPv4 literals.
    std::vector<std::string> saved_ips(const char* key) const;

signals:
    void groups_found(const std::vector<zelvo::sonos::GroupInfo>& groups);
    void status(const QString& text);
    void playing_changed(bool playing);
    void diag(const QString& text);
    void sync_measured(int ms);

private:
    using Work = std::function<std::function<void()>()>;
    // Runs `work` on a worker; the function it returns runs on this thread.
    void post(Work work);
    void restart_main(const std::function<void(media::Player&)>& rewire);
    void teardown(bool replay);
    void on_watch();
    void say(const QString& text);

    host::Host& host_;
    AudioFxFeature* fx_;
    Config config_;
    std::shared_ptr<SpeakerWorkers> workers_;
    std::vector<sonos::GroupInfo> groups_;
    std::shared_ptr<sonos::LiveStream> live_;
    std::shared_ptr<sonos::MediaServer> server_;
    std::unique_ptr<media::AudioTap> tap_;
    std::optional<sonos::Handle> master_;
    std::vector<sonos::Handle> members_;
    sonos::Snapshot before_;
    bool active_ = false;
    std::string url_;
    QString leader_name_;
    int buffer_ms_ = 0;
    qint64 started_ms_ = 0;
    bool fetch_warned_ = false;
    qint64 last_listener_ms_ = -1;
    std::uint64_t generation_ = 0;
    bool shut_down_ = false;
    QTimer watch_;
    QPointer<SonosVolumeWidget> pill_;
    QPointer<SonosDialog> dialog_;
    QMetaObject::Connection saved_handler_;
};

}  // namespace zelvo

Q_DECLARE_METATYPE(std::vector<zelvo::sonos::GroupInfo>)

#pragma once
// Bluetooth speakers and headsets: lists the paired ones, connects or disconnects one and moves the
// main player's sound to its output; follows the last speaker used when it switches on or off.
// The empty device id is the system default: no id goes to libVLC then.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bluetooth_audio.h"
#include "features/feature.h"
#include "host/host.h"

namespace zelvo {
class AudioFxFeature;
class SettingsStore;
namespace platform {
class BluezAudio;
}
class BluetoothDialog;

class BluetoothManager final : public QObject, public Feature {
    Q_OBJECT
public:
    struct Timings {
        int wait_ms = 15000;          // a connection attempt waits this long for the output
        int poll_ms = 500;
        int switch_ms = 5000;         // the automatic switch's tick
        int refresh_after_ms = 1500;  // after a disconnect
        int discovery_ms = 30000;
        int call_ms = 25000;          // longest bus call
    };
    BluetoothManager(host::Host& host, AudioFxFeature* fx, Timings timings);
    BluetoothManager(host::Host& host, AudioFxFeature* fx) : BluetoothManager(host, fx, Timings{}) {}
    ~BluetoothManager() override;
    void start() override;
    void shutdown() override;

    bool available() const;
    void refresh();
    void connect_speaker(const bt::BtSpeaker& speaker);
    void disconnect_speaker(const bt::BtSpeaker& speaker);
    void play_here(const bt::BtSpeaker& speaker);
    // Looks for speakers in pairing mode.
    void pair_new();
    void stop_pairing();
    enum class Routed { Set, SonosHeld, Failed };
    struct RouteResult {
        Routed how = Routed::Failed;
        QString error;
    };
    RouteResult route_to(const std::string& id, const QString& label);
    std::string current_device() const;
    bool waiting() const { return attempt_.has_value(); }
    const std::vector<bt::BtSpeaker>& speakers() const { return speakers_; }
    bool pairing() const;
    SettingsStore& settings_store() const { return settings(); }

    // Whether the network speakers are playing or starting (their tap; none → false).
    void set_sonos_active(std::function<bool()> probe) { sonos_active_ = std::move(probe); }

    bt::Presence presence_for_tests() const { return presence_; }
    int ticks_for_tests() const { return ticks_; }

    void open_dialog();
    BluetoothDialog* dialog() const;
    // The card of the adjustments window's output tab.
    QWidget* make_output_card(QWidget* parent, std::function<void()> refill_devices);

signals:
    void speakers_changed(const std::vector<zelvo::bt::BtSpeaker>& speakers);
    void status(const QString& text);
    // Pairing: discovery started or ended (found new devices or not).
    void pairing_changed(bool searching);

private:
    struct Attempt {
        bt::BtSpeaker speaker;
        int pending = 0;
        int accepted = 0;
        QStringList errors;
        QElapsedTimer since;
        bool pairing = false;
    };
    SettingsStore& settings() const;
    std::vector<bt::Output> outputs() const;
    platform::BluezAudio* backend();
    void say(const QString& text);
    void poll();
    void end_attempt();
    void on_done(const QString& op, const QString& path, bool ok, const QString& error, bool vanished);
    void tick();
    void announce_route(const RouteResult& r, const QString& name, const QString& moved);
    QString last_speaker() const;

    host::Host& host_;
    QPointer<AudioFxFeature> fx_;
    Timings t_;
    std::function<bool()> sonos_active_;
    std::vector<bt::BtSpeaker> speakers_;
    std::optional<Attempt> attempt_;
    struct Leaving {
        bt::BtSpeaker speaker;
        int pending = 0;
        int accepted = 0;
        bool routed_away = false;
    };
    std::optional<Leaving> leaving_;
    bt::Presence presence_ = bt::Presence::Unknown;
    QTimer poll_timer_;
    QTimer switch_timer_;
    QTimer refresh_later_;
    platform::BluezAudio* bluez_ = nullptr;
    QPointer<BluetoothDialog> dialog_;
    bool shut_ = false;
    int ticks_ = 0;
};

}  // namespace zelvo

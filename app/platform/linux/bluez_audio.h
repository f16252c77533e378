#pragma once
// Paired Bluetooth speakers through BlueZ on the system bus. Every call is asynchronous and
// time-limited; answers come back as signals on the thread that made the call. Nothing touches
// the bus before the first call.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "core/bluetooth_audio.h"

namespace zelvo::platform {

class BluezAudio final : public QObject {
    Q_OBJECT
public:
    explicit BluezAudio(int call_timeout_ms = 25000, int discovery_ms = 30000, QObject* parent = nullptr);
    ~BluezAudio() override;

    // Paired audio devices (and, while discovering, new ones): listed or list_failed.
    void list();
    // Connect (pairing and trusting first when the device is new): done("connect", ...).
    void connect_device(const QString& path);
    void disconnect_device(const QString& path);
    // Registers the pairing responder and looks for devices in pairing mode; discovery_ended
    // follows (also after stop_discovery).
    void start_discovery();
    void stop_discovery();
    bool discovering() const { return discovering_; }
    // What the bus last said of a device's link.
    bool link_up(const QString& path) const { return connected_.value(path, false); }
    // Disconnects from the bus signals and stops discovery; nothing is emitted afterwards.
    void shutdown();

signals:
    void listed(const std::vector<zelvo::bt::Filter>& filters);
    void list_failed(const QString& error);
    // op is "connect", "pair" or "disconnect"; vanished when the device went away meanwhile.
    void done(const QString& op, const QString& path, bool ok, const QString& error, bool vanished);
    // A device came, went or changed its link.
    void changed();
    // found: how many new devices discovery saw; -1 when it could not start (list_failed said why).
    void discovery_ended(int found);

private slots:
    void on_interfaces_added(const QDBusMessage& message);
    void on_interfaces_removed(const QDBusMessage& message);
    void on_properties_changed(const QDBusMessage& message);

private:
    QDBusConnection& bus();
    void call(const QString& path, const QString& iface, const QString& method, const QVariantList& args,
              std::function<void(const QDBusMessage&)> answer);
    void run_connect(const QString& path);

    int timeout_ms_;
    int discovery_ms_;
    bool watching_ = false;
    bool shut_ = false;
    bool discovering_ = false;
    bool agent_registered_ = false;
    int found_ = 0;
    QString adapter_;
    QHash<QString, bool> connected_;
    QHash<QString, bool> fresh_;  // devices discovery brought, not paired yet
    QHash<QString, bool> pairing_;
    QTimer discovery_timer_;
    std::optional<QDBusConnection> bus_;
    QObject* agent_ = nullptr;
};

}  // namespace zelvo::platform

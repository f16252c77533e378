#pragma once
// The phone remote: a page and a JSON interface on the local network, behind an access code that
// the QR of RemoteDialog carries. Commands cross to the window thread and run through the same
// operations the keys and buttons use.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/remote_api.h"
#include "features/feature.h"
#include "host/clock.h"
#include "host/guide.h"
#include "host/playback_host.h"
#include "host/channel_source.h"
#include "host/window_chrome.h"

namespace zelvo::http {
class Server;
}

namespace zelvo::remote {

class RemoteDialog;

// What the remote uses of the feature suite and zapping; an empty member does nothing.
struct Operations {
    std::function<void()> toggle_pause;
    std::function<void(int step)> adjust_volume;
    std::function<void(int step)> zap;
    std::function<void()> last_channel;
    // Tunes the channel number typed as digits.
    std::function<void(const QString& digits)> tune_number;
    std::function<bool(const std::shared_ptr<const Channel>&)> play;
    // The list zapping walks: the shared records and the rows on screen as positions into them.
    std::function<std::pair<ChannelList, std::vector<std::size_t>>()> visible_channels;
};

class RemoteServer : public QObject, public Feature {
    Q_OBJECT
public:
    RemoteServer(host::PlaybackHost& playback, host::ChannelSource& channels, host::WindowChrome& chrome,
                 host::Clock& clock, host::Guide* guide, Operations operations);
    ~RemoteServer() override;

    // The feature: the menu entry. The server itself waits for the window.
    void start() override;
    void shutdown() override;

    // Listens on port, port + 1, port + 2, then a port the system picks; true when listening.
    bool start(int port);
    void stop();
    bool running() const;
    int port() const { return port_; }
    QString url() const;
    // This PC's IPv4 address on the interface of its default route; "127.0.0.1" when unknown.
    static QString local_ip();
    // The access code (shown only inside the dialog's address).
    const std::string& token() const { return token_; }

    void open_dialog();
    RemoteDialog* dialog() const;

    // The state and lists published now (for the window thread).
    std::shared_ptr<const Snapshot> snapshot() const { return snapshot_.load(); }
    void take_snapshot();
    void run_command(const QString& command, const QString& value);

signals:
    // Emitted on an HTTP thread; received queued on the window thread, in arrival order.
    void command(const QString& command, const QString& value);
    // A command ran (recognised or not) on the window thread.
    void command_done(const QString& command);
    void snapshot_taken();

private:
    host::PlaybackHost& playback_;
    host::ChannelSource& channels_;
    host::WindowChrome& chrome_;
    host::Clock& clock_;
    host::Guide* guide_;
    Operations ops_;
    std::string token_;
    std::string page_;
    std::unique_ptr<AttemptLimiter> limiter_;
    std::unique_ptr<http::Server> server_;
    int port_ = 0;
    QTimer timer_;
    std::atomic<std::shared_ptr<const Snapshot>> snapshot_;
    QPointer<RemoteDialog> dialog_;
    bool shut_down_ = false;
};

}  // namespace zelvo::remote

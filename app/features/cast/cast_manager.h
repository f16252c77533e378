#pragma once
// Casting the main player's channel to a Chromecast / Android TV found on the network, through
// libVLC's renderer discovery. The renderer stays on the main player while casting, so every
// channel played meanwhile goes to the device too.
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "features/feature.h"
#include "host/playback_host.h"
#include "host/window_chrome.h"
#include "media/renderers.h"

class QAction;

namespace zelvo::cast {

// The common play path (zapping's): rebuilds the media with the current options and plays it.
using PlayPath = std::function<bool(const std::shared_ptr<const Channel>&)>;

struct Timings {
    // The hint when nothing was found this long after the window opened.
    int empty_hint_ms = 12000;
    // Casting counts as failed when the player's time has not advanced this long after cast_to.
    int connect_limit_ms = 20000;
};

class CastManager final : public QObject, public Feature {
    Q_OBJECT
public:
    CastManager(host::PlaybackHost& playback, host::WindowChrome& chrome, PlayPath play,
                Timings timings = {});
    ~CastManager() override;

    void start() override;
    void shutdown() override;

    // Starts discovery once; true while a discoverer runs.
    bool start_discovery();
    void stop_discovery();
    bool discovering() const { return discoverer_ && discoverer_->running(); }
    // Whether start_discovery was tried and found no discoverer.
    bool discovery_unavailable() const { return unavailable_; }

    // The renderer's name, undecodable bytes dropped; "Dispositivo" when it has none.
    static QString item_name(const media::RendererItem& item);

    // Casts the current channel (and every later play) to the renderer; false with the reason
    // when libVLC refused it.
    bool cast_to(const media::RendererItem& item, QString* error = nullptr);
    // Back to the PC; nothing while local.
    void stop_cast();

    bool casting() const { return !cast_item_.empty(); }
    // Casting, and the device has not yet shown that it plays (the time has not advanced).
    bool connecting() const { return casting() && connecting_; }
    const QString& cast_name() const { return cast_name_; }
    // The devices announced and not yet deleted, in announcement order.
    const std::vector<media::RendererItem>& devices() const { return devices_; }

    // "📺 Transmitir para a TV (Chromecast)...": the dialog, discovery started.
    void open_dialog();
    QDialog* dialog() const { return dialog_; }
    const Timings& timings() const { return timings_; }

    static QString failure_text();

signals:
    void found(const zelvo::media::RendererItem& item);
    void lost(const zelvo::media::RendererItem& item);
    // Casting started, connected, failed or stopped.
    void cast_changed();
    // The cast failed after it was accepted; playback is back on the PC.
    void cast_failed(const QString& text);

private:
    void on_added(const media::RendererItem& item);
    void on_deleted(const media::RendererItem& item);
    void watch_player();
    void unwatch_player();
    void on_time(qint64 ms);
    void fail();
    // Clears the renderer; false (logged) when libVLC refused that.
    bool clear_renderer();
    void replay();

    host::PlaybackHost& playback_;
    host::WindowChrome& chrome_;
    PlayPath play_;
    Timings timings_;
    std::unique_ptr<media::RendererDiscoverer> discoverer_;
    bool unavailable_ = false;
    std::vector<media::RendererItem> devices_;
    media::RendererItem cast_item_;
    QString cast_name_;
    bool connecting_ = false;
    bool played_ = false;
    // The run of time samples that proves the device plays (see on_time).
    static constexpr qint64 kSteadyMs = 2000;
    static constexpr qint64 kMaxSampleGapMs = 1500;
    QElapsedTimer clock_;
    qint64 first_time_ = -1;
    qint64 first_sample_ = 0;
    qint64 last_time_ = -1;
    qint64 last_sample_ = 0;
    QTimer connect_timer_;
    std::vector<QMetaObject::Connection> player_links_;
    QPointer<QAction> menu_entry_;
    QPointer<QDialog> dialog_;
    bool shut_down_ = false;
};

}  // namespace zelvo::cast

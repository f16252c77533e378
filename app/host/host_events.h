#pragma once
// What happens in the window that features react to. Emitted on the window thread.
#include <QObject>
#include <QString>
#include <memory>

#include "core/channel.h"
#include "host/play_origin.h"

namespace zelvo::host {

class HostEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A list reached the screen (saved list: its id; temporary list: empty).
    void list_delivered(const QString& playlist_id);
    // The main player was handed a channel.
    void channel_started(std::shared_ptr<const zelvo::Channel> channel, zelvo::host::PlayOrigin origin);
    // The user pressed stop (not a channel change).
    void user_stopped();
    // The main player was paused (true) or resumed (false) on request.
    void pause_changed(bool paused);
    void language_changed(const QString& language);
    void geometry_changed();
    void fullscreen_changed(bool fullscreen);
    // The close sequence began; features stop their timers and requests.
    void closing();
    // The picture-in-picture's own list arrived (its channel count) or failed (the text shown).
    void pip_list_delivered(int count);
    void pip_list_failed(const QString& error);
};

}  // namespace zelvo::host

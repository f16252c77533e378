#pragma once
// libVLC's player events re-emitted as Qt signals on the thread that owns this object. The
// callbacks run on libVLC's event thread and only post; they never touch widgets.
#include <vlc/vlc.h>

#include <QObject>

namespace zelvo::media {

class PlayerEvents : public QObject {
    Q_OBJECT
public:
    // Attaches to the player's event manager; detach() (or the destructor) must run before the
    // player is released.
    PlayerEvents(libvlc_media_player_t* player, QObject* parent = nullptr);
    ~PlayerEvents() override;
    void detach();

signals:
    void video_output(int count);
    void playing();
    void paused();
    void stopped();
    void end_reached();
    void error_occurred();

private:
    static void on_event(const libvlc_event_t* event, void* self);
    libvlc_media_player_t* player_ = nullptr;
};

}  // namespace zelvo::media

/*
 * Bridges a libVLC media player's events to Qt signals. The constructor attaches one static
 * callback for six event types; each callback posts a queued lambda carrying the type, and the
 * video output count, to this object, and the lambda emits the matching signal on the owner's
 * thread. detach() removes the same six and clears the player pointer, so later calls and the
 * destructor do nothing more.
 */
#include "media/vlc_events.h"

#include <QMetaObject>
#include <array>

namespace zelvo::media {
namespace {

constexpr std::array<libvlc_event_type_t, 6> kEvents{
    libvlc_MediaPlayerVout,    libvlc_MediaPlayerPlaying,     libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError};

}  // namespace

PlayerEvents::PlayerEvents(libvlc_media_player_t* player, QObject* parent)
    : QObject(parent), player_(player) {
    auto* manager = libvlc_media_player_event_manager(player_);
    // Attach results are not checked; detach() removes all six types regardless.
    for (auto type : kEvents) libvlc_event_attach(manager, type, &PlayerEvents::on_event, this);
}

PlayerEvents::~PlayerEvents() { detach(); }

void PlayerEvents::detach() {
    if (!player_) return;
    // libVLC holds its event lock while a callback runs, so after this no callback is running.
    auto* manager = libvlc_media_player_event_manager(player_);
    for (auto type : kEvents) libvlc_event_detach(manager, type, &PlayerEvents::on_event, this);
    player_ = nullptr;
}

void PlayerEvents::on_event(const libvlc_event_t* event, void* self) {
    auto* events = static_cast<PlayerEvents*>(self);
    const auto type = event->type;
    // Only the video output event carries a count; for every other type it is zero.
    const int count = type == libvlc_MediaPlayerVout ? event->u.media_player_vout.new_count : 0;
    // Posted with the object as context: once it is deleted, pending calls are dropped.
    QMetaObject::invokeMethod(
        events,
        [events, type, count] {
            switch (type) {
            case libvlc_MediaPlayerVout: emit events->video_output(count); break;
            case libvlc_MediaPlayerPlaying: emit events->playing(); break;
            case libvlc_MediaPlayerPaused: emit events->paused(); break;
            case libvlc_MediaPlayerStopped: emit events->stopped(); break;
            case libvlc_MediaPlayerEndReached: emit events->end_reached(); break;
            // Of the six attached types, only libvlc_MediaPlayerEncounteredError reaches this
            // branch.
            default: emit events->error_occurred(); break;
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zelvo::media

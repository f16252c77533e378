#pragma once
// The main screen's playback as features see it.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"
#include "host/play_origin.h"

class QWidget;

namespace zelvo {
class ByteSource;
}
namespace zelvo::media {
class Player;
}

namespace zelvo::host {

class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;

    // Starts the channel on the main screen; false when a guard refused it or it has no address.
    virtual bool play(const std::shared_ptr<const Channel>& channel, PlayOrigin origin) = 0;
    virtual void stop() = 0;
    // The stopped channel is no longer the current one (content that may not be shown).
    virtual void forget_current() = 0;
    // Pauses or resumes the main player; HostEvents::pause_changed follows.
    virtual void set_paused(bool paused) = 0;
    // The window's volume control, 0..100 (it drives the player's volume).
    virtual int volume() const = 0;
    virtual void set_volume(int volume) = 0;
    // The window's mute switch.
    virtual bool muted() const = 0;
    // The picture's display mode key ("auto" when unset).
    virtual QString display_mode() const = 0;
    virtual std::shared_ptr<const Channel> current_channel() const = 0;

    // The main player and the widget it draws into (null while none exists).
    virtual media::Player* main_player() = 0;
    virtual QWidget* video_surface() = 0;

    // Options added to every main media, in registration order (e.g. an audio output).
    using MediaOptions = std::function<std::vector<std::string>(const Channel&)>;
    virtual void add_media_options(MediaOptions contribution) = 0;

    // A reader the main media takes its bytes from instead of the address (null: the address is
    // opened); asked for every main opening after the options. One provider; a later one replaces it.
    using MediaReader = std::function<std::shared_ptr<ByteSource>(const Channel&)>;
    virtual void set_media_reader(MediaReader reader) = 0;

    // A guard returns false to refuse a play; it tells the user itself why.
    using PlayGuard = std::function<bool(const Channel&, PlayOrigin)>;
    virtual void add_play_guard(PlayGuard guard) = 0;
    // What the guards say of a play that does not go through play() (a second screen).
    virtual bool guards_allow(const Channel& channel, PlayOrigin origin) const = 0;
};

}  // namespace zelvo::host

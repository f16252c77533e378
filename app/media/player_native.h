#pragma once
// The libVLC handles behind a media::Player, for code inside app/media only (renderers, audio tap).
#include <vlc/vlc.h>

#include <string>

#include "media/player.h"

namespace zelvo::media {

struct Player::Native {
    libvlc_instance_t* instance = nullptr;
    libvlc_media_player_t* player = nullptr;
    // The equalizer last set on the player, kept alive while it is in use.
    libvlc_equalizer_t* equalizer = nullptr;
    // The instance's "--aout" value ("" when it chose none): where a detached audio tap returns.
    std::string aout;
};

}  // namespace zelvo::media

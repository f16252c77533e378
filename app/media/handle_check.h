#pragma once
// The runtime validator's questions to a player's libVLC handles: each answer comes from libVLC
// itself, so a player that exists but whose instance lost its modules does not pass.
#include <string>

namespace zelvo::media {

class Player;

struct HandleAnswer {
    bool ok = false;
    std::string detail;
};

// The instance lists the audio output modules it loaded (none: the plugins were not found).
HandleAnswer instance_answers(const Player* player);
// The media player reports a state other than error.
HandleAnswer player_answers(const Player* player);

}  // namespace zelvo::media

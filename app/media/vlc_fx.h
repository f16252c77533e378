#pragma once
// The bridge into libVLC's core: audio filters set as variables on the player's live "audio
// output" objects, the way libVLC's own effects panel does. A parameter change is heard at once;
// a chain change makes libVLC rebuild the filters. The core is the copy the loaded libVLC already
// uses; when it cannot be reached every call degrades (0 outputs, no chain).
#include <optional>
#include <string>
#include <vector>

#include "core/audio_engine.h"

namespace zelvo::media {
class Player;
}

namespace zelvo::media::vlc_fx {

// Whether the core is reachable (looked up on the first call, never again).
bool available();
// Number of audio outputs handled: with set_chain, those whose "audio-filter" took the chain;
// without, every output whose parameters were all written. 0 without core, player or output.
int apply(Player* player, const std::string& chain, const audio_engine::Params& params,
          bool set_chain = true);
// The four equalizer variables (pre-amplification compensated for libVLC's input scaling).
audio_engine::Params eq_params(double preamp_db, const audio_engine::Bands& bands);
// The text variable of the first output that has it; nullopt without core, player or output.
std::optional<std::string> current_chain(Player* player, const char* variable = "audio-filter");
// Tests: behave as if the core could not be found (true) or as loaded (false).
void simulate_missing_core_for_tests(bool missing);

}  // namespace zelvo::media::vlc_fx

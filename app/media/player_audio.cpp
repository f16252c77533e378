// The main player's sound beyond volume: presets, devices, tracks, delay and channel mode.
#include <cmath>

#include "core/pytext.h"
#include "media/player.h"
#include "media/player_native.h"

namespace zelvo::media {

// Builds the list from libVLC's built-in presets, reading each preset's preamp and band gains and
// rounding them; a preset whose name or equalizer cannot be obtained is skipped rather than ending
// the list.
std::vector<Player::EqualizerPreset> Player::equalizer_presets() {
    std::vector<EqualizerPreset> presets;
    const unsigned count = libvlc_audio_equalizer_get_preset_count();
    const unsigned bands = libvlc_audio_equalizer_get_band_count();
    // The preset's bands are filled for exactly ten indices, so any other band count from libVLC
    // yields an empty list.
    if (bands != 10) return presets;
    // Scales by ten, rounds with pytext::round_half_even and scales back; adding 0.0 turns a
    // rounded negative zero into plain 0.0.
    auto r1 = [](float v) { return pytext::round_half_even(double(v) * 10.0) / 10.0 + 0.0; };
    for (unsigned i = 0; i < count; ++i) {
        const char* name = libvlc_audio_equalizer_get_preset_name(i);
        libvlc_equalizer_t* eq = libvlc_audio_equalizer_new_from_preset(i);
        if (!name || !eq) {
            // Only the equalizer was obtained: it is released so skipping this preset leaks
            // nothing.
            if (eq) libvlc_audio_equalizer_release(eq);
            continue;
        }
        EqualizerPreset preset{name, r1(libvlc_audio_equalizer_get_preamp(eq)), {}};
        for (unsigned b = 0; b < 10; ++b)
            preset.bands[b] = r1(libvlc_audio_equalizer_get_amp_at_index(eq, b));
        libvlc_audio_equalizer_release(eq);
        presets.push_back(std::move(preset));
    }
    return presets;
}

// Copies libVLC's linked device list into id and description pairs, a null string becoming empty;
// no devices gives an empty vector, and the list is released only after every entry was copied.
std::vector<Player::AudioDevice> Player::audio_devices() const {
    std::vector<AudioDevice> out;
    libvlc_audio_output_device_t* list = libvlc_audio_output_device_enum(native_->player);
    for (auto* d = list; d; d = d->p_next)
        out.push_back(
            {d->psz_device ? d->psz_device : "", d->psz_description ? d->psz_description : ""});
    if (list) libvlc_audio_output_device_list_release(list);
    return out;
}

bool Player::set_audio_device(const std::string& id) {
    // libVLC answers nothing here; without an output the call has nowhere to go.
    if (libvlc_audio_get_volume(native_->player) < 0) return false;
    // A null module selects the device on the player's current audio output.
    libvlc_audio_output_device_set(native_->player, nullptr, id.c_str());
    return true;
}

bool Player::set_audio_delay_us(qint64 delay_us) {
    // libVLC answers 0 when the delay was accepted, so any other value reads as false.
    return libvlc_audio_set_delay(native_->player, delay_us) == 0;
}

qint64 Player::audio_delay_us() const {
    return libvlc_audio_get_delay(native_->player);
}

bool Player::set_audio_channel(int mode) {
    return libvlc_audio_set_channel(native_->player, mode) == 0;
}

int Player::audio_channel() const {
    return libvlc_audio_get_channel(native_->player);
}

}  // namespace zelvo::media

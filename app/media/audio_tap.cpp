/*
 * Moves a player's decoded audio from libVLC to a LiveStream in real time. libVLC's audio thread
 * calls on_play, which copies each block with its pts into a bounded queue. The pacer thread takes
 * each block, waits until libvlc_clock reaches its pts, scales it by the last volume and mute
 * libVLC reported, and feeds it to the current stream. mutex_ guards stream_ and the pacer's
 * sleep, and shutdown must run before the tap is destroyed, which the destructor does.
 */
#include "media/audio_tap.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/app_log.h"
#include "core/thread_name.h"
#include "media/player.h"
#include "media/player_native.h"

namespace zelvo::media {

using namespace std::chrono_literals;

namespace {

#ifdef _WIN32
constexpr const char* kOutputs[] = {"mmdevice", "directsound", "waveout"};
#else
constexpr const char* kOutputs[] = {"pulse", "alsa"};
#endif

// Unity and above pass unchanged (the player's volume above 100 % is not amplified here); at or
// near zero the block becomes silence.
void apply_gain(std::string& pcm, float gain) {
    // Gain 0.5 turns a sample of 1000 into 500. At 0.999 or more the block is left as it is.
    if (gain >= 0.999f) return;
    if (gain <= 0.001f) {
        std::fill(pcm.begin(), pcm.end(), '\0');
        return;
    }
    // Samples are copied into a vector to get int16 alignment; an odd trailing byte, if any, is
    // left as it is.
    const std::size_t n = pcm.size() / sizeof(std::int16_t);
    std::vector<std::int16_t> s(n);
    std::memcpy(s.data(), pcm.data(), n * sizeof(std::int16_t));
    for (auto& v : s) v = static_cast<std::int16_t>(static_cast<float>(v) * gain);
    std::memcpy(pcm.data(), s.data(), n * sizeof(std::int16_t));
}

}  // namespace

AudioTap::AudioTap(std::shared_ptr<sonos::LiveStream> stream) : stream_(std::move(stream)) {
    pacer_ = std::thread([this] { pace(); });
}

AudioTap::~AudioTap() { shutdown(); }

void AudioTap::set_stream(std::shared_ptr<sonos::LiveStream> stream) {
    std::lock_guard lock(mutex_);
    stream_ = std::move(stream);
}

void AudioTap::attach(Player& player) {
    auto* mp = player.native().player;
    libvlc_audio_set_callbacks(mp, &AudioTap::on_play, &AudioTap::on_pause, &AudioTap::on_resume,
                               &AudioTap::on_flush, &AudioTap::on_drain, this);
    libvlc_audio_set_volume_callback(mp, &AudioTap::on_volume);
    libvlc_audio_set_format(mp, "S16N", sonos::RATE, sonos::CHANNELS);
}

// Tries the output stored for the player's instance first, then each name in kOutputs in order.
bool AudioTap::detach(Player& player) {
    auto& native = player.native();
    if (!native.aout.empty()) {
        if (libvlc_audio_output_set(native.player, native.aout.c_str()) == 0) return true;
        app_log::warning("Saida de som " + native.aout + " recusada");
    }
    for (const char* name : kOutputs)
        if (libvlc_audio_output_set(native.player, name) == 0) return true;
    app_log::warning("Nenhuma saida de som aceita ao desligar o Sonos");
    return false;
}

void AudioTap::shutdown() {
    // Only the first call does anything; later calls return at once.
    if (!alive_.exchange(false)) return;
    {
        // Taking and releasing the mutex here means the pacer is either not yet checking alive_
        // under the lock or already waiting, so the notify below cannot be lost.
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

// libVLC's audio thread: copy and queue, nothing else.
void AudioTap::on_play(void* data, const void* samples, unsigned count, std::int64_t pts) {
    auto* tap = static_cast<AudioTap*>(data);
    Block block{pts, std::string(static_cast<const char*>(samples),
                                 static_cast<std::size_t>(count) * sonos::FRAME_BYTES)};
    tap->queue_.put(std::move(block));
    ++tap->blocks_;
}

void AudioTap::on_pause(void*, std::int64_t) {}
void AudioTap::on_resume(void*, std::int64_t) {}
void AudioTap::on_drain(void*) {}

// Drops the queued blocks so sound from before a flush is never sent.
void AudioTap::on_flush(void* data, std::int64_t) { static_cast<AudioTap*>(data)->queue_.clear(); }

void AudioTap::on_volume(void* data, float volume, bool mute) {
    auto* tap = static_cast<AudioTap*>(data);
    tap->volume_ = volume;
    tap->muted_ = mute;
}

void AudioTap::pace() {
    name_this_thread("sonos-pacer");
    app_log::guarded([this] {
        while (alive_.load()) {
            // The 250 ms timeout makes the loop check alive_ again even when no audio arrives.
            auto block = queue_.take(250ms);
            if (!block) continue;
            // Hand the block on when a sound card would play it.
            const double wait = static_cast<double>(block->pts - libvlc_clock()) / 1e6;
            std::shared_ptr<sonos::LiveStream> stream;
            {
                std::unique_lock lock(mutex_);
                // Blocks already late, or 3 s or more ahead, are sent at once without waiting. A
                // pts 200,000 µs past the clock gives a wait of 0.2 s.
                if (wait > 0 && wait < 3.0)
                    wake_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return !alive_.load(); });
                if (!alive_.load()) return;
                // The stream is copied under the lock, so set_stream can replace it while this
                // block is being fed.
                stream = stream_;
            }
            const float gain = muted_.load() ? 0.0f : std::clamp(volume_.load(), 0.0f, 1.0f);
            apply_gain(block->pcm, gain);
            if (stream) stream->feed(std::move(block->pcm));
        }
    })();
}

}  // namespace zelvo::media

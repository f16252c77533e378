#pragma once
// Takes a player's decoded sound (after its equalizer, effects and volume) away from the sound
// card and hands it to the speakers' live stream at the pace a sound card would play it.
// The tap must outlive every player attached to it: libVLC calls it from the player's audio thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/sonos/bounded_queue.h"
#include "core/sonos/live_stream.h"

namespace zelvo::media {

class Player;

class AudioTap {
public:
    // Starts the pacing thread "sonos-pacer".
    explicit AudioTap(std::shared_ptr<sonos::LiveStream> stream);
    // Shuts down.
    ~AudioTap();
    AudioTap(const AudioTap&) = delete;
    AudioTap& operator=(const AudioTap&) = delete;

    // The stream fed from now on (a new one for each speaker session).
    void set_stream(std::shared_ptr<sonos::LiveStream> stream);

    // Routes the player's sound here (S16N, 44100 Hz, stereo). The player is stopped; the change
    // takes effect at its next play.
    void attach(Player& player);
    // Puts a stopped player back on a real sound output: the one its instance was given, else the
    // first the engine accepts of the system's list. False when none was accepted.
    static bool detach(Player& player);

    // Ends the pacing thread at once. Players stay attached: release or detach them first.
    void shutdown();

    // As libVLC last reported them for the attached player.
    float volume() const { return volume_.load(); }
    bool muted() const { return muted_.load(); }
    std::size_t queued() const { return queue_.size(); }
    // Blocks libVLC has handed to the tap since it was made.
    std::uint64_t blocks_received() const { return blocks_.load(); }

private:
    struct Block {
        std::int64_t pts = 0;  // libVLC clock, microseconds
        std::string pcm;
    };
    static void on_play(void* data, const void* samples, unsigned count, std::int64_t pts);
    static void on_pause(void* data, std::int64_t pts);
    static void on_resume(void* data, std::int64_t pts);
    static void on_flush(void* data, std::int64_t pts);
    static void on_drain(void* data);
    static void on_volume(void* data, float volume, bool mute);

    void pace();

    sonos::BoundedQueue<Block> queue_{sonos::TAP_QUEUE};
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> muted_{false};
    std::atomic<bool> alive_{true};
    std::atomic<std::uint64_t> blocks_{0};
    std::mutex mutex_;  // stream_, and the pacer's sleep
    std::condition_variable wake_;
    std::shared_ptr<sonos::LiveStream> stream_;
    std::thread pacer_;
};

}  // namespace zelvo::media

#pragma once
// The live MP3 stream the speakers play: real sound from the audio tap, silence where there is
// none (a channel change, a pause), encoded at a constant 320 kbps and handed to every listener.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/sonos/bounded_queue.h"

namespace zelvo::sonos {

inline constexpr int RATE = 44100;
inline constexpr int CHANNELS = 2;
inline constexpr int FRAME_BYTES = 4;
inline constexpr int FIRST_PORT = 8765;
inline constexpr int LAST_PORT = 8789;
inline constexpr const char* LIVE_PATHS[] = {"/live.mp3", "/zelvo.mp3"};
inline constexpr const char* APP_NAME = "ZELVO Stream Player";
inline constexpr const char* FW_RULE = "ZELVO Stream Player (Sonos)";
inline constexpr int BITRATE_KBPS = 320;

inline constexpr std::size_t TAP_QUEUE = 600;
inline constexpr std::size_t INPUT_QUEUE = 400;
inline constexpr std::size_t CLIENT_QUEUE = 400;

// PCM or MP3 bytes; nullptr is the end marker.
using Chunk = std::shared_ptr<const std::string>;
using ClientQueue = BoundedQueue<Chunk>;

class EncoderUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LiveStream {
public:
    struct Config {
        // Monotonic seconds; the steady clock when empty.
        std::function<double()> clock;
        // False: no encoder or silence thread; the owner drives silence_step and encode_pending.
        bool threads = true;
    };

    LiveStream();
    explicit LiveStream(Config config);
    ~LiveStream();
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // Makes the encoder and starts the threads "sonos-mp3" and "sonos-silence". No effect when
    // alive; throws EncoderUnavailable ("Codificador MP3 indisponível: {cause}").
    void start();
    // Ends the threads and every listener (each gets the end marker). No effect when not alive.
    void stop();
    bool alive() const { return alive_.load(); }

    // Real sound, S16 stereo at 44100 Hz.
    void feed(std::string pcm);

    std::shared_ptr<ClientQueue> subscribe();
    void unsubscribe(const std::shared_ptr<ClientQueue>& queue);
    std::size_t client_count() const;

    int bitrate() const { return BITRATE_KBPS; }
    std::uint64_t bytes_out() const { return bytes_out_.load(); }

    // One step of the silence thread: the frames of silence it queued (0 for none).
    std::int64_t silence_step();
    // Encodes what the input queue holds now and hands it on; false once the end marker came.
    bool encode_pending();
    // Seconds of sound on the timeline since start, and the input queue's length.
    double covered() const;
    std::size_t input_size() const { return input_.size(); }

private:
    struct Encoder;
    double now() const;
    void encode(const std::string& pcm);
    void encoder_loop();
    void silence_loop();

    Config config_;
    BoundedQueue<Chunk> input_{INPUT_QUEUE};
    std::vector<std::shared_ptr<ClientQueue>> clients_;
    mutable std::mutex mutex_;  // t0_, covered_, last_feed_, clients_
    std::atomic<bool> alive_{false};
    double t0_ = 0;
    double covered_ = 0;
    double last_feed_ = 0;
    bool fed_ = false;
    std::atomic<std::uint64_t> bytes_out_{0};
    std::unique_ptr<Encoder> encoder_;
    std::thread encoder_thread_, silence_thread_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

}  // namespace zelvo::sonos

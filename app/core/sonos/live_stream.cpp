/*
 * Keeps a timeline of the seconds of audio queued since start, fills any shortfall with zeroed
 * PCM, and encodes the queue to constant-bitrate MP3 with LAME. feed and silence_step advance
 * covered_ under mutex_ and push into input_. The encoder thread drains input_ and copies each MP3
 * chunk pointer into every subscribed client queue. stop pushes null markers so the encoder thread
 * and each listener end.
 */
#include "core/sonos/live_stream.h"

#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/app_log.h"
#include "core/thread_name.h"

namespace zelvo::sonos {

using namespace std::chrono_literals;

// Owns the LAME handle and reuses its output and sample buffers across calls.
struct LiveStream::Encoder {
    lame_global_flags* flags = nullptr;
    std::vector<unsigned char> out;
    std::vector<short> pcm;
    ~Encoder() {
        if (flags) lame_close(flags);
    }
};

LiveStream::LiveStream() : LiveStream(Config{}) {}

LiveStream::LiveStream(Config config) : config_(std::move(config)) {}

LiveStream::~LiveStream() { stop(); }

double LiveStream::now() const {
    if (config_.clock) return config_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LiveStream::start() {
    // The encoder is fully set up before alive_ turns true, so a thrown EncoderUnavailable leaves
    // the stream stopped.
    if (alive_.load()) return;
    auto enc = std::make_unique<Encoder>();
    enc->flags = lame_init();
    if (!enc->flags) throw EncoderUnavailable("Codificador MP3 indisponível: lame_init falhou");
    lame_set_in_samplerate(enc->flags, RATE);
    lame_set_out_samplerate(enc->flags, RATE);
    lame_set_num_channels(enc->flags, CHANNELS);
    lame_set_mode(enc->flags, STEREO);
    lame_set_VBR(enc->flags, vbr_off);
    lame_set_brate(enc->flags, BITRATE_KBPS);
    lame_set_quality(enc->flags, 2);
    // A live stream has no end to write a VBR/Info tag at.
    lame_set_bWriteVbrTag(enc->flags, 0);
    if (int rc = lame_init_params(enc->flags); rc < 0)
        throw EncoderUnavailable("Codificador MP3 indisponível: lame_init_params devolveu " + std::to_string(rc));
    encoder_ = std::move(enc);
    {
        std::lock_guard lock(mutex_);
        t0_ = now();
        covered_ = 0;
        last_feed_ = 0;
        fed_ = false;
    }
    input_.clear();
    alive_ = true;
    if (config_.threads) {
        encoder_thread_ = std::thread([this] { encoder_loop(); });
        silence_thread_ = std::thread([this] { silence_loop(); });
    }
}

void LiveStream::stop() {
    // exchange lets only the first of several concurrent stops go on.
    if (!alive_.exchange(false)) return;
    input_.put(nullptr);
    {
        // Taking and releasing wake_mutex_ before notifying means the silence thread is either
        // before its predicate check or already waiting, so the wake-up is not lost.
        std::lock_guard lock(wake_mutex_);
    }
    wake_.notify_all();
    std::vector<std::shared_ptr<ClientQueue>> clients;
    {
        std::lock_guard lock(mutex_);
        clients.swap(clients_);
    }
    // A full queue loses its oldest chunk to make room for the marker.
    for (auto& q : clients) q->put(nullptr);
    if (encoder_thread_.joinable()) encoder_thread_.join();
    if (silence_thread_.joinable()) silence_thread_.join();
}

void LiveStream::feed(std::string pcm) {
    if (!alive_.load() || pcm.empty()) return;
    {
        std::lock_guard lock(mutex_);
        const double t = now();
        // Sound back after a gap that silence did not fill: the timeline restarts at now, so the
        // silence thread does not make up the gap in one burst.
        if (covered_ < t - t0_ - 1.0) covered_ = t - t0_;
        // Each frame is 4 bytes, so 17640 bytes add 17640 / 4 / 44100 = 0.1 s.
        covered_ += static_cast<double>(pcm.size()) / FRAME_BYTES / RATE;
        last_feed_ = t;
        fed_ = true;
    }
    input_.put(std::make_shared<const std::string>(std::move(pcm)));
}

std::int64_t LiveStream::silence_step() {
    if (!alive_.load()) return 0;
    std::int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        const double t = now();
        // Silence is added only before any feed, or once real sound has stopped for more than 0.25
        // s.
        if (fed_ && t - last_feed_ <= 0.25) return 0;
        const double need = t - t0_ - covered_;
        // At most 0.5 s is filled per step. For example, a need of 0.8 s queues 22050 frames now
        // and the rest on a later step.
        frames = static_cast<std::int64_t>(std::min(need, 0.5) * RATE);
        if (frames <= 0) return 0;
        covered_ += static_cast<double>(frames) / RATE;
    }
    input_.put(std::make_shared<const std::string>(static_cast<std::size_t>(frames) * FRAME_BYTES, '\0'));
    return frames;
}

double LiveStream::covered() const {
    std::lock_guard lock(mutex_);
    return covered_;
}

std::shared_ptr<ClientQueue> LiveStream::subscribe() {
    auto q = std::make_shared<ClientQueue>(CLIENT_QUEUE);
    std::lock_guard lock(mutex_);
    // alive_ is checked under mutex_, so during a stop this queue either lands in clients_ before
    // stop swaps them out, or comes back already ended.
    if (!alive_.load()) {
        q->put(nullptr);  // nothing will ever come
        return q;
    }
    clients_.push_back(q);
    return q;
}

void LiveStream::unsubscribe(const std::shared_ptr<ClientQueue>& queue) {
    std::lock_guard lock(mutex_);
    std::erase(clients_, queue);
}

std::size_t LiveStream::client_count() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

void LiveStream::encode(const std::string& pcm) {
    auto& enc = *encoder_;
    const int frames = static_cast<int>(pcm.size() / FRAME_BYTES);
    if (frames <= 0) return;
    // Output room is frames * 5 / 4 + 7200 bytes; for example, 1024 frames get 8480 bytes.
    enc.out.resize(static_cast<std::size_t>(frames) * 5 / 4 + 7200);
    // Native-endian S16 pairs, as LAME's interleaved input wants them.
    enc.pcm.resize(static_cast<std::size_t>(frames) * CHANNELS);
    // Only whole frames are copied; a trailing partial frame is ignored.
    std::memcpy(enc.pcm.data(), pcm.data(), enc.pcm.size() * sizeof(short));
    const int n = lame_encode_buffer_interleaved(enc.flags, enc.pcm.data(), frames, enc.out.data(),
                                                 static_cast<int>(enc.out.size()));
    if (n < 0) {
        app_log::warning("Sonos: erro do codificador MP3 (" + std::to_string(n) + "), bloco descartado");
        return;
    }
    // LAME may hold samples back and return 0 bytes; nothing is handed on then.
    if (n == 0) return;
    bytes_out_ += static_cast<std::uint64_t>(n);
    auto chunk = std::make_shared<const std::string>(reinterpret_cast<const char*>(enc.out.data()),
                                                     static_cast<std::size_t>(n));
    std::vector<std::shared_ptr<ClientQueue>> clients;
    {
        std::lock_guard lock(mutex_);
        // The list is copied so the puts run without mutex_, and subscribe and unsubscribe are not
        // held up meanwhile.
        clients = clients_;
    }
    for (auto& q : clients) q->put(chunk);
}

bool LiveStream::encode_pending() {
    // A zero wait drains only what is already queued, for owners running with threads off.
    while (auto item = input_.take(0ms)) {
        if (!*item) return false;
        encode(**item);
    }
    return true;
}

void LiveStream::encoder_loop() {
    name_this_thread("sonos-mp3");
    app_log::guarded([this] {
        for (;;) {
            auto item = input_.take(200ms);
            // A timeout ends the loop once alive_ is false, even if no end marker arrives.
            if (!item) {
                if (!alive_.load()) return;
                continue;
            }
            if (!*item) return;
            encode(**item);
        }
    })();
}

void LiveStream::silence_loop() {
    name_this_thread("sonos-silence");
    app_log::guarded([this] {
        std::unique_lock lock(wake_mutex_);
        while (alive_.load()) {
            // The lock is dropped around silence_step so stop is not held up. The wait returns
            // early once alive_ is false.
            lock.unlock();
            silence_step();
            lock.lock();
            wake_.wait_for(lock, 50ms, [this] { return !alive_.load(); });
        }
    })();
}

}  // namespace zelvo::sonos

/*
 * Captures a player's PCM and libVLC log messages for measurement. The constructor routes libVLC's
 * audio play callback and log callback to a heap State, which is shared between libVLC's threads
 * and the caller under one mutex. play adds up the squared samples per channel and times each
 * delivery. level, frames and longest_gap_us read the totals since the last reset, and the log
 * grows until the capture is destroyed.
 */
#include "media/audio_capture.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/player_native.h"

namespace zelvo::media {

struct AudioCapture::State {
    mutable std::mutex lock;
    double sum_left = 0;
    double sum_right = 0;
    std::size_t frames = 0;
    qint64 last_us = -1;
    qint64 longest_gap_us = 0;
    std::vector<std::string> log;

    static qint64 now_us() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Samples are interleaved stereo S16, as set by libvlc_audio_set_format. The squares are added
    // up before the lock is taken, which keeps the critical section short.
    static void play(void* data, const void* samples, unsigned count, int64_t) {
        auto* s = static_cast<State*>(data);
        const auto* pcm = static_cast<const int16_t*>(samples);
        double l = 0, r = 0;
        for (unsigned i = 0; i < count; ++i) {
            const double a = pcm[2 * i] / 32768.0;
            const double b = pcm[2 * i + 1] / 32768.0;
            l += a * a;
            r += b * b;
        }
        const qint64 now = now_us();
        std::lock_guard guard(s->lock);
        s->sum_left += l;
        s->sum_right += r;
        s->frames += count;
        // The first delivery after a reset only records its time; a gap is measured from the
        // second delivery on.
        if (s->last_us >= 0) s->longest_gap_us = std::max(s->longest_gap_us, now - s->last_us);
        s->last_us = now;
    }

    static void log_line(void* data, int, const libvlc_log_t*, const char* fmt, va_list args) {
        auto* s = static_cast<State*>(data);
        char buf[1024];
        // Lines longer than 1023 bytes are cut off by vsnprintf.
        std::vsnprintf(buf, sizeof buf, fmt, args);
        std::lock_guard guard(s->lock);
        s->log.emplace_back(buf);
    }
};

AudioCapture::AudioCapture(Player& player) : player_(player), state_(std::make_unique<State>()) {
    auto& n = player_.native();
    // Only the play callback is set; pause, resume, flush and drain are left null.
    libvlc_audio_set_callbacks(n.player, &State::play, nullptr, nullptr, nullptr, nullptr,
                               state_.get());
    libvlc_audio_set_format(n.player, "S16N", kRate, 2);
    libvlc_log_set(n.instance, &State::log_line, state_.get());
}

// The log callback is removed and the player stopped before state_ is freed, so no callback can
// reach freed memory.
AudioCapture::~AudioCapture() {
    auto& n = player_.native();
    // Once these return libVLC calls neither back.
    libvlc_log_unset(n.instance);
    libvlc_media_player_stop(n.player);
}

// Clears only the level and timing totals; log lines are kept.
void AudioCapture::reset() {
    std::lock_guard guard(state_->lock);
    state_->sum_left = state_->sum_right = 0;
    state_->frames = 0;
    state_->last_us = -1;
    state_->longest_gap_us = 0;
}

std::size_t AudioCapture::frames() const {
    std::lock_guard guard(state_->lock);
    return state_->frames;
}

AudioCapture::Level AudioCapture::level() const {
    std::lock_guard guard(state_->lock);
    Level level;
    level.frames = state_->frames;
    if (state_->frames == 0) return level;
    // RMS over all frames, converted to dBFS. A full-scale square wave gives 0 dB, and amplitude
    // 16384 gives 20·log10(0.5) ≈ -6.02 dB. Pure silence gives -200.
    auto db = [&](double sum) {
        const double rms = std::sqrt(sum / double(state_->frames));
        return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
    };
    level.left_db = db(state_->sum_left);
    level.right_db = db(state_->sum_right);
    return level;
}

qint64 AudioCapture::longest_gap_us() const {
    std::lock_guard guard(state_->lock);
    return state_->longest_gap_us;
}

std::vector<std::string> AudioCapture::log_lines() const {
    std::lock_guard guard(state_->lock);
    return state_->log;
}

int AudioCapture::log_count(const std::string& text) const {
    std::lock_guard guard(state_->lock);
    int n = 0;
    for (const auto& line : state_->log)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace zelvo::media

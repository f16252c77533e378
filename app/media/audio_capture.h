#pragma once
// The decoded, filtered sound of a player taken from libVLC's audio callbacks (16-bit native,
// 48 kHz stereo) instead of a sound device, with its level per channel and the gaps between
// deliveries; and the player's libVLC log lines. For measuring what the effects do (tests, bench).
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::media {

class Player;

class AudioCapture {
public:
    static constexpr unsigned kRate = 48000;
    // Must be made before the player's first play; the player must outlive it.
    explicit AudioCapture(Player& player);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    struct Level {
        double left_db = -200;  // RMS, dB relative to full scale
        double right_db = -200;
        std::size_t frames = 0;
    };
    // Starts a new measurement window.
    void reset();
    // Frames received since the last reset.
    std::size_t frames() const;
    Level level() const;
    // The longest wait between two deliveries since the last reset (microseconds of wall time).
    qint64 longest_gap_us() const;

    // The player's libVLC log lines so far (all levels), and how many contain the text.
    std::vector<std::string> log_lines() const;
    int log_count(const std::string& text) const;

    struct State;

private:
    Player& player_;
    std::unique_ptr<State> state_;
};

}  // namespace zelvo::media

#pragma once
// Keeping the picture in step with the speakers: the input buffer a delay needs, whether a new
// delay needs a restart, and how a lateness measurement becomes a stored delay.
#include <optional>
#include <string>
#include <vector>

namespace zelvo::sonos {

inline constexpr int DEFAULT_SYNC_MS = 3000;
inline constexpr int MAX_SYNC_MS = 9000;

// max(delay, 2500) + 2500 ms.
int caching_for(int delay_ms);
// "3,0 s": ms / 1000 with one decimal and a comma.
std::string secs(int ms);
int clamp_sync(int ms);

// What a new delay does while the tap exists: the sound moves at once, and the player restarts only
// when the delay no longer fits the buffer (new delay + 1500 above it).
struct SyncChange {
    int sync_ms = DEFAULT_SYNC_MS;  // clamped
    bool restart = false;
    int buffer_ms = 0;              // the buffer after the change
};
SyncChange decide_sync(int requested_ms, int current_buffer_ms);

// libVLC's audio delay in ms: the user's own delay minus the speakers' lateness (the sound goes out
// that much earlier than the picture).
long long audio_delay_ms(long long user_delay_ms, int shift_ms);

// One measurement step: a position read returned p (whole seconds) after prev; d is the seconds of
// stream delivered at the middle of that read. A sample exists only when the position just ticked.
std::optional<double> sample_for(int prev, int p, double delivered_s);
// The middle sample after sorting (the upper middle for an even count); none for no samples.
std::optional<double> median_sample(std::vector<double> samples);

// What the window does with a measurement: rejected (outside 0.3..9.0 s), or the delay rounded to
// 50 ms; `store` when it differs from the stored one by 100 ms or more.
struct MeasureOutcome {
    bool usable = false;
    int ms = 0;
    bool store = false;
};
MeasureOutcome judge_measurement(std::optional<double> seconds, int stored_ms);

// "H:MM:SS" in seconds; none when unreadable (e.g. "NOT_IMPLEMENTED").
std::optional<int> parse_rel_time(const std::string& text);

}  // namespace zelvo::sonos

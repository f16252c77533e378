/*
 * Pure rules for keeping the speakers in sync. decide_sync clamps a requested delay and, when the
 * delay no longer fits, sizes a new input buffer with caching_for. sample_for, median_sample and
 * judge_measurement turn position reads into a delay rounded to 50 ms that is worth storing.
 */
#include "core/sonos/sync_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvo::sonos {

// A delay of 1000 gives 5000 ms and a delay of 3000 gives 5500, so the buffer is never below 5000.
int caching_for(int delay_ms) { return std::max(delay_ms, 2500) + 2500; }

std::string secs(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ms / 1000.0);
    std::string text = buf;
    // 3000 ms prints as "3.0", which becomes "3,0 s".
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " s";
}

int clamp_sync(int ms) { return std::clamp(ms, 0, MAX_SYNC_MS); }

SyncChange decide_sync(int requested_ms, int current_buffer_ms) {
    SyncChange change;
    change.sync_ms = clamp_sync(requested_ms);
    // A request of 12000 against a 5500 buffer clamps to 9000; 9000 + 1500 = 10500 exceeds 5500,
    // so the player restarts with an 11500 buffer. A request of 3000 gives 4500, which fits, so
    // the buffer stays 5500.
    change.restart = change.sync_ms + 1500 > current_buffer_ms;
    change.buffer_ms = change.restart ? caching_for(change.sync_ms) : current_buffer_ms;
    return change;
}

long long audio_delay_ms(long long user_delay_ms, int shift_ms) { return user_delay_ms - shift_ms; }

std::optional<double> sample_for(int prev, int p, double delivered_s) {
    // With prev 4, p 5 and 7.3 s delivered, the sample is 2.3 s; a repeated or skipped second
    // gives none.
    if (p != prev + 1) return std::nullopt;
    return delivered_s - p;
}

std::optional<double> median_sample(std::vector<double> samples) {
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

MeasureOutcome judge_measurement(std::optional<double> seconds, int stored_ms) {
    MeasureOutcome out;
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.3 || *seconds > 9.0) return out;
    out.usable = true;
    // 1.234 s is 24.68 steps of 50 ms, which rounds to 25 and gives 1250; against a stored 1200
    // the gap is 50, so store stays false.
    out.ms = static_cast<int>(std::lround(*seconds * 1000.0 / 50.0)) * 50;
    out.store = std::abs(out.ms - stored_ms) >= 100;
    return out;
}

std::optional<int> parse_rel_time(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // A 4th field read by %c means trailing text, so "1:02:03x" is rejected while "1:02:03" gives
    // 3723.
    if (std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3) return std::nullopt;
    if (h < 0 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

}  // namespace zelvo::sonos

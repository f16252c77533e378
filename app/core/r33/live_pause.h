#pragma once
// When a live opening may be paused and how far behind live the picture is.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo::r33 {

inline constexpr std::uint64_t kMinFreeBytes = 2147483648ULL;  // below this the engine hangs opening
inline constexpr long long kLiveDelayShownAfter = 5;

enum class PauseMode { Direct, Buffered, LowDisk };

// Buffered only for a live http(s) address with the option on and 2 GiB free; LowDisk when only
// the space is missing.
PauseMode pause_mode(bool option_on, bool live, std::string_view url, std::uint64_t free_bytes);

// Free bytes on the folder's disk, the folder made first; 0 when either fails.
std::uint64_t free_space(const std::filesystem::path& folder);

// Deletes what an earlier run left in the folder (failures ignored).
void empty_folder(const std::filesystem::path& folder);

// The delay behind live: the pauses of this opening added up, and the one running.
class LiveDelay {
public:
    void reset() {
        accumulated_ms_ = 0;
        paused_since_.reset();
    }
    // The player's pause state at a moment (monotonic ms).
    void observe(bool paused, std::int64_t now_ms);
    long long seconds(std::int64_t now_ms) const;
    bool paused() const { return paused_since_.has_value(); }

private:
    std::int64_t accumulated_ms_ = 0;
    std::optional<std::int64_t> paused_since_;
};

// "⏭ Ao vivo  -MM:SS" once the delay passes 5 s; empty otherwise (the button hides).
QString go_live_text(bool live, long long delay_seconds);

}  // namespace zelvo::r33

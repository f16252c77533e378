#pragma once
// The on-screen features' keys of r33_settings.json, read through the shared store so that the
// organizer's keys stay as they are. A key missing or of the wrong type reads as its default.
#include <memory>
#include <string_view>

#include "core/r33_settings.h"

namespace zelvo::r33 {

struct Flag {
    const char* key;
    bool fallback;
};
inline constexpr Flag kOsdBanner{"osd_banner", true};
inline constexpr Flag kLivePause{"live_pause", true};
inline constexpr Flag kAutoNextEpisode{"auto_next_episode", true};
inline constexpr Flag kFallbackSources{"fallback_sources", true};
inline constexpr Flag kGlobalMediaKeys{"global_media_keys", false};
inline constexpr Flag kAllFlags[] = {kOsdBanner, kLivePause, kAutoNextEpisode, kFallbackSources, kGlobalMediaKeys};

class Options {
public:
    explicit Options(std::shared_ptr<R33SettingsStore> store) : store_(std::move(store)) {}
    bool get(const Flag& flag) const;
    void set(const Flag& flag, bool on);
    // Writes the whole map now, defaults included for keys the file lacked; false when it failed.
    bool save();
    R33SettingsStore& store() { return *store_; }

private:
    std::shared_ptr<R33SettingsStore> store_;
};

}  // namespace zelvo::r33

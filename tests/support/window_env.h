#pragma once
// What every test that builds the main window sets first: a normal start (not the validator's),
// engines that make no sound and open no window of their own, a watchdog that never fires inside
// the test process, and the data folders.
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "core/storage.h"
#include "media/engines.h"
#include "ui/main_window/main_window.h"

namespace zelvo::test {

inline void prepare_window_test() {
    ::unsetenv("ZELVO_VALIDATOR");
    media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    MainWindow::close_watchdog_ms = 3'600'000;
    storage::ensure_app_dirs();
}

// No settings, favourites, saved lists or list caches: the window starts as on a new machine.
inline void clear_window_data() {
    namespace fs = std::filesystem;
    for (const char* file : {storage::SETTINGS_FILE, storage::PLAYLISTS_FILE, storage::FAVORITES_FILE,
                             "r32_settings.json", "r33_settings.json", "channel_health.json"})
        fs::remove(storage::app_path(file));
    // The profiles' favourites would fill favorites.json again, the lock hide channels.
    for (const char* file : {"profiles.json", "history.json", "parental.json", "parental_attempts.json",
                             "favorite_collections.json"})
        fs::remove(storage::app_path("complete_suite") / file);
    for (const char* folder :
         {storage::PLAYLIST_SNAPSHOT_DIR, storage::PLAYLIST_PARSED_CACHE_DIR, storage::PLAYLIST_CACHE_DIR})
        fs::remove_all(storage::app_path(folder));
    storage::ensure_app_dirs();
}

// The seek bar's two time labels: elapsed, then total.
inline std::pair<QLabel*, QLabel*> seek_times(MainWindow& w) {
    return {w.findChild<QLabel*>(QStringLiteral("seek_elapsed_label")),
            w.findChild<QLabel*>(QStringLiteral("seek_total_label"))};
}

}  // namespace zelvo::test

#pragma once
// RUNTIME_VALIDATOR: proves on the installed machine that the player can run. It checks the
// player's and the media engine's files, libcurl and its certificates, libVLC and Qt, builds the
// real main window with its features (no list loaded), runs their checks, and closes it all in
// order. Console lines for the installation engine, a JSON report in the data folder.
#include <chrono>
#include <filesystem>
#include <ostream>

#include "ui/main_window/main_window.h"

namespace zelvo::validator {

struct Options {
    std::filesystem::path executable;   // the validator's own file ("Executable:")
    std::filesystem::path base_folder;  // the install folder: the player's files are checked there
    // The window's features; empty: the player's own list.
    MainWindow::FeatureInstaller install_features;
    std::ostream* out = nullptr;  // null: standard output
    std::ostream* err = nullptr;  // null: standard error
    // For the application object when the process has none yet.
    int* argc = nullptr;
    char** argv = nullptr;
    // How long the close waits for the process-wide pool's tasks.
    std::chrono::milliseconds pool_limit{30000};
};

// Runs the checks in order and returns the exit code: 0 when every check passed and the shutdown
// finished, 1 at the first failure or error. An application object it created is gone by then.
int run(const Options& options);

// True after a run whose close left a background task running: its application object was left
// alive (destroying it would wait for the task), so the process must end without exit's clean-up.
bool work_left_running();

}  // namespace zelvo::validator

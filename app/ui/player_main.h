#pragma once
// The player's start-up: splash, main window, event loop.
#include <chrono>
#include <functional>

namespace zelvo {

class MainWindow;

struct PlayerHooks {
    // Called once the window is constructed and shown (benchmarks, the validator).
    std::function<void(MainWindow&)> window_shown;
};

// Runs the player and returns the event loop's result. Errors of the construction propagate.
// When background tasks outlive the close by 1.5 s, a normal end leaves at once (exit code 0).
// SIGTERM and SIGINT close the window as the user does (Linux). Nothing of Qt is left to use
// after it returns: the application object is gone, or left behind for good when tasks still run.
int run_player(int argc, char** argv, const PlayerHooks& hooks = {});

// The end of run_player after the event loop returned `code`: finish_background_work for 1.5 s,
// and when tasks still run after a normal end, the process ends at once with exit code 0.
int finish_player(int code);

// True when the player ended with tasks that ignored the cancellation still running: the caller
// must then end the process without running exit's clean-up under them.
bool background_work_abandoned();

// After the event loop: cancels transfers, drops queued tasks and waits up to `limit` for running
// ones. False when some still run; the process must then end without waiting for them.
bool finish_background_work(std::chrono::milliseconds limit);

}  // namespace zelvo

#pragma once
// Starts the built ZELVO_Start as a user would, on a data folder of its own, with the user
// stand-in preloaded (it clicks a channel and reports paint and playback), and watches it from
// outside: its X window, its exit status, its process group and its data folder.
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::test {

struct RealProgramPaths {
    std::filesystem::path program;     // the built ZELVO_Start
    std::filesystem::path stand_in;    // the user stand-in library (LD_PRELOAD)
    std::filesystem::path local_data;  // LOCALAPPDATA; the data folder is below it
    std::filesystem::path work;        // the report and the program's console output go here
};

using Clock = std::chrono::steady_clock;

// Polls `done` every `step` until it holds or `limit` passes.
template <typename Fn>
bool wait_for(Fn&& done, std::chrono::milliseconds limit,
              std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return done();
        const ::timespec pause{0, static_cast<long>(step.count()) * 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

class RealProgram {
public:
    explicit RealProgram(RealProgramPaths paths);
    ~RealProgram();  // a program still running is killed with its group
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    // Starts the program in a process group of its own; false when it could not be started.
    bool start();
    pid_t pid() const { return pid_; }
    Clock::time_point started_at() const { return started_; }

    // When the stand-in first reported `event` ("painted", "group_clicked", "channel_clicked",
    // "video_output", "player_released", "about_to_quit") at or after `not_before`; nullopt when
    // it has not (yet).
    std::optional<Clock::time_point> event_time(const std::string& event,
                                                Clock::time_point not_before = {}) const;

    // Reaps the program when it has ended; its wait status is then in status().
    bool poll_exit();
    bool exited() const { return exited_; }
    int status() const { return status_; }
    Clock::time_point exited_at() const { return exited_at_; }
    // True once nothing of the program's process group is left.
    bool group_gone() const;

    std::filesystem::path data_folder() const;
    // Every app.log line of the run (app.log and its rotated copies).
    std::string app_log() const;
    std::string console() const;  // what the program wrote to stdout and stderr
    // The wait status in words: "exit 0", "signal 11", "running".
    std::string status_text() const;

private:
    RealProgramPaths paths_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    Clock::time_point started_{}, exited_at_{};
};

// Steady clock time as the stand-in writes it (nanoseconds of CLOCK_MONOTONIC).
Clock::time_point from_ns(long long ns);

}  // namespace zelvo::test

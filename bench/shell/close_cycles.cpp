// Open, play, close cycles of the real ZELVO_Start (bench/shell/close_cycles.sh runs it under
// its own Xvfb display). Each cycle starts the program on the same data folder, waits until a
// channel plays (the user stand-in clicks one), types Ctrl+Q and waits until the process and its
// group are gone. Prints one line per cycle, then the crash reports found and the medians.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/real_program/real_program.h"
#include "support/real_program/x11_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelvo::test::Clock;

// Returns b minus a in milliseconds as a double; the result is negative when b comes before a.
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes the vector by value so the caller's order is left as it was. An empty vector gives 0. An
// even count averages the two middle values: {4,1,3,2} sorts to 1,2,3,4 and gives (2+3)/2 = 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts matches that do not overlap, because each search resumes after the end of the previous
// match. For example, "aaaa" searched for "aa" gives 2.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// A file that is missing or cannot be opened yields an empty string, so its counts below come out
// as 0.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: close_cycles LOCALAPPDATA WORK_DIR [CYCLES]\n");
        return 2;
    }
    const fs::path local = argv[1];
    const fs::path work = argv[2];
    // A non-numeric count parses as 0 and is raised to 1. Without the argument there are 100
    // cycles.
    const int cycles = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    fs::create_directories(work);
    zelvo::test::X11Session x;
    const std::string title = "ZELVO Stream Player Native v";

    // The timing vectors only grow for cycles that ended. paint and click_to_frame can hold fewer
    // samples than frame and close, because their events are optional.
    std::vector<double> paint, frame, click_to_frame, close;
    int nonzero = 0, not_played = 0, not_ended = 0;
    for (int i = 1; i <= cycles; ++i) {
        // Every cycle gets a fresh program on the same LOCALAPPDATA and work folder. The logs read
        // after the loop therefore cover all cycles.
        zelvo::test::RealProgram program({ZELVO_START_PATH, ZELVO_STAND_IN_PATH, local, work});
        if (!program.start()) {
            std::fprintf(stderr, "cycle %d: could not start the program\n", i);
            return 1;
        }
        unsigned long window = 0;
        // Keeps the window id once it is found, so later polls skip the X11 search. The wait ends
        // when both the window and a video_output event exist, or as soon as the process exits, so
        // a dead program does not hold the loop for the full 60 s.
        auto ready = [&] {
            if (!window) window = x.find_top_level(program.pid(), title);
            return (window && program.event_time("video_output")) || program.poll_exit();
        };
        // The check on exited() tells apart a wait that ended because the process died from one
        // that ended because the channel played.
        if (!zelvo::test::wait_for(ready, 60s, 2ms) || program.exited()) {
            ++not_played;
            std::printf("cycle %d: no channel played (%s)\n", i, program.status_text().c_str());
            continue;  // the destructor ends what is left
        }
        // The clock is taken before the keystroke, so close_ms also covers the delivery of Ctrl+Q.
        const auto requested = Clock::now();
        x.type_ctrl_chord(window, "q");
        // Both the reaped process and an empty process group are required, so children that are
        // still running keep the cycle open.
        auto gone = [&] { return program.poll_exit() && program.group_gone(); };
        if (!zelvo::test::wait_for(gone, 30s, 2ms)) {
            ++not_ended;
            std::printf("cycle %d: still running 30 s after Ctrl+Q\n", i);
            continue;
        }
        const double close_ms = ms_between(requested, Clock::now());
        const auto status = program.status();
        // A signal death counts here as well as any non-zero exit code.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++nonzero;
        const auto painted = program.event_time("painted");
        // played holds a value at this point, because the wait above only passes without an exit
        // once video_output has been recorded.
        const auto played = program.event_time("video_output");
        if (const auto clicked = program.event_time("channel_clicked"))
            click_to_frame.push_back(ms_between(*clicked, *played));
        if (painted) paint.push_back(ms_between(program.started_at(), *painted));
        frame.push_back(ms_between(program.started_at(), *played));
        close.push_back(close_ms);
        // A start_to_paint_ms of -1.0 marks a cycle that recorded no paint event.
        std::printf(
            "cycle %d: %s start_to_paint_ms %.1f start_to_frame_ms %.1f close_to_gone_ms %.1f\n", i,
            program.status_text().c_str(), painted ? paint.back() : -1.0, frame.back(), close_ms);
        // The flush makes each line appear as its cycle ends, even when stdout is a pipe.
        std::fflush(stdout);
    }

    const fs::path data = local / "ZELVOStreamPlayerNative";
    std::string log;
    // Missing rotated logs add nothing, and the watchdog count does not depend on the order of
    // concatenation.
    for (const char* name : {"app.log.3", "app.log.2", "app.log.1", "app.log"})
        log += read_all(data / name);
    std::printf("cycles %d\n", cycles);
    std::printf("crash_reports_in_fatal_error_log %zu\n",
                count_of(read_all(data / "fatal_error.log"), "Erro fatal:"));
    std::printf("startup_error_log_present %d\n", fs::exists(data / "startup_error.log") ? 1 : 0);
    std::printf("nonzero_exit_codes %d\n", nonzero);
    std::printf("watchdog_lines %zu\n", count_of(log, "Fechamento excedeu o tempo limite"));
    std::printf("cycles_without_playback %d\n", not_played);
    std::printf("cycles_not_ended %d\n", not_ended);
    // paint or click_to_frame can still be empty here; their medians then print 0.
    if (!close.empty()) {
        std::printf("close_to_gone_ms_median %.1f\n", median(close));
        std::printf("close_to_gone_ms_max %.1f\n", *std::max_element(close.begin(), close.end()));
        std::printf("start_to_first_paint_ms_median %.1f\n", median(paint));
        std::printf("start_to_first_frame_ms_median %.1f\n", median(frame));
        std::printf("channel_click_to_first_frame_ms_median %.1f\n", median(click_to_frame));
    }
    // Only cycles that did not play, did not end or exited badly fail the run. Crash reports and
    // watchdog lines are printed but do not change the exit code.
    return not_played || not_ended || nonzero ? 1 : 0;
}

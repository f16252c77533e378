// Whole-process timings of the player window: process start to the first painted window, and
// close request to process end. Run under a display (bench/shell/run.sh uses xvfb-run -a).
// Prints one figure per line: the median of the runs and every run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/main_window/main_window.h"
#include "ui/player_main.h"

// Passed to posix_spawn, so the child inherits this process's environment, including its display.
extern char** environ;

namespace {

// The parent subtracts the child's printed stamps from its own. The figures therefore rely on
// steady_clock readings being comparable across the two processes.
long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(zelvo::MainWindow& w) : window_(w) {}
    // Returning false lets every paint through to the window. seen_ limits the stamp and the close
    // timer to the first paint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("painted %lld\n", now_ns());
            std::fflush(stdout);
            // The callback fires 500 ms after the first paint. Its stamp is printed before the
            // close request, so close_ms runs from the request until the parent reaps the child.
            QTimer::singleShot(500, &window_, [this] {
                std::printf("close %lld\n", now_ns());
                std::fflush(stdout);
                window_.request_app_close();
            });
        }
        return false;
    }

private:
    zelvo::MainWindow& window_;
    bool seen_ = false;
};

int child(int argc, char** argv) {
    zelvo::PlayerHooks hooks;
    FirstPaint* watcher = nullptr;
    // The hook runs when the window is shown, and the filter stays installed for the whole of
    // run_player.
    hooks.window_shown = [&](zelvo::MainWindow& w) {
        watcher = new FirstPaint(w);
        w.installEventFilter(watcher);
    };
    return zelvo::run_player(argc, argv, hooks);
}

struct Run {
    double paint_ms = 0, close_ms = 0;
};

// The start stamp is taken before the spawn, so paint_ms includes the process launch. The end
// stamp is taken after waitpid, so close_ms includes the exit.
bool one_run(const char* self, Run& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Closing the read end in the child leaves only the parent holding it.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char arg[] = "--child";
    char* argv[] = {const_cast<char*>(self), arg, nullptr};
    pid_t pid = 0;
    const long long start = now_ns();
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) return false;
    // The parent must drop its copy of the write end; otherwise read would never see EOF after the
    // child ends.
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    const long long end = now_ns();
    close(fds[0]);
    long long painted = 0, closed = 0;
    // The offsets 8 and 6 skip the "painted " and "close " prefixes, and only the first occurrence
    // of each is used.
    if (auto p = text.find("painted "); p != std::string::npos) painted = std::atoll(text.c_str() + p + 8);
    if (auto c = text.find("close "); c != std::string::npos) closed = std::atoll(text.c_str() + c + 6);
    // A child killed by a signal fails the run, as does one missing either stamp. A non-zero exit
    // code is still accepted.
    if (!painted || !closed || !WIFEXITED(status)) return false;
    // If start is 1000000000 ns and painted is 1350000000 ns, paint_ms is 350.0.
    out.paint_ms = static_cast<double>(painted - start) / 1e6;
    out.close_ms = static_cast<double>(end - closed) / 1e6;
    return true;
}

// An even count takes the upper middle value: {1,2,3,4} gives v[2] = 3. The vector here is never
// empty, since runs is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark starts itself again with --child; that copy runs the player instead of the
    // measuring loop.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    // A non-numeric run count is raised to 1. Without the argument there are 5 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> paint, close;
    for (int i = 0; i < runs; ++i) {
        Run r;
        // /proc/self/exe spawns this same binary, whatever path it was started from.
        if (!one_run("/proc/self/exe", r)) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        paint.push_back(r.paint_ms);
        close.push_back(r.close_ms);
        std::printf("run %d: start_to_first_paint_ms %.1f close_to_exit_ms %.1f\n", i + 1, r.paint_ms, r.close_ms);
    }
    std::printf("start_to_first_paint_ms_median %.1f\n", median(paint));
    std::printf("close_to_exit_ms_median %.1f\n", median(close));
    return 0;
}

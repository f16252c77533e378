#include "real_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace zelvo::test {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

Clock::time_point from_ns(long long ns) {
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

RealProgram::RealProgram(RealProgramPaths paths) : paths_(std::move(paths)) {}

RealProgram::~RealProgram() {
    if (pid_ > 0 && !exited_) {
        ::kill(-pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

bool RealProgram::start() {
    // The program picks its own platform (xcb under the test's display).
    auto replaced = [](std::string_view var) {
        // Inherited entries with these prefixes are dropped, so each appears once, with the test's
        // value or not at all.
        for (const char* name :
             {"QT_QPA_PLATFORM=", "LOCALAPPDATA=", "DBUS_SESSION_BUS_ADDRESS=", "ZELVO_DEBUG=",
              "LD_PRELOAD=", "ZELVO_STAND_IN_REPORT=", "ZELVO_VALIDATOR="})
            if (var.starts_with(name)) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    env.push_back("LOCALAPPDATA=" + paths_.local_data.string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    env.push_back("ZELVO_DEBUG=1");
    env.push_back("LD_PRELOAD=" + paths_.stand_in.string());
    env.push_back("ZELVO_STAND_IN_REPORT=" + (paths_.work / "stand_in_report.txt").string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::error_code ec;
    // Removed before the spawn so event_time never reads a line from an earlier run.
    fs::remove(paths_.work / "stand_in_report.txt", ec);
    const std::string out = (paths_.work / "console.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child a group leader whose group id is its own pid, which the destructor
    // and group_gone rely on.
    posix_spawnattr_setpgroup(&attr, 0);
    std::string program = paths_.program.string();
    char* argv[] = {program.data(), nullptr};
    started_ = Clock::now();
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

std::optional<Clock::time_point> RealProgram::event_time(const std::string& event,
                                                         Clock::time_point not_before) const {
    std::istringstream lines(read_all(paths_.work / "stand_in_report.txt"));
    std::string name;
    long long ns = 0;
    // Returns the first matching line at or after not_before: with "painted 5000" then "painted
    // 9000" and not_before at 6000 ns, the result is 9000 ns.
    while (lines >> name >> ns)
        if (name == event && from_ns(ns) >= not_before) return from_ns(ns);
    return std::nullopt;
}

bool RealProgram::poll_exit() {
    if (exited_) return true;
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    // 0 means still running and -1 an error; once reaped the pid cannot be waited on again, hence
    // exited_.
    if (r != pid_) return false;
    exited_ = true;
    status_ = st;
    exited_at_ = Clock::now();
    return true;
}

bool RealProgram::group_gone() const {
    if (pid_ <= 0) return true;
    // Signal 0 only probes; ESRCH means no process in the group is left, while any other error
    // counts as still there.
    return ::kill(-pid_, 0) != 0 && errno == ESRCH;
}

fs::path RealProgram::data_folder() const {
    return paths_.local_data / "ZELVOStreamPlayerNative";
}

std::string RealProgram::app_log() const {
    std::string all;
    for (const char* name : {"app.log.3", "app.log.2", "app.log.1", "app.log"})
        all += read_all(data_folder() / name);
    return all;
}

std::string RealProgram::console() const {
    return read_all(paths_.work / "console.txt");
}

std::string RealProgram::status_text() const {
    if (!exited_) return "running";
    if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
    return "status " + std::to_string(status_);
}

}  // namespace zelvo::test

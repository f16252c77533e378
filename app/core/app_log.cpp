/*
 * Keeps one process-wide logger that opens app.log in the storage app directory on first use,
 * drops lines below the active level, stamps each line with the time and the thread's name, and
 * rotates the file as it nears MAX_BYTES. Every public writer takes the logger's timed mutex and
 * goes through write_locked, which runs lazy setup, the level filter, any rotation and the write,
 * in that order; log_within waits for the mutex only for a bounded time. describe turns an
 * exception into a demangled type and redacted text for the trace lines. swallowed rate-limits
 * repeated catch sites through a keyed time map, and install_excepthook puts on_terminate in front
 * of the previous terminate handler.
 */
#include "core/app_log.h"

#include <cxxabi.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/redact.h"
#include "core/storage.h"

namespace zelvo::app_log {

namespace fs = std::filesystem;

namespace {

// Captured during static initialisation; thread_name compares the calling thread against it to
// hand out "MainThread".
const std::thread::id g_main_thread = std::this_thread::get_id();
// The cached name of this thread; empty means it has not been named or asked for yet.
thread_local std::string t_thread_name;
// Feeds the numbered fallback names; a thread draws a number the first time it asks for its name,
// so numbers follow the order in which threads first log.
std::atomic<int> g_thread_counter{0};

// All fields are guarded by mu; the *_locked methods expect the caller to hold it.
struct Logger {
    std::timed_mutex mu;
    bool initialised = false;
    bool detailed = false;
    fs::path file;
    std::FILE* out = nullptr;  // null: lines are dropped
    // Bytes in the open file, seeded from its end on open and grown only by lines written in full.
    std::uintmax_t size = 0;
    // Zero lets rotation run as soon as the size limit is reached; after a failed rotation it
    // holds the size at which the next attempt is allowed.
    std::uintmax_t retry_rotation_at = 0;
    static constexpr std::uintmax_t kRotationRetryBytes = 64 * 1024;

    // On any failure out stays null and size 0, so later lines are dropped instead of raising.
    void open_locked() {
        if (out) std::fclose(out);
        out = nullptr;
        size = 0;
        try {
            if (file.has_parent_path()) fs::create_directories(file.parent_path());
        } catch (...) {
            return;
        }
        out = std::fopen(file.c_str(), "ab");
        if (!out) return;
        // Before the first write, the position of a stream opened for appending is not guaranteed
        // to be the end, so seek there before reading it; a negative ftell counts as an empty
        // file.
        std::fseek(out, 0, SEEK_END);
        long pos = std::ftell(out);
        size = pos > 0 ? static_cast<std::uintmax_t>(pos) : 0;
    }

    void ensure_init_locked() {
        if (initialised) return;
        // Set before the steps that can fail, so a throwing app_dir is not retried on every line
        // and logging simply stays off.
        initialised = true;
        detailed = detailed_mode_from_env(std::getenv("ZELVO_DEBUG"));
        try {
            file = storage::app_dir() / "app.log";
        } catch (...) {
            return;
        }
        open_locked();
    }

    // True unless the path surely does not exist (an unreadable status counts as taken).
    static bool taken(const fs::path& p) {
        std::error_code ec;
        const auto st = fs::symlink_status(p, ec);
        // A permission error, for example, sets ec to something other than "no such file", so the
        // name counts as taken and the shift stops there.
        return ec ? ec != std::errc::no_such_file_or_directory : st.type() != fs::file_type::not_found;
    }

    // app.log.3 goes, then each file moves one name up, oldest first, and only into a free name.
    // A step that fails (on Windows, a file another program holds open) stops the shift, so no
    // copy is ever overwritten; the lines then go on into the current file. False on a failure.
    bool rotate_locked() {
        std::fclose(out);
        out = nullptr;
        std::error_code ec;
        // name(0) is the live file and name(BACKUP_COUNT) the oldest copy.
        auto name = [&](int i) { return i == 0 ? file : fs::path(file.string() + "." + std::to_string(i)); };
        fs::remove(name(BACKUP_COUNT), ec);
        bool shifted = true;
        // With three backups: .3 is removed, then .2 goes to .3, .1 to .2 and app.log to .1. If .3
        // could not be removed, .2 finds it taken and nothing moves at all.
        for (int i = BACKUP_COUNT - 1; i >= 0 && shifted; --i) {
            if (!taken(name(i))) continue;
            if (taken(name(i + 1))) {
                shifted = false;
            } else {
                fs::rename(name(i), name(i + 1), ec);
                shifted = !ec;
            }
        }
        // Reopens whatever now has the base name: a fresh empty file after a full shift, the old
        // file in append mode after a stopped one.
        open_locked();
        return shifted;
    }

    void write(Level level, std::string_view text) {
        std::lock_guard lk(mu);
        write_locked(level, text);
    }

    void write_locked(Level level, std::string_view text) {
        ensure_init_locked();
        if (level < (detailed ? Level::Debug : Level::Info)) return;
        if (!out) return;
        std::string line = format_line(level, text);
        // size > 0 keeps an empty file from rotating even when one line alone exceeds the limit.
        // Example: size 2,097,000 plus a 200-byte line reaches 2,097,152, so the file rotates
        // first.
        if (size > 0 && size + line.size() >= MAX_BYTES && size >= retry_rotation_at) {
            // After a failed rotation, the next attempt waits for another 64 KiB of lines.
            retry_rotation_at = rotate_locked() ? 0 : size + kRotationRetryBytes;
        }
        // The reopen inside rotate_locked can fail and leave out null.
        if (!out) return;
        if (std::fwrite(line.data(), 1, line.size(), out) == line.size()) size += line.size();
        // Each line is flushed at once, so its bytes have left the process's buffer before the
        // mutex is released.
        std::fflush(out);
    }

    // Builds "<local date time>,<ms> <LEVEL padded to 7> [<thread>] <text>\n"; the milliseconds
    // are the epoch count modulo 1000, and localtime_r is the POSIX reentrant form.
    static std::string format_line(Level level, std::string_view text) {
        using namespace std::chrono;
        auto now = system_clock::now();
        std::time_t secs = system_clock::to_time_t(now);
        int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm tm{};
        localtime_r(&secs, &tm);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        const char* name = "INFO";
        switch (level) {
            case Level::Debug: name = "DEBUG"; break;
            case Level::Info: name = "INFO"; break;
            case Level::Warning: name = "WARNING"; break;
            case Level::Error: name = "ERROR"; break;
            case Level::Critical: name = "CRITICAL"; break;
        }
        char head[128];
        std::snprintf(head, sizeof head, "%s,%03d %-7s [", stamp, ms, name);
        std::string line = head;
        // Runs under mu but touches only thread-local state and the atomic counter.
        line += thread_name();
        line += "] ";
        line.append(text);
        line += '\n';
        return line;
    }
};

Logger& logger() {
    static Logger* l = new Logger;  // never destroyed: threads may log during exit
    return *l;
}

// Falls back to the mangled name when demangling fails; the buffer the ABI allocates is released
// with free.
std::string demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string r = status == 0 && d ? d : mangled;
    std::free(d);
    return r;
}

struct ErrorInfo {
    std::string type;
    std::string text;
};

// rethrow_exception needs a non-null pointer; log_exception, swallowed and on_terminate check for
// one first. Values not derived from std::exception get their type from the ABI and an empty text,
// or "desconhecido" when no type is available.
ErrorInfo describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {demangle(typeid(e).name()), redact_text(e.what())};
    } catch (...) {
        auto* t = abi::__cxa_current_exception_type();
        return {t ? demangle(t->name()) : "desconhecido", ""};
    }
}

std::string trace_text(const ErrorInfo& info, const std::source_location& where) {
    return "  " + info.type + ": " + info.text + "\n  capturado em " + where.file_name() + ":" +
           std::to_string(where.line()) + " (" + where.function_name() + ")";
}

// Both separators count, so "a/b\\c.cpp" gives "c.cpp".
std::string base_name(const char* path) {
    std::string_view p(path);
    size_t slash = p.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

using Key = std::tuple<std::string, std::string, unsigned, std::string>;
std::mutex g_swallow_mu;
// Maps (where, file, line, error type) to the last time that key was logged; entries are removed
// only by the test reset.
std::map<Key, std::chrono::steady_clock::time_point>& swallow_memory() {
    static auto* m = new std::map<Key, std::chrono::steady_clock::time_point>;
    return *m;
}

std::terminate_handler g_previous_terminate = nullptr;

// current_exception is non-null only when terminate was reached with an exception in flight; abort
// ends the process if the previous handler returns.
void on_terminate() {
    if (auto e = std::current_exception()) report_uncaught(e);
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

// Only exact spellings count as off after trimming: " false " is off, but "FALSE" and "no" turn
// detailed mode on.
bool detailed_mode_from_env(const char* value) {
    if (!value) return false;
    std::string_view v(value);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    return !(v.empty() || v == "0" || v == "false" || v == "False");
}

// Takes mu and may trigger lazy setup, so it must not be called while mu is held.
bool detailed_mode() {
    auto& l = logger();
    std::lock_guard lk(l.mu);
    l.ensure_init_locked();
    return l.detailed;
}

void set_thread_name(std::string name) { t_thread_name = std::move(name); }

std::string thread_name() {
    if (!t_thread_name.empty()) return t_thread_name;
    if (std::this_thread::get_id() == g_main_thread) return t_thread_name = "MainThread";
    QString qt = QThread::currentThread() ? QThread::currentThread()->objectName() : QString();
    // The counter is bumped before the name is chosen, so a thread that takes its Qt object name
    // also uses up a number.
    int n = ++g_thread_counter;
    if (qt == QLatin1String("Thread (pooled)"))
        t_thread_name = "pool-" + std::to_string(n);
    else if (!qt.isEmpty())
        t_thread_name = qt.toStdString();
    else
        t_thread_name = "Thread-" + std::to_string(n);
    return t_thread_name;
}

void debug(std::string_view m) { logger().write(Level::Debug, m); }
void info(std::string_view m) { logger().write(Level::Info, m); }
void warning(std::string_view m) { logger().write(Level::Warning, m); }
void error(std::string_view m) { logger().write(Level::Error, m); }
void critical(std::string_view m) { logger().write(Level::Critical, m); }

bool log_within(Level level, std::string_view message, std::chrono::milliseconds wait) {
    auto& l = logger();
    std::unique_lock lk(l.mu, std::defer_lock);
    // The mutex is timed so this caller can give up; once it gets the lock, the write may still
    // include a rotation.
    if (!lk.try_lock_for(wait)) return false;
    l.write_locked(level, message);
    return true;
}

void log_exception(Level level, std::string_view message, std::exception_ptr err,
                   std::source_location where) {
    std::string text(message);
    if (err) {
        text += '\n';
        text += trace_text(describe(err), where);
    }
    logger().write(level, text);
}

// The body sits in a try block so that nothing escapes this noexcept function; called outside a
// catch block, current_exception is null and nothing is logged.
void swallowed(std::string_view where, std::source_location site) noexcept {
    try {
        auto err = std::current_exception();
        if (!err) return;
        ErrorInfo info = describe(err);
        Key key{std::string(where), site.file_name(), site.line(), info.type};
        auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lk(g_swallow_mu);
            auto& memory = swallow_memory();
            auto it = memory.find(key);
            // A suppressed repeat does not refresh the stored time: hits at 0 s and 10 s log once,
            // a hit at 31 s logs again and restarts the window.
            if (it != memory.end() && now - it->second < std::chrono::seconds(30)) return;
            memory[key] = now;
        }
        std::string location = base_name(site.file_name()) + ":" + std::to_string(site.line());
        std::string line = "ignorado em " + location + ": " + info.type + ": " + info.text;
        // Called after the swallow mutex is released. The detailed form goes out at Debug with the
        // full trace; otherwise one Info line, which passes the normal level filter.
        if (detailed_mode())
            logger().write(Level::Debug, line + "\n" + trace_text(info, site));
        else
            logger().write(Level::Info, line);
    } catch (...) {
    }
}

void report_uncaught(std::exception_ptr error, std::source_location where) noexcept {
    try {
        ErrorInfo info = describe(error);
        std::string trace = trace_text(info, where);
        logger().write(Level::Critical, "Excecao nao tratada\n" + trace);
        // Also goes to stderr, so the report survives when the log file cannot be opened.
        std::fprintf(stderr, "Excecao nao tratada\n%s\n", trace.c_str());
    } catch (...) {
    }
}

void install_excepthook() {
    static std::once_flag once;
    // call_once keeps a second install from saving on_terminate as its own previous handler, which
    // would make it call itself.
    std::call_once(once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

void reopen_for_tests(const fs::path& file, bool detailed) {
    auto& l = logger();
    std::lock_guard lk(l.mu);
    // Marking the logger initialised keeps ensure_init_locked from replacing the test file and
    // mode with app_dir and ZELVO_DEBUG.
    l.initialised = true;
    l.detailed = detailed;
    l.file = file;
    l.retry_rotation_at = 0;
    l.open_locked();
}

void reset_swallowed_memory_for_tests() {
    std::lock_guard lk(g_swallow_mu);
    swallow_memory().clear();
}

}  // namespace zelvo::app_log

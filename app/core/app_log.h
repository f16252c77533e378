#pragma once
// The player's one rotating log, app.log in the data folder, shared by every thread.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace zelvo::app_log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

inline constexpr std::uintmax_t MAX_BYTES = 2 * 1024 * 1024;
inline constexpr int BACKUP_COUNT = 3;

// ZELVO_DEBUG trimmed is anything but "", "0", "false", "False".
bool detailed_mode_from_env(const char* value);
bool detailed_mode();

// The name this thread carries in log lines ("MainThread" for the process's first thread).
void set_thread_name(std::string name);
std::string thread_name();

void debug(std::string_view message);
void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);
void critical(std::string_view message);
// For a thread that must not wait behind a writer that may hang (the close watchdog): the line is
// written only when the log is free within `wait`; false when it was not.
bool log_within(Level level, std::string_view message, std::chrono::milliseconds wait);
// A message followed by the trace of an error (type, text and where it was caught).
void log_exception(Level level, std::string_view message, std::exception_ptr error,
                   std::source_location where = std::source_location::current());

// Inside a catch block only: one line per (where, catch site, error type) every 30 s at most.
void swallowed(std::string_view where = {},
               std::source_location site = std::source_location::current()) noexcept;

// Uncaught errors (std::terminate, thread bodies run through guarded) become the critical line
// "Excecao nao tratada" with their trace.
void install_excepthook();
// Logs an error that nothing caught; the event loop and the threads go on.
void report_uncaught(std::exception_ptr error,
                     std::source_location where = std::source_location::current()) noexcept;

// Wraps a thread body so that an error escaping it is logged instead of ending the process.
template <typename F>
auto guarded(F fn, std::source_location where = std::source_location::current()) {
    return [fn = std::move(fn), where]() mutable noexcept {
        try {
            fn();
        } catch (...) {
            report_uncaught(std::current_exception(), where);
        }
    };
}

// Test hooks: point the logger at another file (re-opening it) and reset the swallowed memory.
void reopen_for_tests(const std::filesystem::path& file, bool detailed);
void reset_swallowed_memory_for_tests();

}  // namespace zelvo::app_log

namespace zelvo {
// Shorthand used everywhere: zelvo::swallowed("onde") inside a catch block.
using app_log::swallowed;
}  // namespace zelvo

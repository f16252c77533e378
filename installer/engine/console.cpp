// Console output, the install log, the step log and the failure screen.
#include <cstdio>

#include "installer/core/engine_text.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"
#include "installer/win/win_app.h"

namespace zelvo::install::engine {

namespace text = engine_text;

// Engine-wide state, filled by set_paths and discover_offline before the install steps read it.
Paths g_paths;
Offline g_offline;

std::string u8(const fs::path& p) { return win::u8(p); }

std::string env_text(const wchar_t* name) { return win::env_text(name); }

namespace {

void write_out(const std::string& line, Colour colour) {
    win::print_line(line, colour);
}

// Opens, appends and closes the file on every line, creating it if absent. Shared read and write
// access lets others use the file in the meantime, and any failure throws.
void append_line(const fs::path& file, const std::string& line) {
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + u8(file) + ": " + system_message(GetLastError()));
    std::string bytes = line + "\r\n";
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The error is taken before CloseHandle, which may overwrite the last error.
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) throw std::runtime_error("write " + u8(file) + ": " + system_message(err));
}

std::string now_stamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Fraction and offset are passed as zero, so the stamp carries whole seconds of local time.
    return log_stamp({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 0, 0});
}

}  // namespace

// Reads the precise clock, converts it to local time and derives the UTC offset in minutes.
// FILETIME counts 100 ns ticks, 600,000,000 per minute, so local time three hours behind UTC gives
// -180.
LocalTime local_now() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    FILETIME local;
    FileTimeToLocalFileTime(&ft, &local);
    SYSTEMTIME t;
    FileTimeToSystemTime(&local, &t);
    auto ticks = [](const FILETIME& f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    int64_t offset = (static_cast<int64_t>(ticks(local)) - static_cast<int64_t>(ticks(ft))) / 600'000'000;
    // The remainder after 10,000,000 ticks is the fraction of the second, in 100 ns units.
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, static_cast<uint32_t>(ticks(local) % 10'000'000),
            static_cast<int>(offset)};
}

void say(const std::string& line, Colour colour) { write_out(line, colour); }

// The file is written first; if that throws, nothing reaches the console.
void log(const std::string& line) {
    append_line(g_paths.log_file, now_stamp() + "  " + line);
    write_out(line, Colour::normal);
}

// A step line goes to the step log and then, stamped, to the main log and the console.
void step(const std::string& line) {
    append_line(g_paths.step_log, line);
    log(line);
}

void fail(const std::string& message) {
    // Writing the log may itself be what failed, so that error is shown on the console instead of
    // cutting the failure screen short.
    try {
        log("ERRO: " + message);
    } catch (const std::exception& e) {
        write_out("ERRO: " + message + " (" + e.what() + ")", Colour::normal);
    }
    write_out("", Colour::normal);
    write_out(text::kRule, Colour::red);
    write_out(text::kFailTitle, Colour::red);
    write_out(text::kRule, Colour::red);
    write_out(message, Colour::red);
    write_out("", Colour::normal);
    write_out(text::kMainLog + u8(g_paths.log_file), Colour::yellow);
    write_out(text::kStepsLog + u8(g_paths.step_log), Colour::yellow);
    write_out("", Colour::normal);
    win::print_text(text::kPressEnter);
    (void)win::read_line();  // one line, or end of input
    // Always leaves through EngineExit with code 1, after the user pressed Enter or input ended.
    throw EngineExit{1};
}

void empty_logs() {
    for (const auto& file : {g_paths.log_file, g_paths.step_log}) {
        // TRUNCATE_EXISTING fails on a missing file, and that failure is ignored, so only logs
        // that already exist are emptied.
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

}  // namespace zelvo::install::engine

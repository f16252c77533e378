// Child processes (arguments always quoted by the Windows rules), the stop of a running player, files.
#include <windows.h>


#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"
#include "installer/win/win_app.h"

namespace zelvo::install::engine {

namespace {

// Null and INVALID_HANDLE_VALUE both count as empty: CreateFileW returns the latter on failure.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The program path is passed as the application name, so no search is made for it. The
// command-line buffer is writable, as CreateProcessW requires. The caller must close both returned
// handles.
PROCESS_INFORMATION start(const fs::path& program, const std::vector<std::string>& args, const fs::path* cwd,
                          STARTUPINFOW& si, BOOL inherit, DWORD flags) {
    std::wstring cmd = widen(windows_command_line(u8(program), args));
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, inherit, flags, nullptr,
                        cwd ? cwd->c_str() : nullptr, &si, &pi))
        throw std::runtime_error("exec " + u8(program) + ": " + system_message(GetLastError()));
    return pi;
}

// Splits on LF and drops one CR before it. A last line without a newline is kept, and a final
// newline adds no empty line: "a\r\nb" gives {"a","b"}, and "a\n\n" gives {"a",""}.
std::vector<std::string> split_lines(const std::string& all) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : all) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

Captured run_captured(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                      DWORD timeout_ms) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end, write_end, null_in;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0))
        throw std::runtime_error("pipe: " + system_message(GetLastError()));
    // Only the write end is inheritable, so the child holds no reader.
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    // Created with inheritable attributes, so the child's standard input is NUL and reads end at
    // once.
    null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in.h;
    si.hStdOutput = write_end.h;
    si.hStdError = write_end.h;
    PROCESS_INFORMATION pi = start(program, args, &cwd, si, TRUE, 0);
    // The parent's copy of the write end must be closed, or the pipe would never report its end
    // while the parent still holds a writer.
    CloseHandle(write_end.h);
    write_end.h = nullptr;
    std::string all;
    char buf[4096];
    DWORD got = 0;
    Captured out;
    // A zero timeout means no limit: reading stops only when the pipe breaks.
    if (timeout_ms == 0) {
        while (ReadFile(read_end.h, buf, sizeof buf, &got, nullptr) && got > 0) all.append(buf, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        // Polled, so that a child that neither writes nor ends cannot block the read past the deadline.
        ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            DWORD avail = 0;
            if (!PeekNamedPipe(read_end.h, nullptr, 0, nullptr, &avail, nullptr)) break;  // every writer closed
            if (avail > 0) {
                // Reads no more than PeekNamedPipe reported, so this ReadFile does not wait for
                // the child.
                if (!ReadFile(read_end.h, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr)) break;
                all.append(buf, got);
                continue;
            }
            if (GetTickCount64() >= deadline) {
                TerminateProcess(pi.hProcess, 1);
                out.timed_out = true;
                break;
            }
            // Waits up to 20 ms, returning sooner if the child ends, before the next peek.
            WaitForSingleObject(pi.hProcess, 20);
        }
        // The wait is needed after a termination too, so that the exit code read next is final; a
        // timed-out child reports 1.
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    GetExitCodeProcess(pi.hProcess, &out.exit_code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    out.lines = split_lines(all);
    return out;
}

// No handles are inherited, and the wait has no time limit.
unsigned long run_waiting(const fs::path& program, const std::vector<std::string>& args) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = start(program, args, nullptr, si, FALSE, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

// Both handles are closed at once; the child keeps running on its own.
void launch_detached(const fs::path& program, const fs::path& cwd) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = start(program, {}, &cwd, si, FALSE, 0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

void stop_old_app() { win::stop_players(); }

std::optional<fs::path> find_on_path(const wchar_t* name) {
    wchar_t buf[MAX_PATH * 4];
    // SearchPathW returns the needed size when the buffer is too small, so a value at or above the
    // buffer length is treated as not found.
    DWORD n = SearchPathW(nullptr, name, nullptr, MAX_PATH * 4, buf, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return std::nullopt;
    return fs::path(std::wstring(buf, n));
}

// An iteration or relative-path error breaks the loop and is thrown after it. A failed folder
// creation or file copy throws at once, and existing files are overwritten.
void copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) throw std::runtime_error("mkdir " + u8(to) + ": " + ec.message());
    fs::recursive_directory_iterator it(from, ec), end;
    if (ec) throw std::runtime_error("open " + u8(from) + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        fs::path target = to / fs::relative(it->path(), from, ec);
        if (ec) break;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            if (ec) throw std::runtime_error("mkdir " + u8(target) + ": " + ec.message());
        } else {
            copy_file_over(it->path(), target);
        }
    }
    if (ec) throw std::runtime_error("copy " + u8(from) + ": " + ec.message());
}

void copy_file_over(const fs::path& from, const fs::path& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw std::runtime_error("copy " + u8(from) + " -> " + u8(to) + ": " + system_message(GetLastError()));
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("open " + u8(file) + ": arquivo nao pode ser lido");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing or unreadable file gives 0, the same as an empty file.
uint64_t file_size_or_zero(const fs::path& file) {
    std::error_code ec;
    auto n = fs::file_size(file, ec);
    return ec ? 0 : n;
}

// Every failure is ignored, a missing file included.
void delete_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace zelvo::install::engine

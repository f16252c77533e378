/*
 * Console and system helpers for the installer's small programs. write_out and read_line each take
 * one of two paths: wide console calls with colour when the standard handle is a console,
 * otherwise raw bytes through WriteFile or ReadFile. stop_players walks a process snapshot, reads
 * each command line through command_line_of and lets engine::is_player_process decide which
 * processes to end. The rest are single lookups: environment variables, this executable's path,
 * shell known folders and string values of the per-user uninstall key.
 */
#include "installer/win/win_app.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <stdexcept>

#include "installer/core/engine_rules.h"
#include "installer/core/win_text.h"

namespace zelvo::install::win {

namespace {

WORD attribute(Colour c) {
    switch (c) {
        case Colour::red: return FOREGROUND_RED | FOREGROUND_INTENSITY;
        case Colour::yellow: return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
        case Colour::green: return FOREGROUND_GREEN | FOREGROUND_INTENSITY;
        case Colour::cyan: return FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
        case Colour::normal: break;
    }
    // Plain red, green and blue without intensity. write_out never asks for Colour::normal, so
    // only attribute's own switch can reach this.
    return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
}

void write_out(const std::string& text, Colour colour, bool line_break) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    // GetConsoleMode succeeds only on a console handle, so pipes and files take the byte path
    // below.
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        // Saves the current attributes so the colour can be put back. If they cannot be read, the
        // chosen colour stays set.
        bool have = GetConsoleScreenBufferInfo(out, &info);
        if (colour != Colour::normal) SetConsoleTextAttribute(out, attribute(colour));
        std::wstring w = widen(text);
        WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        if (colour != Colour::normal && have) SetConsoleTextAttribute(out, info.wAttributes);
        // The line break is written after the attributes are restored, in the console's own
        // colour.
        if (line_break) WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
        return;
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::string bytes = line_break ? text + "\r\n" : text;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // A pipe can take fewer bytes than asked, so the loop resumes where the last write
        // stopped. A failure or a zero-byte write ends it rather than spinning.
        if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

// Closes its handle when it goes out of scope. In stop_players that happens on every loop pass,
// including each continue.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The command line of another process, read from its process parameters.
std::string command_line_of(HANDLE process) {
    // Needs a handle opened with query and VM-read rights, as stop_players does. Any failed step
    // gives an empty string.
    PROCESS_BASIC_INFORMATION info{};
    ULONG len = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, &len) != 0 ||
        !info.PebBaseAddress)
        return {};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS params{};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, info.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got))
        return {};
    // Length is in bytes: 40 bytes make a 20-character string. An empty command line returns empty
    // before any read.
    std::wstring cmd(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (cmd.empty() || !ReadProcessMemory(process, params.CommandLine.Buffer, cmd.data(), params.CommandLine.Length, &got))
        return {};
    return narrow(cmd);
}

}  // namespace

void print_line(const std::string& text, Colour colour) { write_out(text, colour, true); }
void print_text(const std::string& text) { write_out(text, Colour::normal, false); }

std::optional<std::string> read_line() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        std::wstring line;
        wchar_t c = 0;
        DWORD got = 0;
        bool any = false;
        // Wide characters from the console. Every CR is dropped and the first LF ends the line.
        while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
            any = true;
            if (c == L'\n') break;
            if (c != L'\r') line.push_back(c);
        }
        // nullopt only when not a single character came. An empty line still read its LF, so it
        // returns "".
        if (!any) return std::nullopt;
        return narrow(line);
    }
    std::string line;
    char c = 0;
    DWORD got = 0;
    bool any = false;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!any) return std::nullopt;
    // The byte path keeps the bytes as read and drops only a CR just before the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string env_text(const wchar_t* name) {
    std::wstring buf(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    // 0 means unset or empty. A value longer than the buffer returns its needed size, so n >= size
    // also gives "".
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return narrow(buf);
}

std::string u8(const fs::path& p) { return narrow(p.wstring()); }

fs::path program_path() {
    std::wstring buf(32768, L'\0');
    // The string is cut to the number of characters GetModuleFileNameW reports copying.
    buf.resize(GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
    return fs::path(buf);
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The path memory is freed on failure too, before the throw. In the uninstaller these calls
    // run inside ignoring_errors.
    if (FAILED(hr) || !raw) {
        if (raw) CoTaskMemFree(raw);
        throw std::runtime_error("pasta do usuario desconhecida: " + system_message(static_cast<unsigned long>(hr)));
    }
    fs::path p(raw);
    CoTaskMemFree(raw);
    return p;
}

std::optional<std::string> uninstall_value(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::string> out;
    // The first query passes no buffer to learn the type and the byte size; only REG_SZ and
    // REG_EXPAND_SZ are read.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One extra character of room, filled with NUL.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS) {
            buf.resize(size / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
            out = narrow(buf);
        }
    }
    RegCloseKey(key);
    return out;
}

void stop_players() {
    Handle snap;
    snap.h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap.h == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snap.h, &entry); more; more = Process32NextW(snap.h, &entry)) {
        // Skips this process so the caller is never ended by its own scan.
        if (entry.th32ProcessID == self) continue;
        Handle process;
        process.h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                entry.th32ProcessID);
        // Processes that cannot be opened with these rights are skipped.
        if (!process.h) continue;
        if (!engine::is_player_process(narrow(entry.szExeFile), command_line_of(process.h))) continue;
        // Waits only when termination was accepted, up to 5 s per process.
        if (TerminateProcess(process.h, 1)) WaitForSingleObject(process.h, 5000);
    }
}

}  // namespace zelvo::install::win

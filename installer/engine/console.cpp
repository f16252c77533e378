// Console output, the install log, the step log and the failure screen.
#include <cstdio>

#include "installer/core/engine_text.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

Paths g_paths;
Offline g_offline;

std::string u8(const fs::path& p) { return narrow(p.wstring()); }

std::string env_text(const wchar_t* name) {
    std::wstring buf(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return narrow(buf);
}

namespace {

WORD attribute(Colour c) {
    switch (c) {
        case Colour::red: return FOREGROUND_RED | FOREGROUND_INTENSITY;
        case Colour::yellow: return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
        case Colour::green: return FOREGROUND_GREEN | FOREGROUND_INTENSITY;
        case Colour::cyan: return FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
        case Colour::normal: break;
    }
    return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
}

// Console: wide text with colour attributes. Pipe or file: UTF-8 bytes without colour.
void write_out(const std::string& line, Colour colour) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        bool have = GetConsoleScreenBufferInfo(out, &info);
        if (colour != Colour::normal) SetConsoleTextAttribute(out, attribute(colour));
        std::wstring w = widen(line);
        WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        if (colour != Colour::normal && have) SetConsoleTextAttribute(out, info.wAttributes);
        WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
        return;
    }
    std::string bytes = line + "\r\n";
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void append_line(const fs::path& file, const std::string& line) {
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + u8(file) + ": " + system_message(GetLastError()));
    std::string bytes = line + "\r\n";
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) throw std::runtime_error("write " + u8(file) + ": " + system_message(err));
}

std::string now_stamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return log_stamp({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 0, 0});
}

}  // namespace

void say(const std::string& line, Colour colour) { write_out(line, colour); }

void log(const std::string& line) {
    append_line(g_paths.log_file, now_stamp() + "  " + line);
    write_out(line, Colour::normal);
}

void step(const std::string& line) {
    append_line(g_paths.step_log, line);
    log(line);
}

void fail(const std::string& message) {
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
    DWORD written = 0;
    std::string prompt = text::kPressEnter;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    // One line, or end of input.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    }
    throw EngineExit{1};
}

void empty_logs() {
    for (const auto& file : {g_paths.log_file, g_paths.step_log}) {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

}  // namespace zelvo::install::engine

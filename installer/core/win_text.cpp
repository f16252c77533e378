/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls, and turns Win32 error
 * codes into text. Each converter first asks for the length it needs, sizes the buffer to it, then
 * converts. Lengths are passed explicitly, so embedded NULs are kept and no terminator is added.
 */
#include "installer/core/win_text.h"

#include <windows.h>

namespace zelvo::install {

std::wstring widen(const std::string& s) {
    // Returns early because the conversion call fails when given a zero length.
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    // The system allocates the buffer, so it is released with LocalFree whether or not text came
    // back.
    if (n > 0 && text) out = narrow(std::wstring(text, n));
    if (text) LocalFree(text);
    // Drops the trailing line break and the final period of system texts, and an empty result
    // falls back to the numeric code.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) out = "Windows error " + std::to_string(code);
    return out;
}

}  // namespace zelvo::install

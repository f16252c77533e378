// Stand-in for the installation engine in test bundles: reports what it was given and exits with
// the code the test asks for (ZELVO_TEST_ENGINE_EXIT).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// A buffer of 32768 characters covers the largest size an environment variable can have. A
// missing, empty or longer value is returned as "(none)".
std::wstring env(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring(L"(none)");
}

// Counts the block entries whose name matches case-insensitively. The search for '=' starts at p +
// 1, so entries such as "=C:=C:\" keep their leading '=' as part of the name. For
// "ZELVO_SETUP_DIR=x", eq - p is 15, which equals wcslen(name).
int entries_named(const wchar_t* name) {
    int count = 0;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
        const wchar_t* eq = wcschr(p + 1, L'=');
        if (eq && static_cast<size_t>(eq - p) == wcslen(name) && _wcsnicmp(p, name, eq - p) == 0) ++count;
    }
    if (block) FreeEnvironmentStringsW(block);
    return count;
}

std::string utf8(const std::wstring& w) {
    // The first call only measures the UTF-8 length; the second fills a string of that size. Empty
    // input gives n = 0.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t**) {
    DWORD written = 0;  // raw bytes: the setup's own output has bare line feeds too
    // 15 is the byte length of the literal without its terminating zero.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "MOTOR DE TESTE\n", 15, &written, nullptr);
    std::wstring report = env(L"ZELVO_TEST_REPORT");
    if (report != L"(none)") {
        wchar_t cwd[MAX_PATH * 4], exe[MAX_PATH * 4];
        GetCurrentDirectoryW(MAX_PATH * 4, cwd);
        GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
        std::string text = "cwd=" + utf8(cwd) + "\nexe=" + utf8(exe) + "\nargs=" + std::to_string(argc - 1) +
                           "\nsetup_dir=" + utf8(env(L"ZELVO_SETUP_DIR")) +
                           "\nsetup_dir_entries=" + std::to_string(entries_named(L"ZELVO_SETUP_DIR")) + "\n";
        if (FILE* f = _wfopen(report.c_str(), L"wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    std::wstring code = env(L"ZELVO_TEST_ENGINE_EXIT");
    // Parsed as decimal; text that is not a number gives 0.
    return code == L"(none)" ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}

/*
 * Locates the folder holding the executable, derives runtime/vlc beneath it and, when that folder
 * exists, points the process environment at it: the plugin path and a leading PATH entry, plus DLL
 * search directories on Windows. ensure() performs this once per process and returns the cached
 * answer.
 */
#include "media/vlc_bootstrap.h"

#include <vlc/vlc.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelvo::vlc_bootstrap {

namespace fs = std::filesystem;

fs::path app_root() {
#ifdef _WIN32
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = 0;
    // The call returns the buffer size when the path was cut short, so the buffer doubles until it
    // fits; a 300-character path fills 260, then fits in 520 and is trimmed to 300.
    while ((n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()))) >= buf.size())
        buf.resize(buf.size() * 2);
    buf.resize(n);
    return fs::path(buf).parent_path();
#else
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the working directory stands in for the executable's
    // folder.
    return ec ? fs::current_path() : exe.parent_path();
#endif
}

fs::path portable_vlc_dir() { return app_root() / "runtime" / "vlc"; }

#ifdef _WIN32
namespace {
// Kept for the life of the process.
DLL_DIRECTORY_COOKIE g_dll_cookie = nullptr;
}  // namespace

bool prepare(const fs::path& vlc_dir) {
    std::error_code ec;
    if (!fs::is_directory(vlc_dir, ec)) return false;
    std::wstring dir = vlc_dir.wstring();
    std::wstring plugins = (vlc_dir / "plugins").wstring();
    SetEnvironmentVariableW(L"VLC_PLUGIN_PATH", plugins.c_str());
    std::wstring path = dir;
    // Asked with size zero, the call returns the length needed including the terminator; the
    // second call returns it without, which the resize trims.
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n > 0) {
        std::wstring old(n, L'\0');
        old.resize(GetEnvironmentVariableW(L"PATH", old.data(), n));
        // The private folder goes first so its libraries are found before any on the old PATH.
        path += L";" + old;
    }
    SetEnvironmentVariableW(L"PATH", path.c_str());
    // The C runtime keeps its own copy of the environment, so the variable is set there as well
    // for code reading it through getenv.
    _wputenv_s(L"VLC_PLUGIN_PATH", plugins.c_str());
    SetDllDirectoryW(dir.c_str());
    using AddFn = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
    // Looked up at run time; when kernel32 has no AddDllDirectory, only the SetDllDirectoryW entry
    // applies.
    if (auto add = reinterpret_cast<AddFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory"))))
        g_dll_cookie = add(dir.c_str());
    return true;
}
#else
bool prepare(const fs::path& vlc_dir) {
    std::error_code ec;
    if (!fs::is_directory(vlc_dir, ec)) return false;
    ::setenv("VLC_PLUGIN_PATH", (vlc_dir / "plugins").c_str(), 1);
    std::string path = vlc_dir.string();
    if (const char* old = std::getenv("PATH")) path += std::string(":") + old;
    ::setenv("PATH", path.c_str(), 1);
    return true;
}
#endif

bool ensure() {
    static std::once_flag once;
    static bool used_private = false;
    // call_once also makes concurrent first callers wait for the single prepare() and see its
    // answer.
    std::call_once(once, [] { used_private = prepare(portable_vlc_dir()); });
    return used_private;
}

std::string libvlc_version() {
    const char* v = libvlc_get_version();
    return v ? v : "";
}

}  // namespace zelvo::vlc_bootstrap

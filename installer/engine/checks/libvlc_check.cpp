// LIBVLC_CHECK_R41.exe <vlc folder>: proves that the private libVLC loads and runs. The folder goes
// first on PATH and becomes the DLL directory before libvlc.dll is loaded; then one instance with
// "--no-video-title-show" and one media player are created and released. Exit 0 only when all of it worked.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using new_fn = void* (*)(int, const char* const*);
using release_fn = void (*)(void*);
using player_new_fn = void* (*)(void*);
using version_fn = const char* (*)();

// Looks up an export. When it is missing, names it on stderr and returns null, which wmain tests
// for.
template <class F>
F symbol(HMODULE lib, const char* name) {
    auto p = GetProcAddress(lib, name);
    if (!p) std::fprintf(stderr, "libvlc.dll sem %s\n", name);
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Exit code 2 means wrong usage; 1 means any load or runtime failure.
    if (argc != 2) {
        std::fputs("uso: LIBVLC_CHECK_R41 <pasta do VLC>\n", stderr);
        return 2;
    }
    std::wstring dir = argv[1];
    wchar_t old_path[32768];
    // n is 0 when PATH is unset and 32768 or more when it did not fit the buffer; in both cases
    // PATH becomes the folder alone.
    DWORD n = GetEnvironmentVariableW(L"PATH", old_path, 32768);
    std::wstring path = dir + (n > 0 && n < 32768 ? L";" + std::wstring(old_path, n) : L"");
    SetEnvironmentVariableW(L"PATH", path.c_str());
    SetEnvironmentVariableW(L"VLC_PLUGIN_PATH", (dir + L"\\plugins").c_str());
    // The folder is made a DLL search location both through the default directories and through
    // SetDllDirectoryW. This lets libvlc.dll's imports and the modules it loads later resolve
    // there.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_USER_DIRS);
    AddDllDirectory(dir.c_str());
    SetDllDirectoryW(dir.c_str());
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR lets libvlc.dll's dependencies load from its own folder.
    HMODULE lib = LoadLibraryExW((dir + L"\\libvlc.dll").c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!lib) {
        std::fprintf(stderr, "libvlc.dll nao carregou (erro %lu)\n", GetLastError());
        return 1;
    }
    std::puts("libVLC carregado");
    auto get_version = symbol<version_fn>(lib, "libvlc_get_version");
    auto create = symbol<new_fn>(lib, "libvlc_new");
    auto release = symbol<release_fn>(lib, "libvlc_release");
    auto player_new = symbol<player_new_fn>(lib, "libvlc_media_player_new");
    auto player_release = symbol<release_fn>(lib, "libvlc_media_player_release");
    // Each missing export has already been reported by symbol.
    if (!get_version || !create || !release || !player_new || !player_release) return 1;
    std::printf("libVLC %s\n", get_version());
    const char* const options[] = {"--no-video-title-show"};
    void* instance = create(1, options);
    if (!instance) {
        std::fputs("libvlc_new falhou\n", stderr);
        return 1;
    }
    void* player = player_new(instance);
    if (!player) {
        std::fputs("libvlc_media_player_new falhou\n", stderr);
        release(instance);
        return 1;
    }
    std::puts("VLC Instance OK");
    // Flushing here makes sure the success line is written out before the releases run.
    std::fflush(stdout);
    player_release(player);
    release(instance);
    return 0;
}

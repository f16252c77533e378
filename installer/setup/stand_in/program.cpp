// Stand-in for the player's programs in test bundles. What it does depends on the name it runs under:
// ZELVO_Start.exe records its start (ZELVO_TEST_PLAYER_REPORT), prints ZELVO_DEBUG when set and may
// stay running (ZELVO_TEST_PLAYER_WAIT seconds); ZELVO_QT_CHECK.exe fails once while the file named by
// ZELVO_TEST_QT_FAIL_ONCE exists (and deletes it); RUNTIME_VALIDATOR.exe prints the validator's OK
// line only when ZELVO_TEST_VALIDATOR is "ok", crashes for "crash", hangs for "hang", and exits with
// ZELVO_TEST_VALIDATOR_EXIT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string own_name() {
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(p.find_last_of("\\/") + 1);
}

}  // namespace

int main() {
    std::string name = own_name();
    if (_stricmp(name.c_str(), "ZELVO_QT_CHECK.exe") == 0) {
        std::string marker = env("ZELVO_TEST_QT_FAIL_ONCE");
        if (!marker.empty() && DeleteFileA(marker.c_str())) {
            std::fputs("Qt6Core.dll: VCRUNTIME140.dll nao encontrado (programa de teste)\n", stderr);
            return 3;
        }
        std::puts("Qt 6.9.2 (programa de teste)");
        return 0;
    }
    if (_stricmp(name.c_str(), "RUNTIME_VALIDATOR.exe") == 0) {
        std::puts("[OK] runtime (programa de teste)");
        std::fputs("aviso no fluxo de erro (programa de teste)\n", stderr);
        std::string mode = env("ZELVO_TEST_VALIDATOR");
        if (mode == "ok") std::puts("ZELVO FULL R41 VALIDATION: OK");
        std::fflush(stdout);
        if (mode == "crash") RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        if (mode == "hang") Sleep(120'000);
        return std::atoi(env("ZELVO_TEST_VALIDATOR_EXIT").c_str());
    }
    std::puts("ZELVO Stream Player (programa de teste)");
    if (_stricmp(name.c_str(), "ZELVO_Start.exe") == 0) {
        if (const char* debug = std::getenv("ZELVO_DEBUG")) std::printf("ZELVO_DEBUG=%s\n", debug);
        std::string report = env("ZELVO_TEST_PLAYER_REPORT");
        if (!report.empty()) {
            char cwd[MAX_PATH * 4];
            GetCurrentDirectoryA(sizeof cwd, cwd);
            if (FILE* f = std::fopen(report.c_str(), "ab")) {
                std::fprintf(f, "started cwd=%s vlc_plugin_path=%s\n", cwd, env("VLC_PLUGIN_PATH").c_str());
                std::fclose(f);
            }
        }
        int wait = std::atoi(env("ZELVO_TEST_PLAYER_WAIT").c_str());
        if (wait > 0) Sleep(static_cast<DWORD>(wait > 120 ? 120 : wait) * 1000);
    }
    return 0;
}

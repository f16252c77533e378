// INSTALL_FULL_WINDOWS_R41.exe: installs ZELVO Stream Player for the current user in nine numbered
// steps, or with -PrepareOffline <folder> assembles an offline package.
#include <optional>
#include <stdexcept>

#include "core/version.h"
#include "installer/core/engine_text.h"
#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

namespace {

// Throws when the variable is unset or empty; run turns the exception into the failure screen.
fs::path known_folder_env(const wchar_t* name) {
    std::string v = env_text(name);
    if (v.empty()) throw std::runtime_error(narrow(name) + " nao definido");
    return fs::path(widen(v));
}

void set_paths() {
    g_paths.engine_dir = win::program_path().parent_path();
    fs::path local = known_folder_env(L"LOCALAPPDATA");
    wchar_t tmp[MAX_PATH + 1];
    // The returned length excludes the terminating null, so the path keeps the trailing separator
    // GetTempPathW provides.
    DWORD t = GetTempPathW(MAX_PATH + 1, tmp);
    fs::path temp = fs::path(std::wstring(tmp, t));
    g_paths.payload_dir = g_paths.engine_dir / "payload";
    g_paths.install_dir = local / "Programs" / "ZELVO Stream Player";
    g_paths.runtime_dir = g_paths.install_dir / "runtime";
    g_paths.vlc_dir = g_paths.runtime_dir / "vlc";
    g_paths.data_dir = local / "ZELVOStreamPlayerNative";
    // The cache folder is keyed by version, so downloads made for another version are not picked
    // up.
    g_paths.cache_dir = local / "ZELVOStreamPlayerInstallerCache" / "v" ZELVO_VERSION_STRING "-full-r35";
    g_paths.download_dir = g_paths.cache_dir / "downloads";
    g_paths.stage_dir = temp / "ZELVOStreamPlayer-" ZELVO_VERSION_STRING "-R" ZELVO_REVISION_STRING "-stage";
    g_paths.log_file = g_paths.data_dir / "portable_windows_setup_R41.log";
    g_paths.step_log = g_paths.data_dir / "install_steps_R41.txt";
    // Only these three folders are created here; creating download_dir also creates cache_dir. Any
    // error throws.
    for (const auto& dir : {g_paths.data_dir, g_paths.download_dir, g_paths.stage_dir}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw std::runtime_error("mkdir " + u8(dir) + ": " + ec.message());
    }
}

bool is_64bit_windows() {
    SYSTEM_INFO info{};
    // Native system info reports the machine's processor even when this process runs under WOW64.
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
}

void test_disk_space() {
    std::wstring local = g_paths.install_dir.wstring();
    // Paths without a drive letter, such as UNC shares, skip the check, and so does a failed
    // free-space query.
    if (local.size() < 2 || local[1] != L':') return;  // drive not known: no check
    uint64_t free_bytes = 0;
    if (std::string seam = ZELVO_TEST_SWITCH("ZELVO_ENGINE_TEST_FREE_BYTES"); !seam.empty()) {
        // Test build only. A non-numeric value makes stoull throw, and run turns that into a
        // failure.
        free_bytes = std::stoull(seam);
    } else {
        ULARGE_INTEGER avail{};
        std::wstring root = local.substr(0, 2) + L"\\";
        if (!GetDiskFreeSpaceExW(root.c_str(), &avail, nullptr, nullptr)) return;
        free_bytes = avail.QuadPart;
    }
    if (!enough_free_space(free_bytes)) fail(text::kLowSpace);
}

void install_run() {
    // Emptying the logs first means both files hold only this run. The steps below run in a fixed
    // order, and any fail throws, which stops the rest.
    empty_logs();
    say(text::kRule, Colour::cyan);
    say(text::kBanner, Colour::cyan);
    say(text::kRule, Colour::cyan);
    say(text::kIntro, Colour::green);
    if (g_offline.dir) {
        say(text::kOfflineFound + u8(*g_offline.dir) + text::kOfflineNoInternet, Colour::green);
        log("OFFLINE: " + u8(*g_offline.dir));
    }
    say("");
    step(text::kStep1);
    if (!is_64bit_windows()) fail(text::kNeed64);
    test_disk_space();
    if (!fs::is_directory(g_paths.payload_dir)) fail(text::kNoPayload);
    install_app_files();
    install_qt_runtime();
    install_libraries();
    install_vlc();
    validate_vlc();
    validate_runtime();
    create_tools();
    save_install_info();
    log(text::kDone);
    say("");
    say(text::kDoneScreen, Colour::green);
    say("Log: " + u8(g_paths.log_file));
    launch_detached(g_paths.install_dir / L"ZELVO_Start.exe", g_paths.install_dir);
    Sleep(2000);
}

// -PrepareOffline <folder>, -PrepareOffline:<folder>, or the folder alone. The switch without a
// folder is an error (nullopt), never an install.
std::optional<std::wstring> prepare_target(int argc, wchar_t** argv) {
    // The first argument that matches decides and later ones are ignored. With -PrepareOffline:X
    // the 16-character prefix is cut off, leaving X.
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (_wcsicmp(a.c_str(), L"-PrepareOffline") == 0 || _wcsicmp(a.c_str(), L"/PrepareOffline") == 0) {
            // A missing or empty next argument yields nullopt, and run shows the usage text.
            if (i + 1 < argc && argv[i + 1][0] != L'\0') return std::wstring(argv[i + 1]);
            return std::nullopt;
        }
        if (_wcsnicmp(a.c_str(), L"-PrepareOffline:", 16) == 0 || _wcsnicmp(a.c_str(), L"/PrepareOffline:", 16) == 0) {
            if (a.size() > 16) return a.substr(16);
            return std::nullopt;
        }
        // A bare argument that starts with neither - nor / is taken as the folder; any other
        // switch is skipped.
        if (!a.empty() && a[0] != L'-' && a[0] != L'/') return a;
    }
    // An empty target means a normal install.
    return L"";
}

int run(int argc, wchar_t** argv) {
    auto chosen = prepare_target(argc, argv);
    if (!chosen) {
        win::print_line(text::kUsage, Colour::normal);
        return 1;
    }
    std::wstring target = *chosen;
    try {
        set_paths();
        // The manifest is loaded only for an install; preparing a package needs just the folder.
        discover_offline(target.empty());
        if (!target.empty()) {
            prepare_offline(fs::path(target));
            return 0;
        }
        install_run();
        return 0;
    } catch (const EngineExit&) {
        throw;
    } catch (const std::exception& e) {
        // Any other exception goes through the failure screen, whose EngineExit then leaves run.
        fail(e.what());
    }
}

}  // namespace

}  // namespace zelvo::install::engine

// Returns the code that fail placed in EngineExit; other exceptions are not caught here.
int wmain(int argc, wchar_t** argv) {
    try {
        return zelvo::install::engine::run(argc, argv);
    } catch (const zelvo::install::engine::EngineExit& e) {
        return e.code;
    }
}

// Steps 3 to 7: the Qt runtime of the payload, its load check (with the VC++ runtime when needed),
// VLC under runtime\vlc, the libVLC check and the runtime validator.
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "installer/core/engine_text.h"
#include "installer/core/extract.h"
#include "installer/core/fs_ops.h"
#include "installer/core/offline_manifest.h"
#include "installer/core/sha256.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

inline constexpr const wchar_t* kQtDigestList = L"qt_runtime_R41.sha256";
inline constexpr const wchar_t* kQtCheck = L"ZELVO_QT_CHECK.exe";
inline constexpr const wchar_t* kVlcCheck = L"LIBVLC_CHECK_R41.exe";
// The real validator takes well under a second; a hung one must not hold the install for ever.
inline constexpr DWORD kValidatorTimeoutMs = 300'000;

namespace {

// Runs one check program; only its exit code decides.
bool invoke_check(const std::string& label, const fs::path& program, const std::vector<std::string>& args,
                  bool required) {
    log("CHECK: " + label);
    // No timeout argument is given, and the working folder is the install folder.
    Captured r = run_captured(program, args, g_paths.install_dir);
    for (const auto& line : r.lines) log("  " + line);
    // The Qt version is recorded from the Qt check's output whether the check passes or fails.
    if (program.filename() == kQtCheck) g_qt_version = qt_version_from(r.lines);
    if (r.exit_code == 0) {
        log("CHECK OK: " + label);
        return true;
    }
    log("CHECK FALHOU: " + label + " (exit " + std::to_string(r.exit_code) + ")");
    // A check that is not required returns false so the caller can try a remedy and run it again.
    if (required) fail("Falha ao validar " + label + ". O log agora mostra o erro exato.");
    return false;
}

// Reads at most 256 wide characters of a REG_SZ value. A longer or differently typed value gives
// nullopt.
std::optional<std::string> registry_text(HKEY key, const wchar_t* name) {
    wchar_t buf[256];
    DWORD size = sizeof buf;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return std::nullopt;
    return narrow(buf);
}

// Both the native and the WOW6432Node paths are tried. Only an Installed DWORD of exactly 1
// counts, and the version is only logged.
bool vc_runtime_installed() {
    for (const wchar_t* path : {L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
                                L"SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64"}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
        DWORD installed = 0, size = sizeof installed;
        bool yes = RegGetValueW(key, nullptr, L"Installed", RRF_RT_REG_DWORD, nullptr, &installed, &size) ==
                       ERROR_SUCCESS && installed == 1;
        auto version = registry_text(key, L"Version");
        RegCloseKey(key);
        if (yes) {
            log(text::kVcDetected + version.value_or(""));
            return true;
        }
    }
    return false;
}

void install_vc_runtime() {
    step(text::kStep4B);
    if (vc_runtime_installed()) return;
    fs::path installer = g_paths.download_dir / vc_redist().file;
    download_file(vc_redist(), installer);
    // Held open with writing and deletion denied from the check until the elevated run has ended,
    // so the file that runs is the file whose signature was checked.
    HANDLE held = CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        throw std::runtime_error("open " + u8(installer) + ": " + system_message(GetLastError()));
    // The check is made through the same handle that keeps the file from being changed.
    auto problem = signature_problem(installer, "Microsoft Corporation", vc_redist().file, held);
    if (problem) {
        CloseHandle(held);
        delete_quietly(installer);
        fail(*problem);
    }
    // The test switch tries to replace the held installer, and the log records whether the copy or
    // move went through.
    if (std::string swap = ZELVO_TEST_SWITCH("ZELVO_ENGINE_TEST_VC_SWAP"); !swap.empty()) {
        bool replaced = CopyFileW(widen(swap).c_str(), installer.c_str(), FALSE) ||
                        MoveFileExW(widen(swap).c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING);
        log(std::string("TESTE: troca do instalador VC++ ") + (replaced ? "aceita" : "recusada"));
    }
    log(text::kVcInstalling);
    unsigned long code = 0;
    // The handle is closed on both the normal and the throwing path.
    try {
        code = run_waiting(installer, {"/install", "/quiet", "/norestart"});
    } catch (...) {
        CloseHandle(held);
        throw;
    }
    CloseHandle(held);
    log(text::kVcExit + std::to_string(code));
    // The exit code never fails the step: 0, 1638 and 3010 pass silently, and others are only
    // logged. The later required Qt check decides.
    if (code != 0 && code != 1638 && code != 3010) log(text::kVcUnexpected);
}

// If remove_tree leaves the folder in place, the step stops rather than mixing new files with old
// ones.
fs::path fresh_folder(const fs::path& folder) {
    remove_tree(u8(folder));
    std::error_code ec;
    if (fs::exists(folder, ec)) throw std::runtime_error("remove " + u8(folder) + ": pasta em uso");
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("mkdir " + u8(folder) + ": " + ec.message());
    return folder;
}

// The first top-level folder, in name order, that holds libvlc.dll.
std::optional<fs::path> vlc_root(const fs::path& extracted) {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(extracted))
        if (e.is_directory()) folders.push_back(e.path());
    // Lowercase name order makes the choice independent of the order the file system lists
    // folders.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return ascii_lower(u8(a.filename())) < ascii_lower(u8(b.filename()));
    });
    for (const auto& f : folders)
        if (fs::is_regular_file(f / "libvlc.dll")) return f;
    return std::nullopt;
}

void set_env(const wchar_t* name, const std::wstring& value) { SetEnvironmentVariableW(name, value.c_str()); }

}  // namespace

// Checks the files copied in step 2 against the payload's digest list, so it must run after
// install_app_files. make_preferred turns the list's forward slashes into backslashes.
void install_qt_runtime() {
    step(text::kStep3);
    // The digests recorded when the bundle was packed, against the files as installed.
    fs::path list = g_paths.payload_dir / kQtDigestList;
    if (!fs::is_regular_file(list)) fail(text::kQtMissing + u8(list.filename()));
    auto lines = parse_digest_list(read_file(list));
    if (!lines) fail(text::kQtMissing + u8(list.filename()));
    for (const auto& line : *lines) {
        fs::path file = g_paths.install_dir / fs::path(widen(line.path)).make_preferred();
        if (!fs::is_regular_file(file)) fail(text::kQtMissing + line.path);
        auto digest = sha256_file(file);
        if (!digest || *digest != line.sha256) fail(text::kQtDigest + line.path);
    }
    log("Runtime Qt OK: " + std::to_string(lines->size()) + " arquivos conferidos");
}

void install_libraries() {
    step(text::kStep4);
    fs::path check = g_paths.install_dir / kQtCheck;
    // The first check may fail; only the check after the VC++ runtime install is required.
    if (!invoke_check(text::kQtLabel, check, {}, false)) {
        log(text::kQtFailedTryVc);
        install_vc_runtime();
        invoke_check(text::kQtLabelAfterVc, check, {}, true);
    }
}

// A checksum file without a readable digest stops the install.
std::string vlc_checksum_of(const fs::path& checksum_file) {
    std::string content = read_file(checksum_file);
    auto digest = checksum_from_text(content);
    if (!digest) fail(text::kVlcChecksumBad);
    return *digest;
}

void install_vlc() {
    step(text::kStep5);
    fs::path archive = g_paths.download_dir / vlc_archive().file;
    fs::path checksum = g_paths.download_dir / vlc_checksum().file;
    // The archive's checksum is verified before anything is extracted. The whole archive is then
    // read into memory for extract_bundle.
    download_file(vlc_archive(), archive);
    download_file(vlc_checksum(), checksum);
    std::string expected = vlc_checksum_of(checksum);
    if (sha256_file(archive).value_or("") != expected) fail(text::kVlcShaMismatch);
    log("SHA256 OK: " + std::string(vlc_archive().file));
    fs::path stage = fresh_folder(g_paths.stage_dir / "vlc");
    std::string bytes = read_file(archive);
    auto result = extract_bundle({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, u8(stage));
    if (!result.error.empty()) throw std::runtime_error(result.error);
    auto root = vlc_root(stage);
    if (!root) fail(text::kVlcNoLib);
    // The target is emptied first, so no plugin from an earlier VLC remains.
    fresh_folder(g_paths.vlc_dir);
    copy_tree(*root, g_paths.vlc_dir);
    if (!fs::is_directory(g_paths.vlc_dir / "plugins")) fail(text::kVlcNoPlugins);
    log("VLC instalado em " + u8(g_paths.vlc_dir));
}

void validate_vlc() {
    step(text::kStep6);
    fs::path lib = g_paths.vlc_dir / "libvlc.dll", plugins = g_paths.vlc_dir / "plugins";
    if (!fs::is_regular_file(lib)) fail(text::kVlcLibGone);
    if (!fs::is_directory(plugins)) fail(text::kVlcPluginsGone);
    // Every later child, the player included, finds the private engine first.
    set_env(L"VLC_PLUGIN_PATH", plugins.wstring());
    std::wstring path = g_paths.vlc_dir.wstring() + L";" + widen(env_text(L"PATH"));
    set_env(L"PATH", path);
    // The check program is given the VLC folder as its only argument.
    invoke_check(text::kLibVlcLabel, g_paths.install_dir / kVlcCheck, {u8(g_paths.vlc_dir)}, true);
}

void validate_runtime() {
    step(text::kStep7);
    fs::path report = g_paths.data_dir / text::kValidationLog;
    fs::path validator = g_paths.install_dir / L"RUNTIME_VALIDATOR.exe";
    Captured r;
    if (fs::is_regular_file(validator)) {
        DWORD limit = kValidatorTimeoutMs;
        // A switch value that is not a number makes std::stoul throw.
        if (std::string ms = ZELVO_TEST_SWITCH("ZELVO_ENGINE_TEST_VALIDATOR_MS"); !ms.empty())
            limit = static_cast<DWORD>(std::stoul(ms));
        r = run_captured(validator, {}, g_paths.install_dir, limit);
        // The limit is shown in whole seconds: 300,000 ms is shown as 300 s.
        if (r.timed_out) r.lines.push_back("Validador excedeu " + std::to_string(limit / 1000) + " s e foi encerrado.");
    } else {
        // A missing validator is handled like a failed run, so a report is still written and the
        // failure message names it.
        r.exit_code = 1;
        r.lines.push_back("RUNTIME_VALIDATOR.exe ausente: " + u8(validator));
    }
    std::string all;
    for (const auto& line : r.lines) all += line + "\r\n";
    {
        // The report is written before the verdict, so the file named in the failure message
        // exists.
        std::ofstream out(report, std::ios::binary | std::ios::trunc);
        out << all;
        if (!out) throw std::runtime_error("write " + u8(report) + ": falha ao gravar");
    }
    for (const auto& line : r.lines) say(line);
    // Only the validator's own verdict line proves the runtime; an exit code alone could come from anything.
    bool proven = !r.timed_out && r.exit_code == 0 &&
                  std::find(r.lines.begin(), r.lines.end(), text::kValidatorOk) != r.lines.end();
    if (!proven) fail(text::kValidatorFailed + u8(report));
}

}  // namespace zelvo::install::engine

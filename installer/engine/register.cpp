// Step 2 (the install folder rebuilt from the payload) and the registration steps: repair and
// uninstall tools, shortcuts, the uninstall entry, the install inventory.
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/version.h"
#include "installer/core/engine_text.h"
#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

// Set by invoke_check from the Qt check's output, and written into the install info file.
std::string g_qt_version;

namespace {

// install_app_files copies app.ico to this name, and icon_path prefers it.
const fs::path kVersionedIcon = L"ZELVO_Stream_Player_v" ZELVO_VERSION_STRING L".ico";
const fs::path kShortcutTool = L"GERAR_ATALHOS_ZELVO.exe";
const fs::path kUninstaller = L"UNINSTALL_ZELVO_STREAM_PLAYER.exe";
const fs::path kRepairTool = L"REPARAR_RUNTIME.exe";
const fs::path kUninstallBat = L"DESINSTALAR_ZELVO_STREAM_PLAYER.bat";
const fs::path kRepairBat = L"REPARAR_RUNTIME.bat";

// GetLastError is read before CloseHandle, so the close cannot replace the write error.
void write_bytes(const fs::path& file, const std::string& bytes) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("write " + u8(file) + ": " + system_message(GetLastError()));
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok || written != bytes.size()) throw std::runtime_error("write " + u8(file) + ": " + system_message(err));
}

fs::path icon_path() {
    fs::path versioned = g_paths.install_dir / kVersionedIcon;
    return fs::is_regular_file(versioned) ? versioned : g_paths.install_dir / L"app.ico";
}

void check(LSTATUS status, const std::string& what) {
    if (status != ERROR_SUCCESS) throw std::runtime_error(what + ": " + system_message(static_cast<unsigned long>(status)));
}

// The key is deleted first so no value from an earlier install survives. Each REG_SZ size includes
// the terminating null: 10 characters give 22 bytes.
void write_uninstall_key() {
    RegDeleteTreeW(HKEY_CURRENT_USER, win::kUninstallKey);
    HKEY key = nullptr;
    check(RegCreateKeyExW(HKEY_CURRENT_USER, win::kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
          "registro");
    const std::pair<const wchar_t*, std::string> values[] = {
        {L"DisplayName", text::kProduct},
        {L"DisplayVersion", text::kVersion},
        {L"Publisher", text::kPublisher},
        {L"InstallLocation", u8(g_paths.install_dir)},
        {L"DisplayIcon", u8(icon_path())},
        {L"UninstallString", "\"" + u8(g_paths.install_dir / kUninstallBat) + "\""},
    };
    LSTATUS status = ERROR_SUCCESS;
    for (const auto& [name, data] : values) {
        std::wstring w = widen(data);
        status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                                static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
        // The first failing value stops the loop, and the key is closed before check throws.
        if (status != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    check(status, "registro");
}

// Files of each folder in the order the file system lists them, then its subfolders.
void list_files(const fs::path& folder, std::vector<InventoryFile>& out) {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(folder)) {
        // A symbolic link to a folder is not descended into. A link to a file is listed with its
        // target's size.
        if (e.is_directory() && !e.is_symlink()) {
            folders.push_back(e.path());
        } else if (e.is_regular_file()) {
            out.push_back({u8(e.path()), e.file_size()});
        }
    }
    for (const auto& f : folders) list_files(f, out);
}

}  // namespace

void install_app_files() {
    step(text::kStep2);
    if (!fs::is_regular_file(g_paths.payload_dir / L"ZELVO_Start.exe")) fail(text::kNoApp);
    // The old player is stopped before the install folder is removed, so fewer of its files are
    // held open.
    stop_old_app();
    // Files held open stay and are overwritten by the copy.
    remove_tree(u8(g_paths.install_dir));
    // A copy error throws and ends the step.
    copy_tree(g_paths.payload_dir, g_paths.install_dir);
    if (fs::is_regular_file(g_paths.install_dir / L"app.ico"))
        copy_file_over(g_paths.install_dir / L"app.ico", g_paths.install_dir / kVersionedIcon);
    std::error_code ec;
    // The runtime folder is created here for the VLC steps that follow.
    fs::create_directories(g_paths.runtime_dir, ec);
    if (ec) throw std::runtime_error("mkdir " + u8(g_paths.runtime_dir) + ": " + ec.message());
    log("Aplicativo copiado para " + u8(g_paths.install_dir));
}

// The order matters: tools are copied, command files are written, shortcuts are made, and the
// uninstall entry comes last. A failure therefore leaves no uninstall entry pointing at missing
// tools.
void create_tools() {
    step(text::kStep8);
    // The tools are programs of the bundle; the command files call them from their own folder, quoted.
    fs::path tools = g_paths.engine_dir / L"tools";
    copy_file_over(tools / kRepairTool, g_paths.install_dir / kRepairTool);
    copy_file_over(tools / kUninstaller, g_paths.install_dir / kUninstaller);
    // In cmd, %~dp0 expands to the batch file's own folder with a trailing backslash.
    write_bytes(g_paths.install_dir / kRepairBat, "@echo off\r\n\"%~dp0" + u8(kRepairTool) + "\"\r\npause\r\n");
    write_bytes(g_paths.install_dir / kUninstallBat, "@echo off\r\n\"%~dp0" + u8(kUninstaller) + "\"\r\n");
    fs::path generator = g_paths.install_dir / kShortcutTool;
    if (!fs::is_regular_file(generator)) fail(text::kNoShortcutTool);
    // The shortcut generator comes from the payload copied in step 2, and a nonzero exit fails the
    // install.
    if (run_waiting(generator, {"-Quiet"}) != 0) fail(text::kShortcutsFailed);
    write_uninstall_key();
    log("Atalhos, reparo, desinstalador e registro criados. Icone: " + u8(icon_path()));
}

void save_install_info() {
    step(text::kStep9);
    // ordered_json keeps the keys in the listed order in the written file.
    nlohmann::ordered_json info = {
        {"app", text::kProduct},
        {"version", text::kVersion},
        {"revision", text::kRevision},
        {"installed_at", iso_created(local_now())},
        {"install_dir", u8(g_paths.install_dir)},
        {"runtime", text::kRuntime},
        {"qt", g_qt_version},
        {"vlc", text::kVlcVersion},
        {"cache_dir", u8(g_paths.cache_dir)},
        {"log", u8(g_paths.log_file)},
    };
    write_bytes(g_paths.install_dir / text::kInstallInfo, info.dump(2) + "\r\n");
    std::vector<InventoryFile> files;
    // The inventory is taken after the info file is written, so it includes that file.
    list_files(g_paths.install_dir, files);
    // With a byte-order mark, so that spreadsheet programs read accented user names right.
    write_bytes(g_paths.data_dir / text::kInstalledFiles, "\xEF\xBB\xBF" + inventory_csv(files));
    log("Inventario: " + std::to_string(files.size()) + " arquivos");
}

}  // namespace zelvo::install::engine

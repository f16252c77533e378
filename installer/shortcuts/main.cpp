// GERAR_ATALHOS_ZELVO.exe: creates or repairs the player's shortcuts on the desktop, in the Start menu
// and those the user pinned to the taskbar; -Quiet prints nothing but an error line.
#include <windows.h>
#include <shlobj.h>

#include <stdexcept>

#include "installer/core/shortcut_rules.h"
#include "installer/core/win_text.h"
#include "installer/shortcuts/shell_link.h"
#include "installer/win/win_app.h"

namespace zelvo::install::shortcuts {

namespace {

using win::Colour;
using win::print_line;
using win::u8;

// Set once from the options before any output. say honours it, but error lines go straight to
// print_line and always appear.
bool g_quiet = false;

void say(const std::string& line, Colour colour = Colour::normal) {
    if (!g_quiet) print_line(line, colour);
}

// Any attributes count, so a folder with that name passes as well.
bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Candidates are tried in the order install_candidates returns them, built from the uninstall
// entry's InstallLocation (empty when absent), LOCALAPPDATA and this program's own folder. The
// first one holding both the player executable and the runtime probe wins.
fs::path find_install_dir() {
    std::string key = win::uninstall_value(L"InstallLocation").value_or("");
    std::string own = u8(win::program_path().parent_path());
    for (const auto& c : install_candidates(key, win::env_text(L"LOCALAPPDATA"), own)) {
        fs::path dir(widen(c));
        if (present(dir / kPlayerExe) && present(dir / kRuntimeProbe)) return dir;
    }
    throw std::runtime_error(text::kNotFound);
}

fs::path find_icon(const fs::path& install) {
    // The versioned icon is preferred over the plain one.
    for (const char* name : {kVersionedIcon, kPlainIcon})
        if (present(install / name)) return install / name;
    throw std::runtime_error(text::kNoIcon + u8(install));
}

void make_shortcut(const fs::path& lnk, const fs::path& target, const fs::path& install, const fs::path& icon,
                   const std::string& description) {
    // write_shortcut throws on failure, so the OK line is printed only for a shortcut that now
    // exists.
    write_shortcut(lnk, {target, L"", install, icon, description});
    say(text::kOk + u8(lnk), Colour::green);
}

void remove_old_shortcuts(const fs::path& folder) {
    for (const auto& lnk : player_shortcuts_in(folder)) DeleteFileW(lnk.c_str());
}

void repoint_pins(const fs::path& install, const fs::path& icon) {
    fs::path pinned = win::known_folder(FOLDERID_RoamingAppData) / widen(kPinnedSub);
    DWORD attrs = GetFileAttributesW(pinned.c_str());
    // Without the pinned-items folder there are no pins to update.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    // Only pins the user made: Windows gives programs no way to pin silently.
    for (const auto& lnk : player_shortcuts_in(pinned)) {
        // Each existing pin is rewritten in place under its own file name, pointing at the player.
        make_shortcut(lnk, install / kPlayerExe, install, icon, player_description());
        say(text::kPinUpdated + u8(lnk.filename()), Colour::cyan);
    }
}

void update_uninstall_entry(const fs::path& install, const fs::path& icon) {
    HKEY key = nullptr;
    // Only an existing key under the current user is updated; when it is missing, nothing is
    // written.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, win::kUninstallKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    auto set = [&](const wchar_t* name, const std::wstring& value) {
        // The byte count includes the terminating NUL that REG_SZ data carries.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    set(L"DisplayIcon", icon.wstring());
    set(L"InstallLocation", install.wstring());
    RegCloseKey(key);
}

void run() {
    // find_install_dir and find_icon throw; generator_main turns this into a red error line and
    // exit code 1.
    fs::path install = find_install_dir();
    fs::path icon = find_icon(install);
    fs::path desktop = win::known_folder(FOLDERID_Desktop);
    fs::path start_menu = win::known_folder(FOLDERID_StartMenu) / widen(kStartMenuSub);
    std::error_code ec;
    // An existing folder is not an error for create_directories.
    fs::create_directories(start_menu, ec);
    if (ec) throw std::runtime_error("mkdir " + u8(start_menu) + ": " + ec.message());
    // Shortcuts of older builds may point at an obsolete player or icon.
    remove_old_shortcuts(desktop);
    remove_old_shortcuts(start_menu);

    // COM must be running before any write_shortcut or repoint_pins call, because they create
    // shell objects. It stays up until run returns.
    ComScope com;
    for (const auto& entry : shortcut_table()) {
        // An empty tool means the player itself. Entries naming a tool are skipped when that tool
        // is not installed, while player entries are always written.
        fs::path target = install / (entry.tool.empty() ? kPlayerExe : entry.tool.c_str());
        if (!entry.tool.empty() && !present(target)) continue;
        fs::path folder = entry.place == Place::desktop ? desktop : start_menu;
        make_shortcut(folder / widen(entry.file), target, install, icon, entry.description);
    }
    repoint_pins(install, icon);
    // Runs after every shortcut and pin is written, so the shell reloads the new icons.
    refresh_icon_cache();
    update_uninstall_entry(install, icon);

    say("");
    say(text::kDone, Colour::green);
    say(text::kDoneDesktop, Colour::green);
    say(text::kDoneStartMenu, Colour::green);
    say(text::kIconLine + u8(icon), Colour::cyan);
    say("");
    say(text::kPinHint1, Colour::yellow);
    say(text::kPinHint2, Colour::yellow);
}

int generator_main(const std::vector<std::string>& args) {
    Options options = parse_options(args);
    // Checked before quiet mode is applied, so an unknown argument is reported even together with
    // -Quiet.
    if (!options.unknown.empty()) {
        print_line(text::kError + std::string(text::kUnknownArg) + options.unknown, Colour::red);
        return 1;
    }
    g_quiet = options.quiet;
    say(text::kRule, Colour::cyan);
    say(text::kTitle, Colour::cyan);
    say(text::kRule, Colour::cyan);
    try {
        run();
    } catch (const std::exception& e) {
        print_line(text::kError + std::string(e.what()), Colour::red);
        return 1;
    }
    return 0;
}

}  // namespace

}  // namespace zelvo::install::shortcuts

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    // Arguments after the program name are converted from wide text for parse_options.
    for (int i = 1; i < argc; ++i) args.push_back(zelvo::install::narrow(argv[i]));
    return zelvo::install::shortcuts::generator_main(args);
}

#pragma once
// What the installer's small Windows programs share: coloured console lines, answers read from the
// console, environment, the user's shell folders, the per-user uninstall key and stopping a running
// player.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::install::win {

namespace fs = std::filesystem;

enum class Colour { normal, red, yellow, green, cyan };

// One line and CR LF: wide text with colour attributes on a console; UTF-8 bytes without colour to a
// pipe or file.
void print_line(const std::string& text, Colour colour = Colour::normal);
// Text without a line break (a prompt).
void print_text(const std::string& text);
// One line from standard input without its line break; nullopt at end of input.
std::optional<std::string> read_line();

std::string env_text(const wchar_t* name);  // empty when unset
fs::path program_path();                    // this executable
std::string u8(const fs::path& p);

// FOLDERID_Desktop, FOLDERID_StartMenu, FOLDERID_RoamingAppData, FOLDERID_LocalAppData, FOLDERID_System...
// Throws std::runtime_error when the shell does not know it.
fs::path known_folder(REFKNOWNFOLDERID id);

// HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZELVOStreamPlayer
inline constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELVOStreamPlayer";
// A string value of that key; nullopt when the key or the value is missing.
std::optional<std::string> uninstall_value(const wchar_t* name);

// Ends every running player (ZELVO_Start.exe with the launcher or product name in its command line)
// and waits up to 5 s for each.
void stop_players();

}  // namespace zelvo::install::win

#pragma once
// What the runtime validator asks the system: its own path, the files the player needs beside it,
// where TLS trust comes from, whether a display exists, and a console that takes UTF-8.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::platform {

// The running program's own file.
std::filesystem::path executable_path();

struct RequiredFile {
    std::string name;            // shown as "Arquivo " + name
    std::filesystem::path path;  // full path checked
    bool folder = false;         // a folder rather than a file
    std::string missing_reason;  // set when the path could not even be found out
};

// The player's files under `base` and the media engine's files, in the order they are checked.
// Windows: ZELVO_Start.exe, the Qt platform plugin, runtime\vlc's libraries and plugins folder.
// Linux: ZELVO_Start, then runtime/vlc's files when that folder exists, else the system libVLC
// the process has loaded and the plugin folder it uses.
std::vector<RequiredFile> required_runtime_files(const std::filesystem::path& base);

// Root certificates of the system store TLS clients use without a bundle file (Windows: ROOT);
// nullopt where trust comes from files only.
std::optional<std::size_t> system_root_certificates();

// False where a window system cannot be reached (a Linux session without X11 or Wayland).
bool has_display();

// Console output is UTF-8 from here on (Windows changes the console's code page).
void use_utf8_console();

}  // namespace zelvo::platform

#pragma once
// Finds the private media engine folder and prepares the process for it before libVLC is first
// used. Linux: the system libVLC unless <app root>/runtime/vlc exists (the executable's RUNPATH
// looks there first; its plugins are selected here). Windows: DLL directories, then libVLC.
#include <filesystem>
#include <string>

namespace zelvo::vlc_bootstrap {

// The install folder: where the player's executable lives.
std::filesystem::path app_root();
// app_root() / "runtime" / "vlc".
std::filesystem::path portable_vlc_dir();

// Points the process at vlc_dir when it exists; false (nothing changed) otherwise.
bool prepare(const std::filesystem::path& vlc_dir);
// prepare(portable_vlc_dir()) once per process; later calls return the first answer.
bool ensure();

// libVLC's version text ("3.0.24 Vetinari").
std::string libvlc_version();

}  // namespace zelvo::vlc_bootstrap

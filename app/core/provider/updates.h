#pragma once
// The update check: an HTTPS manifest, a SHA-256-verified download of the installer, its start.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/provider/provider.h"

namespace zelvo::provider {

inline constexpr std::string_view CURRENT_VERSION = "2.1.50";

// The runs of digits as integers, padded with zeros and cut to three.
std::array<long long, 3> _version_tuple(std::string_view version);

// The built-in manifest URL (a build setting; empty in dev and test builds).
std::string default_manifest_url();

struct UpdateConfig {
    std::string manifest_url;
    bool auto_check = true;
};
// An empty URL reads as the built-in one with auto_check on.
UpdateConfig load_update(const std::filesystem::path& file);
bool save_update(const std::filesystem::path& file, const UpdateConfig& config);

// "ZELVO_Stream_Player_<version, other than [A-Za-z0-9._-] made _>_SETUP" + ".exe" or ".zip".
std::string installer_name(std::string_view version, std::string_view download_url);

// A verified installer and the digest it was verified with (checked again before it starts).
struct Installer {
    std::filesystem::path path;
    std::string sha256;
};

struct UpdateCheck {
    std::string text;  // what the dialog shows
    bool newer = false;
    std::optional<Installer> ready;  // only a verified ".exe"
};

// Step by step: URL checks before any request, manifest (HTTPS only, redirects included), version
// comparison, optional download into updates_dir. Transfer and manifest failures throw
// ProviderError with their text; a refused download is part of the returned text.
UpdateCheck check_update(const http::Client& client, const std::string& manifest_url,
                         const std::filesystem::path& updates_dir, bool download,
                         const http::CancelToken* cancel = nullptr);

// The installer still exists and still has its verified digest.
bool installer_intact(const Installer& installer);
// Checks the file again and starts it detached without arguments; false when it changed,
// vanished or could not start.
bool install_update(const Installer& installer);

}  // namespace zelvo::provider

#pragma once
// offline/offline_manifest.json: the SHA-256 of every file of an offline package.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::install {

inline constexpr const char* kOfflineManifestName = "offline_manifest.json";

struct OfflineManifest {
    std::string app = "ZELVO Stream Player";
    std::string version;
    std::string created;
    // Path relative to the offline folder ("/"-separated) and lower-case hex SHA-256, in file order.
    std::vector<std::pair<std::string, std::string>> files;

    // The digest recorded for a path, keys compared without regard to case, lower-cased.
    std::optional<std::string> digest(std::string_view relative_path) const;
    // Adds or replaces a member (same key without regard to case), keeping the first position.
    void set(std::string relative_path, std::string sha256);
};

struct ManifestRead {
    std::optional<OfflineManifest> manifest;  // none when unreadable or not a JSON object
    std::string error;
};

// Readers use only `files`: members whose value is no text are taken in their JSON text form.
ManifestRead parse_offline_manifest(std::string_view text);
ManifestRead read_offline_manifest(const std::filesystem::path& file);

// UTF-8 JSON, two-space indentation, keys app, version, created, files.
std::string offline_manifest_text(const OfflineManifest& manifest);
// Written whole through a temporary file; returns the error text, empty on success.
std::string write_offline_manifest(const std::filesystem::path& file, const OfflineManifest& manifest);

std::string ascii_lower(std::string_view text);

}  // namespace zelvo::install

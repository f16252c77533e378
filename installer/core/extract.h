#pragma once
// Writes every entry of a bundle archive below one folder, refusing names that would leave it.
#include <cstdint>
#include <span>
#include <string>

namespace zelvo::install {

inline constexpr const char* kBadEntryPath = "caminho invalido no pacote: ";
inline constexpr size_t kCopyChunk = 32 * 1024;

struct ExtractResult {
    int64_t count = 0;  // regular files written completely, before any failure
    std::string error;  // empty on success
};

// Reads the archive in place from `bundle`; whatever was written before a failure stays.
ExtractResult extract_bundle(std::span<const unsigned char> bundle, const std::string& destination);

}  // namespace zelvo::install

#pragma once
// SHA-256 over whole files, as the installer compares them with published digests.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::install {

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    std::array<uint8_t, 32> finish();

private:
    void block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);
// Nothing when the file cannot be read.
std::optional<std::string> sha256_file(const std::filesystem::path& file);

}  // namespace zelvo::install

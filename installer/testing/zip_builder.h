#pragma once
// Builds ZIP archives in memory for tests, including deliberately damaged ones, through the
// installer's own ZIP writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::install::testing {

struct ZipItem {
    std::string name;
    std::string data;
    uint16_t method = 8;        // 0 stored, 8 deflate, anything else as given
    uint8_t host = 3;           // 3 Unix, 0 FAT, 11 NTFS
    uint32_t mode = 0100644;    // Unix mode, or the MS-DOS attributes for other hosts
    std::optional<uint32_t> crc;               // recorded CRC-32 instead of the real one
    std::optional<uint32_t> uncompressed_size; // recorded size instead of the real one
};

class ZipBuilder {
public:
    ZipBuilder& file(std::string name, std::string data, uint16_t method = 8);
    ZipBuilder& dir(std::string name);
    ZipBuilder& add(ZipItem item);
    std::string build() const;
    std::vector<unsigned char> bytes() const;

private:
    std::vector<ZipItem> items_;
};

}  // namespace zelvo::install::testing

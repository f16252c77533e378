#pragma once
// Writes ZIP archives in memory: deflate through zlib, stored when deflate does not make an entry
// smaller, UTF-8 names marked with the language-encoding flag, MS-DOS time stamps. No ZIP64: an entry
// or archive beyond 4 GiB, or more than 65,535 entries, is refused.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::install {

inline constexpr uint16_t kZipUtf8Flag = 0x800;

struct DosTime {
    uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
    uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};
// Dates before 1980 become 1980-01-01 00:00, the earliest the format holds.
DosTime dos_time(int year, int month, int day, int hour, int minute, int second);

uint32_t crc32_of(std::string_view data);
std::string deflate_raw(std::string_view data);

// One entry exactly as it is recorded; callers that need a field of their own choice (tests writing
// damaged archives) fill it themselves.
struct ZipRecord {
    std::string name;
    std::string payload;  // the bytes as stored (already deflated for method 8)
    uint16_t method = 0;
    uint16_t flags = kZipUtf8Flag;
    uint8_t host = 3;     // 0 FAT, 3 Unix, 11 NTFS
    uint32_t external_attrs = 0100644u << 16;
    uint32_t crc32 = 0;
    uint64_t uncompressed_size = 0;
    DosTime time;
};

class ZipWriter {
public:
    // A file entry (Unix mode 0100644); the name uses "/" between folders.
    void add_file(std::string name, std::string_view data, DosTime time = {});
    // A folder entry (Unix mode 040755); a "/" is appended when missing.
    void add_dir(std::string name, DosTime time = {});
    void add_record(const ZipRecord& record);
    size_t count() const { return count_; }
    // The central directory and end record appended; the writer is empty again afterwards.
    // Throws std::runtime_error past the format's limits.
    std::string finish();

private:
    std::string out_, central_;
    size_t count_ = 0;
};

}  // namespace zelvo::install

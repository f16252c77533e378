#pragma once
// Reader for the setup's bundle: a ZIP archive held in one read-only memory block, read in place.
// Stored and deflate entries; sizes and CRC-32 are checked while streaming.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zelvo::install {

inline constexpr const char* kZipNotValid = "zip: not a valid zip file";
inline constexpr const char* kZipUnsupportedMethod = "zip: unsupported compression algorithm";
inline constexpr const char* kZipChecksum = "zip: checksum error";
inline constexpr const char* kUnexpectedEof = "unexpected EOF";

struct ZipEntry {
    std::string name;  // as stored, "/"-separated
    uint16_t creator_version = 0;  // upper byte: host system (0 FAT, 3 Unix, 11 NTFS)
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t external_attrs = 0;
    uint64_t local_header_offset = 0;

    uint8_t host_system() const { return static_cast<uint8_t>(creator_version >> 8); }
    // The Unix mode in the upper half of the external attributes (0 unless made on Unix).
    uint32_t unix_mode() const;
    // A folder by its recorded mode or by a name ending in "/".
    bool is_dir() const;
};

class EntryStream;

class ZipArchive {
public:
    // Parses the central directory; error is set (and the archive empty) when the block is no ZIP.
    static ZipArchive open(std::span<const unsigned char> block, std::string& error);

    // Entries in central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The entry's data stream, inflated when compressed; null with error set on failure.
    std::unique_ptr<EntryStream> open_entry(const ZipEntry& entry, std::string& error) const;

private:
    std::span<const unsigned char> block_;
    std::vector<ZipEntry> entries_;
};

class EntryStream {
public:
    virtual ~EntryStream() = default;
    // Fills up to size bytes. Returns the number written; 0 with an empty error means the end of
    // the entry, whose size and checksum have then been verified.
    virtual size_t read(unsigned char* out, size_t size, std::string& error) = 0;
    // Releases the decoder; never fails for in-memory data, kept for the caller's close order.
    virtual std::string close() = 0;
};

}  // namespace zelvo::install

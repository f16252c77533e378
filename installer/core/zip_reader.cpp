/*
 * Reads a ZIP archive held wholly in memory and streams the contents of its entries.
 * ZipArchive::open finds the end-of-central-directory record, checks that the directory lies
 * before it and parses each central header into a ZipEntry. open_entry then finds the entry's
 * local header and hands its data to a stored or a deflate stream. Both streams derive from
 * CheckedStream, which counts output bytes and keeps a running CRC-32, so a short, long or altered
 * entry is reported on the read that returns 0. The archive holds only a span, so the caller's
 * buffer must outlive it and every stream; only 32-bit sizes and offsets are read.
 */
#include "installer/core/zip_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zelvo::install {

namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// Host system values compared with host_system() to decide how external attributes are read.
constexpr uint8_t kHostFat = 0, kHostUnix = 3, kHostNtfs = 11, kHostVfat = 14, kHostMac = 19;

uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Position of the end-of-central-directory record, searched from the end (the comment may follow it).
bool find_end_record(std::span<const unsigned char> b, size_t& pos) {
    if (b.size() < kEndSize) return false;
    // The record is 22 bytes plus a comment of at most 65535, so it cannot start earlier than
    // this. A 100000-byte buffer is searched back to offset 34443.
    size_t lowest = b.size() > kEndSize + 0xffff ? b.size() - kEndSize - 0xffff : 0;
    // Counts down from the last place the record fits; "i-- > lowest" also visits lowest and never
    // wraps below zero.
    for (size_t i = b.size() - kEndSize + 1; i-- > lowest;) {
        if (u32(b.data() + i) != kEndSig) continue;
        size_t comment = u16(b.data() + i + 20);
        // A signature whose comment would run past the buffer is taken as chance bytes, and the
        // search goes on.
        if (i + kEndSize + comment <= b.size()) {
            pos = i;
            return true;
        }
    }
    return false;
}

uint32_t crc_update(uint32_t crc, const unsigned char* data, size_t size) {
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so large spans are fed in pieces of at most 1 GiB.
        uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = static_cast<uint32_t>(::crc32(crc, data, chunk));
        data += chunk;
        size -= chunk;
    }
    return crc;
}

// Shared size and checksum bookkeeping of both stream kinds.
class CheckedStream : public EntryStream {
protected:
    explicit CheckedStream(const ZipEntry& e) : expected_size_(e.uncompressed_size), expected_crc_(e.crc32) {}

    // Accounts for n produced bytes; false (error set) once more than the recorded size appeared.
    bool account(const unsigned char* data, size_t n, std::string& error) {
        produced_ += n;
        // Checked before the CRC update, so an overlong entry fails on the first chunk that goes
        // past the recorded size.
        if (produced_ > expected_size_) {
            error = kZipNotValid;
            return false;
        }
        crc_ = crc_update(crc_, data, n);
        return true;
    }

    // At the end of the data: fewer bytes than recorded, or a checksum that differs.
    void finish(std::string& error) const {
        if (produced_ != expected_size_) {
            error = kUnexpectedEof;
        } else if (expected_crc_ != 0 && crc_ != expected_crc_) {
            error = kZipChecksum;
        }
    }

private:
    uint64_t expected_size_;
    uint32_t expected_crc_;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
};

class StoredStream final : public CheckedStream {
public:
    StoredStream(const ZipEntry& e, std::span<const unsigned char> data) : CheckedStream(e), data_(data) {}

    size_t read(unsigned char* out, size_t size, std::string& error) override {
        error.clear();
        // n is 0 once all data has been handed out, and the size and CRC checks then run.
        size_t n = std::min(size, data_.size() - pos_);
        if (n == 0) {
            finish(error);
            return 0;
        }
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        // On an overlong entry the bytes are already in out, but 0 is returned with the error set.
        return account(out, n, error) ? n : 0;
    }

    std::string close() override { return {}; }

private:
    std::span<const unsigned char> data_;
    size_t pos_ = 0;
};

class InflateStream final : public CheckedStream {
public:
    InflateStream(const ZipEntry& e, std::span<const unsigned char> data) : CheckedStream(e), data_(data) {
        std::memset(&z_, 0, sizeof z_);
        // Negative window bits select raw deflate, because ZIP entries carry no zlib header.
        ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    }
    ~InflateStream() override { close(); }

    size_t read(unsigned char* out, size_t size, std::string& error) override {
        error.clear();
        if (!ready_) {
            error = "flate: out of memory";
            return 0;
        }
        if (ended_) {
            finish(error);
            return 0;
        }
        // avail_out is a uInt, so a single read is capped at its maximum.
        size = std::min<size_t>(size, std::numeric_limits<uInt>::max());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        // Repeats until inflate produces at least one byte or the stream ends, so a read returns 0
        // only at the end or on an error.
        while (z_.avail_out == size && !ended_) {
            if (z_.avail_in == 0 && consumed_ < data_.size()) {
                // Input is handed over in pieces of at most 1 GiB because avail_in is a uInt too;
                // consumed_ counts bytes given to zlib, not bytes it has used.
                size_t chunk = std::min<size_t>(data_.size() - consumed_, 1u << 30);
                z_.next_in = data_.data() + consumed_;
                z_.avail_in = static_cast<uInt>(chunk);
                consumed_ += chunk;
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc == Z_BUF_ERROR || (rc == Z_OK && z_.avail_in == 0 && consumed_ == data_.size() &&
                                             z_.avail_out == size)) {
                error = kUnexpectedEof;  // the compressed data stops inside the stream
                return 0;
            } else if (rc != Z_OK) {
                // consumed_ minus avail_in is the offset within the entry's compressed data that
                // zlib had reached.
                error = "flate: corrupt input before offset " +
                        std::to_string(consumed_ - z_.avail_in);
                return 0;
            }
        }
        // Bytes written by this call. It can be 0 when the end of the stream arrives with no
        // further output, and the final checks then run.
        size_t n = size - z_.avail_out;
        if (n == 0) {
            finish(error);
            return 0;
        }
        return account(out, n, error) ? n : 0;
    }

    std::string close() override {
        // ready_ guards the call and is cleared after it, so close and the destructor can both run
        // without releasing zlib's state twice.
        if (ready_) inflateEnd(&z_);
        ready_ = false;
        return {};
    }

private:
    std::span<const unsigned char> data_;
    size_t consumed_ = 0;
    z_stream z_;
    bool ready_ = false;
    bool ended_ = false;
};

bool parse_central(std::span<const unsigned char> b, size_t& pos, size_t end, ZipEntry& e) {
    // end is the end of the directory, so a header can never reach into the end record or past the
    // buffer.
    if (end - pos < kCentralSize) return false;
    const unsigned char* p = b.data() + pos;
    if (u32(p) != kCentralSig) return false;
    e.creator_version = u16(p + 4);
    e.flags = u16(p + 8);
    e.method = u16(p + 10);
    e.crc32 = u32(p + 16);
    e.compressed_size = u32(p + 20);
    e.uncompressed_size = u32(p + 24);
    size_t name_len = u16(p + 28), extra_len = u16(p + 30), comment_len = u16(p + 32);
    e.external_attrs = u32(p + 38);
    e.local_header_offset = u32(p + 42);
    // The name, extra field and comment follow the fixed 46 bytes; only the name is kept.
    size_t total = kCentralSize + name_len + extra_len + comment_len;
    if (end - pos < total) return false;
    e.name.assign(reinterpret_cast<const char*>(p + kCentralSize), name_len);
    pos += total;
    return true;
}

}  // namespace

// Unix hosts keep the file mode in the upper 16 bits of the external attributes.
uint32_t ZipEntry::unix_mode() const { return host_system() == kHostUnix ? external_attrs >> 16 : 0; }

bool ZipEntry::is_dir() const {
    if (!name.empty() && name.back() == '/') return true;
    switch (host_system()) {
        case kHostUnix:
        case kHostMac:
            // 0170000 masks the file type bits of the mode, and 0040000 is the directory type.
            return (unix_mode() & 0170000) == 0040000;
        case kHostFat:
        case kHostNtfs:
        case kHostVfat:
            // 0x10 is the DOS directory attribute.
            return (external_attrs & 0x10) != 0;
        default:
            return false;
    }
}

ZipArchive ZipArchive::open(std::span<const unsigned char> block, std::string& error) {
    error.clear();
    ZipArchive archive;
    size_t end_pos = 0;
    if (!find_end_record(block, end_pos)) {
        error = kZipNotValid;
        return archive;
    }
    const unsigned char* end = block.data() + end_pos;
    size_t count = u16(end + 10);
    uint64_t dir_size = u32(end + 12), dir_offset = u32(end + 16);
    // Written as subtractions so that neither sum can overflow.
    if (dir_offset > end_pos || dir_size > end_pos - dir_offset) {
        error = kZipNotValid;
        return archive;
    }
    size_t pos = static_cast<size_t>(dir_offset);
    size_t dir_end = static_cast<size_t>(dir_offset + dir_size);
    std::vector<ZipEntry> entries;
    // The reservation is capped by how many 46-byte headers fit in the directory, so a false count
    // cannot force a large allocation.
    entries.reserve(std::min<size_t>(count, dir_size / kCentralSize));
    // Exactly count headers are read; one that does not fit in the directory fails the whole
    // archive.
    for (size_t i = 0; i < count; ++i) {
        ZipEntry e;
        if (!parse_central(block, pos, dir_end, e)) {
            error = kZipNotValid;
            return archive;
        }
        entries.push_back(std::move(e));
    }
    // block_ and entries_ are set only on success, so a failed open returns an archive with no
    // entries.
    archive.block_ = block;
    archive.entries_ = std::move(entries);
    return archive;
}

std::unique_ptr<EntryStream> ZipArchive::open_entry(const ZipEntry& e, std::string& error) const {
    error.clear();
    if (e.local_header_offset > block_.size() || block_.size() - e.local_header_offset < kLocalSize ||
        u32(block_.data() + e.local_header_offset) != kLocalSig) {
        error = kZipNotValid;
        return nullptr;
    }
    const unsigned char* local = block_.data() + e.local_header_offset;
    // The data follows the 30-byte local header plus the local name and extra lengths, which can
    // differ from those in the central directory.
    uint64_t data_pos = e.local_header_offset + kLocalSize + u16(local + 26) + u16(local + 28);
    if (data_pos > block_.size() || e.compressed_size > block_.size() - data_pos) {
        error = kZipNotValid;
        return nullptr;
    }
    // The entry's data stays a view into the archive block; nothing is copied.
    auto data = block_.subspan(static_cast<size_t>(data_pos), static_cast<size_t>(e.compressed_size));
    // Method 0 is stored data and 8 is deflate; these are the only two methods handled.
    if (e.method == 0) return std::make_unique<StoredStream>(e, data);
    if (e.method == 8) return std::make_unique<InflateStream>(e, data);
    error = kZipUnsupportedMethod;
    return nullptr;
}

}  // namespace zelvo::install

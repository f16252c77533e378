/*
 * Builds a ZIP archive as strings in memory. Each added entry appends its local header, name and
 * payload to out_, and a matching central-directory record to central_. finish joins the two and
 * appends the end record. add_file computes the CRC-32 and keeps the deflated form only when it is
 * smaller; add_dir records a folder with no data. Both go through add_record, which checks every
 * 16- and 32-bit limit before writing, and all multi-byte fields are written little-endian by
 * put16 and put32.
 */
#include "installer/core/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zelvo::install {

namespace {

constexpr uint16_t kVersion = 20;  // 2.0: deflate and folders
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Appends the low 16 bits of v, least significant byte first, which is the byte order every ZIP
// field uses.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// Narrows a size or offset to the 32-bit field the format holds; `what` names the entry or part in
// the thrown message.
uint32_t checked32(uint64_t v, const std::string& what) {
    if (v > kMax32) throw std::runtime_error("zip: " + what + " grande demais (mais de 4 GiB)");
    return static_cast<uint32_t>(v);
}

}  // namespace

DosTime dos_time(int year, int month, int day, int hour, int minute, int second) {
    // Any year before 1980 yields time 0 and a date word of 1 << 5 | 1, which is month 1, day 1 at
    // year offset 0.
    if (year < 1980) return {0, static_cast<uint16_t>(1 << 5 | 1)};
    // The year field has 7 bits, so offset 127 (year 2107) is the largest it can hold.
    year = std::min(year, 2107);
    // Seconds are stored halved, so 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079 and the odd
    // second is lost.
    return {static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2),
            static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day)};
}

uint32_t crc32_of(std::string_view data) {
    // crc32(0, nullptr, 0) returns the start value, so empty data yields that value unchanged.
    uLong crc = crc32(0, nullptr, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.data());
    for (size_t left = data.size(); left > 0;) {
        // zlib takes lengths as uInt, so the input is passed in pieces of at most 1 GiB.
        uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::string deflate_raw(std::string_view data) {
    z_stream z{};
    // Window bits of -15 select raw deflate with no zlib header or checksum, the form ZIP method 8
    // stores.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zip: deflateInit2");
    std::string out;
    char buf[64 * 1024];
    const auto* next = reinterpret_cast<const Bytef*>(data.data());
    size_t left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Input is refilled only after zlib has consumed the previous piece, at most 1 GiB at a
        // time.
        if (z.avail_in == 0 && left > 0) {
            z.next_in = const_cast<Bytef*>(next);
            z.avail_in = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
            next += z.avail_in;
            left -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // Z_FINISH is requested once the last piece has been handed over; zlib then keeps
        // emitting, one 64 KiB buffer per pass, until Z_STREAM_END.
        rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) break;
        out.append(buf, sizeof buf - z.avail_out);
    }
    // The stream is released before the result is checked, so it is freed on both the success and
    // the throwing path.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("zip: deflate");
    return out;
}

void ZipWriter::add_file(std::string name, std::string_view data, DosTime time) {
    ZipRecord r;
    r.name = std::move(name);
    r.crc32 = crc32_of(data);
    r.uncompressed_size = data.size();
    r.time = time;
    // Empty data skips deflate entirely and is stored with size 0.
    std::string packed = data.empty() ? std::string() : deflate_raw(data);
    // Method 8 is used only when deflate saved at least one byte; otherwise the raw bytes are
    // stored under the default method 0.
    if (!data.empty() && packed.size() < data.size()) {
        r.method = 8;
        r.payload = std::move(packed);
    } else {
        r.payload.assign(data);
    }
    add_record(r);
}

void ZipWriter::add_dir(std::string name, DosTime time) {
    ZipRecord r;
    r.name = std::move(name);
    // An empty name becomes "/".
    if (r.name.empty() || r.name.back() != '/') r.name += '/';
    r.external_attrs = 040755u << 16 | 0x10;  // and the MS-DOS folder bit
    r.time = time;
    add_record(r);
}

void ZipWriter::add_record(const ZipRecord& r) {
    // The count and the name length go into 16-bit fields. All checks come before the first
    // append, so a throw leaves out_ and central_ unchanged.
    if (count_ >= 0xffff) throw std::runtime_error("zip: mais de 65535 entradas");
    if (r.name.size() > 0xffff) throw std::runtime_error("zip: nome longo demais");
    // The entry's local header starts at the current end of out_, and the central record points
    // back to that offset.
    uint32_t offset = checked32(out_.size(), "arquivo");
    uint32_t packed = checked32(r.payload.size(), r.name);
    uint32_t size = checked32(r.uncompressed_size, r.name);
    // Writes the fields that the local header and the central record share, in the same order,
    // from version needed through extra-field length.
    auto common = [&](std::string& s) {
        put16(s, kVersion);
        put16(s, r.flags);
        put16(s, r.method);
        put16(s, r.time.time);
        put16(s, r.time.date);
        put32(s, r.crc32);
        put32(s, packed);
        put32(s, size);
        put16(s, static_cast<uint32_t>(r.name.size()));
        put16(s, 0);  // extra field
    };
    put32(out_, 0x04034b50);
    common(out_);
    out_ += r.name;
    out_ += r.payload;

    put32(central_, 0x02014b50);
    // This is the version made by, with the host system in the high byte; the reader's
    // host_system() returns r.host from it.
    put16(central_, static_cast<uint32_t>(r.host) << 8 | kVersion);
    common(central_);
    put16(central_, 0);  // comment
    put16(central_, 0);  // disk
    put16(central_, 0);  // internal attributes
    put32(central_, r.external_attrs);
    put32(central_, offset);
    central_ += r.name;
    ++count_;
}

std::string ZipWriter::finish() {
    // The central directory starts right after the last entry's data.
    uint32_t dir_offset = checked32(out_.size(), "arquivo");
    uint32_t dir_size = checked32(central_.size(), "diretorio");
    checked32(static_cast<uint64_t>(dir_offset) + dir_size, "arquivo");
    std::string out = std::move(out_);
    out += central_;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(count_));
    put16(out, static_cast<uint32_t>(count_));
    put32(out, dir_size);
    put32(out, dir_offset);
    put16(out, 0);
    // out_ was moved from. Clearing it and central_ and resetting count_ leaves the writer ready
    // for a new archive.
    out_.clear();
    central_.clear();
    count_ = 0;
    return out;
}

}  // namespace zelvo::install

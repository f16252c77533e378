/*
 * Streams gzip compression into an atomic file writer, and decompression out of a plain file
 * stream, each through fixed 256 KiB buffers held behind a pimpl. The writer hands input to
 * deflate without flushing and only finishes the stream in commit, which must be the last call
 * before the file is committed. The reader refills its input buffer whenever zlib has used it up,
 * and returns each decompressed piece as a view into its own output buffer, valid until the next
 * read. gunzip_file appends those pieces into one string.
 */
#include "core/gzip_io.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "core/base64.h"
#include "platform/atomic_file.h"

namespace zelvo {

namespace {
constexpr size_t kChunk = 256 * 1024;
}

struct GzipFileWriter::Impl {
    platform::AtomicFileWriter file;
    z_stream zs{};
    std::string out = std::string(kChunk, '\0');
    bool init = false;
    Impl(const std::filesystem::path& target, const std::filesystem::path& tmp) : file(target, tmp) {}
    ~Impl() {
        if (init) deflateEnd(&zs);
    }
    // Runs deflate again while a call fills the whole output buffer, since a full buffer means
    // zlib may still hold output; each pass writes only the filled part.
    void pump(int flush) {
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip: erro de compressao");
            file.write(std::string_view(out.data(), out.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    }
};

GzipFileWriter::GzipFileWriter(const std::filesystem::path& target, const std::filesystem::path& tmp,
                               int level)
    : impl_(std::make_unique<Impl>(target, tmp)) {
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&impl_->zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: erro de compressao");
    impl_->init = true;
}

GzipFileWriter::~GzipFileWriter() = default;

void GzipFileWriter::write(std::string_view data) {
    while (!data.empty()) {
        // avail_in is a uInt, so input goes in slices of at most 2^30 bytes; a 3 GiB view takes
        // three passes.
        size_t n = std::min<size_t>(data.size(), 1u << 30);
        impl_->zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        impl_->zs.avail_in = static_cast<uInt>(n);
        impl_->pump(Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

void GzipFileWriter::commit() {
    impl_->zs.next_in = nullptr;
    impl_->zs.avail_in = 0;
    // Z_FINISH flushes the buffered data and the gzip trailer, which must be written before the
    // file is committed.
    impl_->pump(Z_FINISH);
    impl_->file.commit();
}

struct GzipFileReader::Impl {
    std::ifstream in;
    z_stream zs{};
    bool init = false;
    bool done = false;
    bool member_open = false;
    bool member_seen = false;
    std::string inbuf = std::string(kChunk, '\0');
    std::string outbuf = std::string(kChunk, '\0');
    ~Impl() {
        if (init) inflateEnd(&zs);
    }
};

GzipFileReader::GzipFileReader(const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
    impl_->in.open(path, std::ios::binary);
    if (!impl_->in) throw std::runtime_error("arquivo nao encontrado: " + path.filename().string());
    if (inflateInit2(&impl_->zs, 15 + 16) != Z_OK) throw std::runtime_error("gzip: erro interno");
    impl_->init = true;
}

GzipFileReader::~GzipFileReader() = default;

std::string_view GzipFileReader::read() {
    auto& d = *impl_;
    while (!d.done) {
        if (d.zs.avail_in == 0) {
            d.in.read(d.inbuf.data(), static_cast<std::streamsize>(d.inbuf.size()));
            auto got = static_cast<uInt>(d.in.gcount());
            // At end of input, an unfinished member or a file where no member ever ended throws,
            // so empty and cut-off files fail.
            if (got == 0) {
                if (d.member_open || !d.member_seen)
                    throw std::runtime_error("gzip: arquivo truncado ou vazio");
                d.done = true;
                break;
            }
            d.zs.next_in = reinterpret_cast<Bytef*>(d.inbuf.data());
            d.zs.avail_in = got;
        }
        d.zs.next_out = reinterpret_cast<Bytef*>(d.outbuf.data());
        d.zs.avail_out = static_cast<uInt>(d.outbuf.size());
        // Set before every inflate call, so running out of input after any call that did not end a
        // member counts as truncation.
        d.member_open = true;
        int rc = inflate(&d.zs, Z_NO_FLUSH);
        size_t produced = d.outbuf.size() - d.zs.avail_out;
        if (rc == Z_STREAM_END) {
            d.member_open = false;
            d.member_seen = true;
            // Resetting after a member's end lets the next concatenated member be inflated from
            // the remaining input.
            inflateReset(&d.zs);
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced > 0)) {
            throw std::runtime_error("gzip: dados corrompidos");
        }
        // A pass that produces no output loops again to feed more input.
        if (produced) return std::string_view(d.outbuf.data(), produced);
    }
    return {};
}

std::string gunzip_file(const std::filesystem::path& path) {
    GzipFileReader r(path);
    std::string out;
    for (auto piece = r.read(); !piece.empty(); piece = r.read()) out.append(piece);
    return out;
}

std::filesystem::path unique_temp_path(const std::filesystem::path& target) {
    unsigned char rnd[6];
    if (RAND_bytes(rnd, sizeof rnd) != 1) throw std::runtime_error("sem fonte aleatoria");
    auto name = target.filename().string() + "." +
                hex_lower(std::string_view(reinterpret_cast<char*>(rnd), sizeof rnd)) + ".tmp";
    return target.parent_path() / name;
}

}  // namespace zelvo

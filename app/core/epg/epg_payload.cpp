/*
 * Holds a downloaded or local guide document and turns it into checked content for the parser.
 * PayloadSpool collects a download in memory up to a limit and then in a temporary file, and its
 * finish hands back an EpgPayload that owns that file. An EpgPayload reads its memory, spool or
 * user-file form in 1 MiB pieces. prepare_epg_payload sniffs the first 4096 bytes, decompressing
 * them first when they begin with the gzip magic, and rejects HTML, JSON and non-XML content.
 * read_prepared then streams the whole content, through an Inflater when the payload is gzip.
 */
#include "core/epg/epg_payload.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/epg/epg_errors.h"

namespace zelvo::epg {
namespace {

constexpr std::size_t kPiece = 1u << 20;

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The steady-clock tick plus a process-wide atomic counter keep names distinct between threads
// that ask at the same tick, as in zelvo-epg-<ticks>-0.part and zelvo-epg-<ticks>-1.part.
std::filesystem::path unique_spool_path() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "zelvo-epg-" + std::to_string(stamp) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".part";
    return std::filesystem::temp_directory_path() / name;
}

}  // namespace

// Every copy of a spool payload shares this object. The temporary file is removed when the last
// copy goes away, and a failed removal is ignored.
struct EpgPayload::SpoolFile {
    std::filesystem::path path;
    ~SpoolFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

EpgPayload EpgPayload::from_memory(std::string data) {
    EpgPayload p;
    p.size_ = static_cast<std::int64_t>(data.size());
    p.memory_ = std::make_shared<const std::string>(std::move(data));
    return p;
}

// The size is taken once, here. No SpoolFile is attached, so the user's file is not deleted with
// the payload.
EpgPayload EpgPayload::from_user_file(const std::filesystem::path& path) {
    EpgPayload p;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw EPGLoadError(msg::FILE_UNREADABLE);
    p.file_ = path;
    p.user_file_ = true;
    p.size_ = static_cast<std::int64_t>(size);
    return p;
}

EpgPayload EpgPayload::from_spool_file(const std::filesystem::path& path, std::int64_t size) {
    EpgPayload p;
    p.spool_ = std::make_shared<SpoolFile>();
    p.spool_->path = path;
    p.file_ = path;
    p.size_ = size;
    return p;
}

void EpgPayload::read_all(const ChunkSink& sink) const {
    if (memory_) {
        const std::string_view all(*memory_);
        for (std::size_t pos = 0; pos < all.size(); pos += kPiece) sink(all.substr(pos, kPiece));
        return;
    }
    // A default-constructed payload has neither memory nor a file and yields no pieces.
    if (file_.empty()) return;
    auto fail = [&]() -> void {
        if (user_file_) throw EPGLoadError(msg::FILE_UNREADABLE);
        throw std::runtime_error("falha ao ler o arquivo temporario do EPG");
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(file_, "rb"), &std::fclose);
    if (!f) fail();
    std::vector<char> buf(kPiece);
    while (true) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0) sink(std::string_view(buf.data(), n));
        // A short read ends the loop: end of file is normal and a stream error fails. A file whose
        // size is an exact multiple of the piece ends on a 0-byte read, which sends nothing.
        if (n < buf.size()) {
            if (std::ferror(f.get())) fail();
            break;
        }
    }
}

// For files the buffer callback is always asked for a full piece and must return that much room.
// filled then reports how many bytes fread actually stored there.
void EpgPayload::read_into(const std::function<char*(std::size_t)>& buffer,
                           const std::function<void(std::size_t)>& filled) const {
    // Memory payloads go through read_all and are copied piece by piece into the consumer's
    // buffer.
    if (memory_ || file_.empty()) {
        read_all([&](std::string_view piece) {
            std::memcpy(buffer(piece.size()), piece.data(), piece.size());
            filled(piece.size());
        });
        return;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(file_, "rb"), &std::fclose);
    auto fail = [&]() -> void {
        if (user_file_) throw EPGLoadError(msg::FILE_UNREADABLE);
        throw std::runtime_error("falha ao ler o arquivo temporario do EPG");
    };
    if (!f) fail();
    while (true) {
        const std::size_t n = std::fread(buffer(kPiece), 1, kPiece, f.get());
        if (n > 0) filled(n);
        if (n < kPiece) {
            if (std::ferror(f.get())) fail();
            break;
        }
    }
}

std::string EpgPayload::head(std::size_t n) const {
    if (memory_) return memory_->substr(0, n);
    std::string out;
    if (file_.empty() || n == 0) return out;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(file_, "rb"), &std::fclose);
    if (!f) {
        if (user_file_) throw EPGLoadError(msg::FILE_UNREADABLE);
        throw std::runtime_error("falha ao ler o arquivo temporario do EPG");
    }
    out.resize(n);
    // The string is shrunk to the count fread returned, so a payload shorter than n gives fewer
    // bytes.
    out.resize(std::fread(out.data(), 1, n, f.get()));
    return out;
}

std::string EpgPayload::to_string() const {
    std::string out;
    read_all([&](std::string_view piece) { out.append(piece); });
    return out;
}

PayloadSpool::PayloadSpool(std::size_t memory_limit) : memory_limit_(memory_limit) {}

// path_ is still set when finish was never reached or failed, so an abandoned download does not
// leave its temporary file behind.
PayloadSpool::~PayloadSpool() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

// size_ counts every byte, in memory or on disk. With the default 8 MiB limit, appending 6 MiB and
// then 3 MiB reaches 9 MiB, so the second call creates the file, writes the 6 MiB held so far, and
// then writes the 3 MiB.
void PayloadSpool::append(std::string_view data) {
    size_ += static_cast<std::int64_t>(data.size());
    if (file_ == nullptr && memory_.size() + data.size() <= memory_limit_) {
        memory_.append(data);
        return;
    }
    if (file_ == nullptr) {
        path_ = unique_spool_path();
        file_ = open_file(path_, "wb");
        if (file_ == nullptr) throw std::runtime_error("falha ao criar o arquivo temporario do EPG");
        if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
            throw std::runtime_error("falha ao gravar o arquivo temporario do EPG");
        // Swapping with an empty string releases the buffer's capacity, which clear would keep.
        std::string().swap(memory_);
    }
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size())
        throw std::runtime_error("falha ao gravar o arquivo temporario do EPG");
}

EpgPayload PayloadSpool::finish() {
    if (file_ == nullptr) return EpgPayload::from_memory(std::move(memory_));
    const int rc = std::fclose(file_);
    // file_ is cleared before the check so the destructor does not close the stream twice. path_
    // stays set on failure, so the destructor removes the partial file.
    file_ = nullptr;
    if (rc != 0) throw std::runtime_error("falha ao gravar o arquivo temporario do EPG");
    EpgPayload p = EpgPayload::from_spool_file(path_, size_);
    path_.clear();  // the payload owns the file now
    return p;
}

struct Inflater::Impl {
    z_stream zs{};
    bool open = false;
    bool between_members = false;  // a gzip member ended; only padding or a new member may follow
    bool stream_done = false;      // the last stream started has ended
    std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);
};

Inflater::Inflater(Format format, std::int64_t max_output)
    : impl_(std::make_unique<Impl>()), format_(format), max_output_(max_output) {}

Inflater::~Inflater() {
    if (impl_->open) inflateEnd(&impl_->zs);
}

// Runs for the first member and again for each later gzip member, each time on a fresh z_stream.
// In zlib's windowBits, 15+16 expects a gzip wrapper, 15 a zlib header and -15 raw deflate.
void Inflater::start_stream(std::string_view first) {
    int bits = 15 + 16;  // gzip
    if (format_ == Format::Deflate) {
        // HTTP "deflate" is meant to be zlib-wrapped, yet some servers send it raw.
        const auto b0 = static_cast<unsigned char>(first[0]);
        const auto b1 = static_cast<unsigned char>(first.size() > 1 ? first[1] : 0);
        // A zlib header has the deflate method 8 in the low four bits of its first byte, and the
        // two bytes read as a big-endian number are a multiple of 31. Example: 0x78 0x9C gives
        // 30876 = 31 × 996, so bits becomes 15.
        const bool zlib_header = (b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0;
        bits = zlib_header ? 15 : -15;
    }
    if (impl_->open) {
        inflateEnd(&impl_->zs);
        impl_->open = false;
    }
    impl_->zs = z_stream{};
    if (inflateInit2(&impl_->zs, bits) != Z_OK) throw InflateError("zlib: inflateInit falhou");
    impl_->open = true;
}

void Inflater::feed(std::string_view data, const ChunkSink& out) {
    Impl& s = *impl_;
    while (!data.empty()) {
        if (!s.open || s.between_members) {
            if (s.between_members) {
                // zero padding after a member is tolerated; anything else must be a new member
                const auto nz = data.find_first_not_of('\0');
                // When only zero bytes are left, they are consumed and the state stays between
                // members, so finish still accepts the data.
                if (nz == std::string_view::npos) return;
                data.remove_prefix(nz);
            }
            start_stream(data);
            s.between_members = false;
            s.stream_done = false;
        }
        s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        // avail_in is a 32-bit count, so a larger piece is fed in slices of 1 GiB by the outer
        // loop.
        s.zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
        const std::size_t given = s.zs.avail_in;
        int rc = Z_OK;
        do {
            s.zs.next_out = s.out.data();
            s.zs.avail_out = static_cast<uInt>(s.out.size());
            rc = inflate(&s.zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw InflateError(std::string("zlib: ") +
                                         (s.zs.msg != nullptr ? s.zs.msg : "dados invalidos"));
            const std::size_t made = s.out.size() - s.zs.avail_out;
            produced_ += static_cast<std::int64_t>(made);
            // produced_ sums every member, so the limit covers the whole document. A max_output of
            // 0 or less turns the limit off.
            if (max_output_ > 0 && produced_ > max_output_)
                throw EPGLoadError(msg::too_large(max_output_));
            if (made > 0) out(std::string_view(reinterpret_cast<const char*>(s.out.data()), made));
            // Z_BUF_ERROR with nothing produced means zlib needs more input, which the outer loop
            // supplies from the unread rest or the next feed.
            if (rc == Z_BUF_ERROR && made == 0) break;
        } while (rc != Z_STREAM_END && (s.zs.avail_in > 0 || s.zs.avail_out == 0));
        // Consumed input is dropped before the end check, so the bytes after a member, whether
        // padding or a new member, are what the next round sees.
        const std::size_t used = given - s.zs.avail_in;
        data.remove_prefix(used);
        if (rc == Z_STREAM_END) {
            s.stream_done = true;
            if (format_ == Format::Deflate) return;  // one stream; anything after is ignored
            s.between_members = true;
        }
    }
}

// Fails when nothing was ever fed or when the last member stopped mid-stream. Zero padding after a
// complete member passes.
void Inflater::finish() {
    if (!impl_->open || !impl_->stream_done)
        throw InflateError("fim inesperado dos dados compactados");
}

namespace {

struct EnoughData {};

bool starts_with_gzip_magic(std::string_view head) {
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
           static_cast<unsigned char>(head[1]) == 0x8B;
}

// The first n bytes of a gzip payload's content.
std::string gunzip_head(const EpgPayload& payload, std::size_t n) {
    std::string first;
    Inflater inflater(Inflater::Format::Gzip, MAX_GUIDE_DECOMPRESSED_BYTES);
    try {
        payload.read_all([&](std::string_view piece) {
            inflater.feed(piece, [&](std::string_view out) {
                // Only the missing part is taken. With n = 4096, holding 4000 bytes, a 500-byte
                // output piece appends 96 and then stops the read.
                first.append(out.substr(0, n - std::min(n, first.size())));
                if (first.size() >= n) throw EnoughData{};
            });
        });
        // Reached only when the content is shorter than n, so a truncated archive fails here with
        // the gzip message. An EPGLoadError for too much output is not caught.
        inflater.finish();
    } catch (const EnoughData&) {
    } catch (const InflateError&) {
        throw EPGLoadError(msg::BAD_GZIP);
    }
    return first;
}

std::string_view lstrip_ascii(std::string_view s) {
    const auto pos = s.find_first_not_of(" \t\n\r\v\f");
    return pos == std::string_view::npos ? std::string_view{} : s.substr(pos);
}

// lower_prefix must already be lower-case; only the ASCII letters of text are folded.
bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

}  // namespace

PreparedPayload prepare_epg_payload(EpgPayload payload, std::string_view content_type,
                                    std::int64_t max_decompressed) {
    // The order of the checks decides the message, so an empty body gets NO_PAYLOAD, not the
    // short-payload text.
    if (payload.empty()) throw EPGLoadError(msg::NO_PAYLOAD);
    if (payload.size() < 4) throw EPGLoadError(msg::SHORT_PAYLOAD);
    PreparedPayload prepared{std::move(payload), false, max_decompressed};
    std::string first = prepared.payload.head(4096);
    prepared.gzip = starts_with_gzip_magic(first);
    if (prepared.gzip) first = gunzip_head(prepared.payload, 4096);

    std::string_view probe = lstrip_ascii(first);
    // Whitespace, a UTF-8 byte-order mark and more whitespace are skipped only for judging; the
    // payload keeps them.
    if (probe.starts_with("\xEF\xBB\xBF")) probe = lstrip_ascii(probe.substr(3));
    std::string type(content_type);
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    // For gzip the whole archive is read first, so a corrupt archive is reported with the gzip
    // message instead of the HTML, JSON or not-XMLTV text.
    auto refuse = [&](const std::string& text) {
        // a damaged archive is reported as such, whatever its first bytes looked like
        if (prepared.gzip) read_prepared(prepared, [](std::string_view) {});
        throw EPGLoadError(text);
    };
    // HTML is looked for only in the first 1024 bytes of the stripped text, but the content type
    // alone also refuses.
    const std::string_view probe_1k = probe.substr(0, 1024);
    if (type.find("text/html") != std::string::npos || starts_with_ci(probe_1k, "<!doctype html") ||
        starts_with_ci(probe_1k, "<html"))
        refuse(msg::HTML);
    if (type.find("application/json") != std::string::npos || probe.starts_with("{") ||
        probe.starts_with("["))
        refuse(msg::JSON);
    // A UTF-16 document starts with its byte-order mark and spells "<" over two bytes, so it would
    // fail the one-byte test below; it is let through to the parser instead.
    const bool utf16 = first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF");
    if (!utf16 && !probe.starts_with("<")) refuse(msg::NOT_XMLTV);
    return prepared;
}

void read_prepared(const PreparedPayload& prepared, const ChunkSink& sink) {
    if (!prepared.gzip) {
        prepared.payload.read_all(sink);
        return;
    }
    // The limit from prepare_epg_payload bounds the whole decompressed stream. Passing it throws
    // EPGLoadError from feed, which is not caught here.
    Inflater inflater(Inflater::Format::Gzip, prepared.max_decompressed);
    try {
        prepared.payload.read_all([&](std::string_view piece) { inflater.feed(piece, sink); });
        inflater.finish();
    } catch (const InflateError&) {
        throw EPGLoadError(msg::BAD_GZIP);
    }
}

}  // namespace zelvo::epg

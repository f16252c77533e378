#pragma once
// A guide document as received: kept in memory when small, else in a temporary file (downloads)
// or read from the user's file in pieces, so a 1 GB guide never sits in memory whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo::epg {

// Upper bounds of what we accept: downloaded bytes and bytes after removing gzip.
inline constexpr std::int64_t MAX_GUIDE_BYTES = 2LL << 30;
inline constexpr std::int64_t MAX_GUIDE_DECOMPRESSED_BYTES = 6LL << 30;

using ChunkSink = std::function<void(std::string_view)>;

class EpgPayload {
public:
    EpgPayload() = default;
    static EpgPayload from_memory(std::string data);
    // A file of the user's: read failures give the unreadable-file message.
    static EpgPayload from_user_file(const std::filesystem::path& path);
    // A spool file that belongs to the payload and is deleted with it.
    static EpgPayload from_spool_file(const std::filesystem::path& path, std::int64_t size);

    std::int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string head(std::size_t n) const;
    // The whole payload in pieces of up to 1 MiB.
    void read_all(const ChunkSink& sink) const;
    // The same, read straight into a buffer the consumer hands out (no extra copy for files).
    void read_into(const std::function<char*(std::size_t)>& buffer,
                   const std::function<void(std::size_t)>& filled) const;
    std::string to_string() const;  // small payloads and tests

private:
    struct SpoolFile;
    std::shared_ptr<const std::string> memory_;
    std::filesystem::path file_;
    std::shared_ptr<SpoolFile> spool_;
    bool user_file_ = false;
    std::int64_t size_ = 0;
};

// Collects a download: memory up to a threshold, then a temporary file.
class PayloadSpool {
public:
    explicit PayloadSpool(std::size_t memory_limit = 8u << 20);
    ~PayloadSpool();
    PayloadSpool(const PayloadSpool&) = delete;
    PayloadSpool& operator=(const PayloadSpool&) = delete;
    void append(std::string_view data);
    std::int64_t size() const { return size_; }
    EpgPayload finish();

private:
    std::size_t memory_limit_;
    std::string memory_;
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
};

class InflateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streaming zlib decoder for gzip (all members), zlib-wrapped or raw deflate.
class Inflater {
public:
    enum class Format { Gzip, Deflate };
    Inflater(Format format, std::int64_t max_output);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // Throws InflateError on corrupt data, EPGLoadError when max_output is passed.
    void feed(std::string_view data, const ChunkSink& out);
    // Throws InflateError when the stream ended early.
    void finish();
    std::int64_t produced() const { return produced_; }

private:
    void start_stream(std::string_view first);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Format format_;
    std::int64_t max_output_;
    std::int64_t produced_ = 0;
};

// The payload checks, in order; returns the content to parse (gzip removed, byte-order mark
// kept). Throws EPGLoadError.
struct PreparedPayload {
    EpgPayload payload;
    bool gzip = false;  // payload is gzip: decompress while parsing
    std::int64_t max_decompressed = MAX_GUIDE_DECOMPRESSED_BYTES;
};
PreparedPayload prepare_epg_payload(EpgPayload payload, std::string_view content_type,
                                    std::int64_t max_decompressed = MAX_GUIDE_DECOMPRESSED_BYTES);

// The content of a prepared payload in pieces (gzip removed); corrupt gzip gives the GZIP text.
void read_prepared(const PreparedPayload& prepared, const ChunkSink& sink);

}  // namespace zelvo::epg

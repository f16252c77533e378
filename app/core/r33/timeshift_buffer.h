#pragma once
// The buffer behind a paused live channel: the program pulls the stream itself and the player
// reads this. While the player keeps up, bytes pass through memory; once it falls behind (paused)
// the rest goes into chunk files it reads back later, which are deleted as they are read and when
// the buffer goes. When the files reach the cap, free space falls to the minimum or a write
// fails, write() waits (the pull stops reading) until the player has caught up.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"

namespace zelvo::r33 {

class TimeshiftBuffer final : public ByteSource {
public:
    struct Config {
        std::filesystem::path folder;
        std::string prefix = "ts";                 // file names: prefix_<n>.ts
        std::uint64_t chunk_bytes = 52428800;      // 50 MiB files
        std::uint64_t memory_bytes = 512ULL << 10;  // backlog kept in memory before files start
        std::uint64_t cap_bytes = 0;               // unread bytes on disk at most; 0: no cap
        std::uint64_t min_free_bytes = 2147483648ULL;
        std::function<std::uint64_t(const std::filesystem::path&)> free_bytes;  // empty: not checked
    };
    explicit TimeshiftBuffer(Config config);
    ~TimeshiftBuffer() override;
    TimeshiftBuffer(const TimeshiftBuffer&) = delete;
    TimeshiftBuffer& operator=(const TimeshiftBuffer&) = delete;

    // Writer side (the pull): false once the buffer was interrupted.
    bool write(std::string_view data);
    // The upstream ended (or failed): the reader gets the end after the buffered bytes.
    void finish();

    // While the player is paused it gets nothing (the engine would read ahead into its own
    // memory): the backlog stays here, on disk.
    void hold_reader(bool held);

    long read(unsigned char* out, std::size_t size) override;
    void interrupt() override;

    std::uint64_t written() const;
    std::uint64_t consumed() const;
    // Unread bytes kept in files, and the files that exist now.
    std::uint64_t on_disk() const;
    std::vector<std::filesystem::path> files() const;
    // write() is waiting for the reader.
    bool held_back() const;

private:
    std::filesystem::path chunk_path(std::uint64_t index) const;
    bool disk_allows_locked();
    bool write_file_locked(std::string_view data);
    long read_file_locked(unsigned char* out, std::size_t size);
    std::uint64_t readable_locked() const;
    void drop_read_chunks_locked();

    Config config_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string memory_;          // bytes [consumed_, memory_end_)
    std::size_t memory_off_ = 0;  // read offset inside memory_
    std::uint64_t consumed_ = 0;
    std::uint64_t memory_end_ = 0;  // where the file part begins
    std::uint64_t written_ = 0;
    std::FILE* out_ = nullptr;
    std::uint64_t out_index_ = 0;
    std::FILE* in_ = nullptr;
    std::uint64_t in_index_ = 0;
    std::uint64_t checked_at_ = 0;  // written_ when free space was last measured
    bool space_ok_ = true;
    bool write_failed_ = false;
    bool held_ = false;
    bool finished_ = false;
    bool interrupted_ = false;
    bool reader_held_ = false;
    // How far behind the writer the reader stays (the pauses' backlog): the engine reads as fast
    // as it may, so it is fed at the live rate, this many bytes late.
    std::uint64_t lag_ = 0;
};

}  // namespace zelvo::r33

/*
 * A byte pipe from one writer (the pull) to one reader (the player), under one mutex and condition
 * variable. Positions count bytes from the start: [consumed_, memory_end_) sits in memory_,
 * [memory_end_, written_) in chunk files numbered by (offset - memory_end_) / chunk_bytes. Writes
 * go to memory until the unread backlog would pass memory_bytes, then to files until the reader
 * catches up fully, when the files are deleted and memory_end_ moves to written_. Every wait is
 * timed, so loops re-check their conditions at least every 100 ms.
 */
#include "core/r33/timeshift_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace zelvo::r33 {
namespace {
// Free space is measured again after each 1 MiB written, not on every write.
constexpr std::uint64_t kSpaceCheckEvery = 1ULL << 20;
constexpr auto kWait = std::chrono::milliseconds(100);
}  // namespace

TimeshiftBuffer::TimeshiftBuffer(Config config) : config_(std::move(config)) {
    // Every offset is divided by chunk_bytes, so 0 falls back to 50 MiB.
    if (config_.chunk_bytes == 0) config_.chunk_bytes = 52428800;
    std::error_code ec;
    std::filesystem::create_directories(config_.folder, ec);
}

TimeshiftBuffer::~TimeshiftBuffer() {
    // Wakes any write() or read() waiting on the condition variable.
    interrupt();
    std::lock_guard lock(mu_);
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
    // Removes every file with the prefix in the folder, including any from an earlier buffer with
    // the same folder and prefix.
    for (const auto& f : files()) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
}

std::filesystem::path TimeshiftBuffer::chunk_path(std::uint64_t index) const {
    return config_.folder / (config_.prefix + "_" + std::to_string(index) + ".ts");
}

bool TimeshiftBuffer::disk_allows_locked() {
    if (!config_.free_bytes) return true;
    // Measured on each call while space was last short, on first use (checked_at_ 0), or after 1
    // MiB more; the max with 1 keeps checked_at_ nonzero once measured.
    if (!space_ok_ || checked_at_ == 0 || written_ - checked_at_ >= kSpaceCheckEvery) {
        checked_at_ = std::max<std::uint64_t>(written_, 1);
        space_ok_ = config_.free_bytes(config_.folder) > config_.min_free_bytes;
    }
    return space_ok_;
}

bool TimeshiftBuffer::write_file_locked(std::string_view data) {
    while (!data.empty()) {
        // Offset inside the file part; e.g. with 50 MiB chunks, rel 120 MiB is chunk 2, 20 MiB in.
        const std::uint64_t rel = written_ - memory_end_;
        const std::uint64_t index = rel / config_.chunk_bytes;
        if (!out_ || out_index_ != index) {
            if (out_) std::fclose(out_);
            // Append mode continues at the file's end, where rel points because each chunk is
            // filled in order.
            out_ = std::fopen(chunk_path(index).string().c_str(), "ab");
            out_index_ = index;
            if (!out_) return false;
        }
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(data.size(), config_.chunk_bytes - rel % config_.chunk_bytes));
        // Flushing each piece makes the bytes visible to the reader's separate handle before
        // written_ counts them.
        if (std::fwrite(data.data(), 1, room, out_) != room || std::fflush(out_) != 0) {
            // A piece half written cannot be told apart: the file part is dropped when the reader
            // has caught up with what was written before.
            return false;
        }
        written_ += room;
        data.remove_prefix(room);
    }
    return true;
}

bool TimeshiftBuffer::write(std::string_view data) {
    std::unique_lock lock(mu_);
    while (!data.empty()) {
        if (interrupted_) return false;
        const bool files_active = written_ > memory_end_;
        // Memory is used only with no file part pending, no failed file write, and the unread
        // backlog plus this piece within memory_bytes; e.g. with 512 KiB, 500 KiB unread and a 20
        // KiB piece goes to disk.
        if (!files_active && !write_failed_ && written_ - consumed_ + data.size() <= config_.memory_bytes) {
            memory_.append(data);
            written_ += data.size();
            // memory_end_ follows written_, so the file part stays empty.
            memory_end_ = written_;
            held_ = false;
            cv_.notify_all();
            return true;
        }
        // Only unread bytes in files count against cap_bytes; memory bytes do not.
        const std::uint64_t unread_on_disk = written_ - std::max(consumed_, memory_end_);
        const bool under_cap = config_.cap_bytes == 0 || unread_on_disk + data.size() <= config_.cap_bytes;
        if (!write_failed_ && under_cap && disk_allows_locked()) {
            const std::uint64_t before = written_;
            const bool ok = write_file_locked(data);
            // A failed call may still have written whole pieces; they are counted and cut from
            // data so they are not written twice.
            data.remove_prefix(static_cast<std::size_t>(written_ - before));
            if (written_ != before) cv_.notify_all();
            if (ok) {
                held_ = false;
                return true;
            }
            // Files are not used again until the reader catches up and drop_read_chunks_locked
            // clears the flag; until then the loop waits below.
            write_failed_ = true;
            continue;
        }
        // held_ makes readable_locked drop the lag, so the reader drains and makes room.
        held_ = true;
        // Ends on a read's notify, on interrupt, or after 100 ms.
        cv_.wait_for(lock, kWait);
    }
    return true;
}

void TimeshiftBuffer::finish() {
    std::lock_guard lock(mu_);
    finished_ = true;
    cv_.notify_all();
}

void TimeshiftBuffer::hold_reader(bool held) {
    std::lock_guard lock(mu_);
    // On resume the lag becomes the backlog at that moment, e.g. 30 MB unread keeps the reader 30
    // MB behind the writer from then on.
    if (reader_held_ && !held) lag_ = written_ - consumed_;
    reader_held_ = held;
    cv_.notify_all();
}

void TimeshiftBuffer::interrupt() {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
}

long TimeshiftBuffer::read_file_locked(unsigned char* out, std::size_t size) {
    const std::uint64_t rel = consumed_ - memory_end_;
    const std::uint64_t index = rel / config_.chunk_bytes;
    if (!in_ || in_index_ != index) {
        if (in_) std::fclose(in_);
        in_ = std::fopen(chunk_path(index).string().c_str(), "rb");
        in_index_ = index;
        if (!in_) return -1;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        {size, written_ - consumed_, config_.chunk_bytes - rel % config_.chunk_bytes}));
    // Seeks on each read because the writer's appends go through another handle; the position is
    // rel inside the chunk.
    if (std::fseek(in_, static_cast<long>(rel % config_.chunk_bytes), SEEK_SET) != 0) return -1;
    const std::size_t got = std::fread(out, 1, n, in_);
    // Zero bytes read counts as failure, which read() returns as -1.
    if (got == 0) return -1;
    return static_cast<long>(got);
}

void TimeshiftBuffer::drop_read_chunks_locked() {
    if (consumed_ == written_) {
        // Caught up: the files go and live bytes pass through memory again.
        if (out_) std::fclose(out_);
        if (in_) std::fclose(in_);
        out_ = in_ = nullptr;
        for (const auto& f : files()) {
            std::error_code ec;
            std::filesystem::remove(f, ec);
        }
        memory_end_ = written_;
        write_failed_ = false;
        return;
    }
    const std::uint64_t current = (consumed_ - memory_end_) / config_.chunk_bytes;
    // Deletes the chunks before the one being read, going backwards, and stops at the first
    // already gone.
    for (std::uint64_t i = current; i-- > 0;) {
        std::error_code ec;
        if (!std::filesystem::remove(chunk_path(i), ec)) break;  // earlier ones are gone already
    }
}

std::uint64_t TimeshiftBuffer::readable_locked() const {
    // A held-back writer waits for the reader: the lag must not keep the reader waiting for it.
    const std::uint64_t limit = finished_ || held_ ? written_ : (written_ > lag_ ? written_ - lag_ : 0);
    return limit > consumed_ ? limit - consumed_ : 0;
}

long TimeshiftBuffer::read(unsigned char* out, std::size_t size) {
    if (size == 0) return 0;
    std::unique_lock lock(mu_);
    for (;;) {
        if (interrupted_) return -1;
        // A held reader gets nothing, only timed waits, until hold_reader(false) or interrupt.
        if (reader_held_) {
            cv_.wait_for(lock, kWait);
            continue;
        }
        const std::uint64_t readable = readable_locked();
        // The copy below never goes past limit, so the lag holds.
        if (readable > 0) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, readable));
        if (readable > 0 && consumed_ < memory_end_) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, memory_end_ - consumed_));
            std::memcpy(out, memory_.data() + memory_off_, n);
            memory_off_ += n;
            consumed_ += n;
            // Read bytes are erased when all are read or more than 1 MiB is consumed, so memory_
            // does not keep growing and erasing is not paid on every read.
            if (memory_off_ == memory_.size() || memory_off_ > (1u << 20)) {
                memory_.erase(0, memory_off_);
                memory_off_ = 0;
            }
            cv_.notify_all();
            return static_cast<long>(n);
        }
        if (readable > 0 && consumed_ < written_) {
            const long n = read_file_locked(out, size);
            if (n <= 0) return -1;
            consumed_ += static_cast<std::uint64_t>(n);
            drop_read_chunks_locked();
            cv_.notify_all();
            return n;
        }
        // After a write failure, the file part is reset here once the reader has caught up,
        // letting write() use memory again.
        if (write_failed_ && written_ > memory_end_) drop_read_chunks_locked();
        // The end is returned only after finish and once every written byte was read.
        if (finished_ && consumed_ >= written_) return 0;
        cv_.wait_for(lock, kWait);
    }
}

std::uint64_t TimeshiftBuffer::written() const {
    std::lock_guard lock(mu_);
    return written_;
}

std::uint64_t TimeshiftBuffer::consumed() const {
    std::lock_guard lock(mu_);
    return consumed_;
}

std::uint64_t TimeshiftBuffer::on_disk() const {
    std::lock_guard lock(mu_);
    // Counts unread file bytes only, the same measure write() holds against the cap.
    return written_ > memory_end_ ? written_ - std::max(consumed_, memory_end_) : 0;
}

bool TimeshiftBuffer::held_back() const {
    std::lock_guard lock(mu_);
    return held_;
}

std::vector<std::filesystem::path> TimeshiftBuffer::files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    const std::string start = config_.prefix + "_";
    for (auto it = std::filesystem::directory_iterator(config_.folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Takes every entry whose name starts with prefix_, whatever follows.
        if (name.rfind(start, 0) == 0) out.push_back(it->path());
    }
    return out;
}

}  // namespace zelvo::r33

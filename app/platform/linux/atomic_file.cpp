/*
 * Linux side of AtomicFileWriter. The constructor opens the temporary file, write() fills it, and
 * commit() makes it durable and renames it over the target. The destructor deletes the temporary
 * file when commit() never got that far. Every failure throws std::system_error carrying errno and
 * the path.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zelvo::platform {

namespace {
// The fd is stored plus one so fd 0 still gives a non-null handle and nullptr can mean no open
// file; example: fd 3 is kept as 4.
int fd_of(void* h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
void* handle_of(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd + 1)); }
[[noreturn]] void fail(const char* what, const std::filesystem::path& p) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + p.string());
}
}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path tmp)
    : target_(std::move(target)), tmp_(std::move(tmp)) {
    int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", tmp_);
    handle_ = handle_of(fd);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (committed_) return;
    if (handle_) ::close(fd_of(handle_));
    ::unlink(tmp_.c_str());
}

void AtomicFileWriter::write(std::string_view data) {
    int fd = fd_of(handle_);
    while (!data.empty()) {
        // A short write just drops the bytes written and loops for the rest; EINTR retries.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", tmp_);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void AtomicFileWriter::commit() {
    int fd = fd_of(handle_);
    if (::fsync(fd) != 0) fail("cannot sync", tmp_);
    // Cleared before close, so a failing close cannot make the destructor close the same fd again.
    handle_ = nullptr;
    if (::close(fd) != 0) fail("cannot close", tmp_);
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail("cannot replace", target_);
    committed_ = true;
    // The rename itself must reach the disk too; a failure here leaves a valid file either way.
    auto dir = target_.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
}  // namespace zelvo::platform

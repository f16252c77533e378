/*
 * Writes data to a temporary file and moves it over the target only in commit(), so the target
 * holds either its old contents or the complete new ones. The constructor creates the temporary
 * file with no sharing, write() appends to it, and commit() flushes, closes and replaces the
 * target with write-through. A writer destroyed without a successful commit closes and deletes the
 * temporary file. Every failure throws std::system_error carrying the Windows error and the path.
 */
#include "platform/atomic_file.h"

#include <windows.h>

#include <system_error>

namespace zelvo::platform {

namespace {
// GetLastError is read while the exception's arguments are built, before any other call can
// overwrite it.
[[noreturn]] void fail(const char* what, const std::filesystem::path& p) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            std::string(what) + " " + p.string());
}
}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path tmp)
    : target_(std::move(target)), tmp_(std::move(tmp)) {
    HANDLE h = CreateFileW(tmp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot create", tmp_);
    handle_ = h;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (committed_) return;
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    DeleteFileW(tmp_.c_str());
}

void AtomicFileWriter::write(std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a DWORD count, so data is sent in pieces of at most 1 GiB; 2.5 GiB takes
        // three calls. Partial writes advance by `written`.
        DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), data.data(), chunk, &written, nullptr))
            fail("cannot write", tmp_);
        data.remove_prefix(written);
    }
}

void AtomicFileWriter::commit() {
    HANDLE h = static_cast<HANDLE>(handle_);
    // The data is flushed before the move, so the replaced target never refers to bytes still in
    // cache.
    if (!FlushFileBuffers(h)) fail("cannot sync", tmp_);
    // handle_ is cleared before the close, so if MoveFileExW throws, the destructor does not close
    // the handle again and still deletes tmp_.
    handle_ = nullptr;
    CloseHandle(h);
    if (!MoveFileExW(tmp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot replace", target_);
    committed_ = true;
}
}  // namespace zelvo::platform

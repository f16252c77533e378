/*
 * Windows side of the same file operations. UTF-8 paths are widened to UTF-16 and, when long,
 * given the "\\?\" prefix; errors carry the system message. Folder creation climbs only to the
 * volume prefix, and OutputFile owns one handle. remove_tree clears read-only flags and deletes
 * bottom-up without entering junctions or directory links.
 */
#include <windows.h>

#include <vector>

#include "installer/core/fs_ops.h"
#include "installer/core/path_rules.h"
#include "installer/core/win_text.h"

namespace zelvo::install {

namespace {

std::string failure(const char* op, const std::string& path, DWORD err) {
    return std::string(op) + " " + path + ": " + system_message(err);
}

// The "\\?\" form for paths too long for the classic limit; cleaned paths hold no "." or "..".
std::wstring long_path(const std::string& path) {
    std::wstring w = widen(path);
    // Shorter paths pass unchanged. From 248 units on, "C:\a" becomes "\\?\C:\a" and
    // "\\server\share\a" becomes "\\?\UNC\server\share\a". Paths already starting "\\?" or "\\."
    // are left as they are.
    if (w.size() < 248) return w;
    if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    if (w.size() >= 2 && w[0] == L'\\' && w[1] == L'\\' && (w.size() < 3 || (w[2] != L'?' && w[2] != L'.')))
        return L"\\\\?\\UNC\\" + w.substr(2);
    return w;
}

// A NUL would cut the name short in every system call: such a path names nothing we can write.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool is_dir(const std::wstring& w) {
    DWORD attrs = GetFileAttributesW(w.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string make_absolute(const std::string& path, std::string& absolute) {
    std::wstring w = widen(path);
    // The first call, without a buffer, returns the size needed including the terminating NUL. A
    // second result of 0, or one not below the buffer size, is treated as failure.
    DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return failure("abs", path, GetLastError());
    std::vector<wchar_t> buf(need + 1);
    DWORD got = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (got == 0 || got >= buf.size()) return failure("abs", path, GetLastError());
    absolute = clean_path(narrow(std::wstring(buf.data(), got)), PathStyle::windows);
    return {};
}

std::string make_dirs(const std::string& path) {
    if (has_nul(path)) return failure("mkdir", path, ERROR_INVALID_NAME);
    std::wstring w = long_path(path);
    if (is_dir(w)) return {};
    size_t vol = volume_length(path, PathStyle::windows);
    auto sep = path.find_last_of('\\');
    // Recursion stops once the last separator lies within the volume prefix measured by
    // volume_length, so the volume itself is never passed to CreateDirectoryW.
    if (sep != std::string::npos && sep > vol) {
        std::string err = make_dirs(path.substr(0, sep));
        if (!err.empty()) return err;
    }
    if (CreateDirectoryW(w.c_str(), nullptr)) return {};
    DWORD err = GetLastError();
    // A failed create still counts as success if the folder exists by now.
    if (is_dir(w)) return {};
    return failure("mkdir", path, err);
}

OutputFile::~OutputFile() {
    if (handle_) CloseHandle(handle_);
}

std::string OutputFile::open(const std::string& path) {
    path_ = path;
    if (has_nul(path)) return failure("open", path, ERROR_INVALID_NAME);
    // CREATE_ALWAYS truncates an existing file, and FILE_SHARE_READ lets others read it while it
    // is open.
    HANDLE h = CreateFileW(long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure("open", path, GetLastError());
    handle_ = h;
    return {};
}

std::string OutputFile::write(const unsigned char* data, size_t size) {
    while (size > 0) {
        // WriteFile takes a DWORD count, so at most 1 GiB goes per call and the loop advances by
        // what was actually written.
        DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
        DWORD written = 0;
        if (!WriteFile(handle_, data, chunk, &written, nullptr)) return failure("write", path_, GetLastError());
        data += written;
        size -= written;
    }
    return {};
}

std::string OutputFile::close() {
    if (!handle_) return {};
    BOOL ok = CloseHandle(handle_);
    handle_ = nullptr;
    return ok ? std::string() : failure("close", path_, GetLastError());
}

void remove_tree(const std::string& path) {
    std::wstring w = long_path(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    // Read-only files and folders refuse deletion, so the flag is cleared first.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(w.c_str());
        return;
    }
    // A junction or directory link is removed itself; what it points to is left alone.
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((widen(path) + L"\\*").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            std::vector<std::wstring> names;
            do {
                std::wstring n = fd.cFileName;
                if (n != L"." && n != L"..") names.push_back(n);
            } while (FindNextFileW(find, &fd));
            FindClose(find);
            for (const auto& n : names) remove_tree(path + "\\" + narrow(n));
        }
    }
    // Reached for plain folders after their contents, and for reparse-point folders directly;
    // failures are ignored.
    RemoveDirectoryW(w.c_str());
}

}  // namespace zelvo::install

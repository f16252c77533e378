/*
 * POSIX side of the file operations. Paths go straight to system calls, errors become "op path:
 * strerror" texts, and folder creation recurses up to the first existing ancestor. OutputFile owns
 * one descriptor from open to close, and remove_tree deletes bottom-up without following symbolic
 * links.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "installer/core/fs_ops.h"
#include "installer/core/path_rules.h"

namespace zelvo::install {

namespace {

std::string failure(const char* op, const std::string& path, int err) {
    return std::string(op) + " " + path + ": " + std::strerror(err);
}

// A NUL would cut the name short in every system call: such a path names nothing we can write.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string make_absolute(const std::string& path, std::string& absolute) {
    if (is_absolute_path(path, PathStyle::posix)) {
        absolute = clean_path(path, PathStyle::posix);
        return {};
    }
    std::vector<char> buf(4096);
    // getcwd fails with ERANGE when the buffer is too short, so the buffer doubles from 4096 until
    // the folder fits; any other error is returned.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return failure("getwd", path, errno);
        buf.resize(buf.size() * 2);
    }
    absolute = join_path(buf.data(), path, PathStyle::posix);
    return {};
}

std::string make_dirs(const std::string& path) {
    if (has_nul(path)) return failure("mkdir", path, EINVAL);
    if (is_dir(path)) return {};
    auto slash = path.find_last_of('/');
    // Stopping at slash 0 keeps "/x" from recursing on an empty string.
    if (slash != std::string::npos && slash > 0) {
        std::string err = make_dirs(path.substr(0, slash));
        if (!err.empty()) return err;
    }
    if (::mkdir(path.c_str(), 0755) == 0) return {};
    int err = errno;
    // A failed mkdir still counts as success if the folder exists now, for example when another
    // process created it in between.
    if (is_dir(path)) return {};
    return failure("mkdir", path, err);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OutputFile::open(const std::string& path) {
    path_ = path;
    if (has_nul(path)) return failure("open", path, EINVAL);
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ < 0 ? failure("open", path, errno) : std::string();
}

std::string OutputFile::write(const unsigned char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances and sends the rest; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("write", path_, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

std::string OutputFile::close() {
    if (fd_ < 0) return {};
    int rc = ::close(fd_);
    // The descriptor is forgotten before reporting, so the destructor never closes it a second
    // time.
    fd_ = -1;
    return rc != 0 ? failure("close", path_, errno) : std::string();
}

void remove_tree(const std::string& path) {
    struct stat st {};
    // lstat reports a symbolic link as itself, so a link to a folder is unlinked rather than
    // descended into.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent* d = ::readdir(dir)) {
                if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
            }
            ::closedir(dir);
            for (const auto& n : names) remove_tree(path + "/" + n);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace zelvo::install

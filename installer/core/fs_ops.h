#pragma once
// The few file-system operations extraction needs, with error texts "op path: reason".
// Paths are UTF-8; the Windows build converts them to UTF-16 and uses the long-path form when needed.
#include <string>

namespace zelvo::install {

// path made absolute against the current folder and cleaned; returns the error text, empty on success.
std::string make_absolute(const std::string& path, std::string& absolute);

// Creates path and every missing parent (0755); an existing folder is fine.
std::string make_dirs(const std::string& path);

// A file created if absent and truncated if present (0644), written sequentially.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::string open(const std::string& path);
    std::string write(const unsigned char* data, size_t size);
    // Closes the file; reports a failure to flush it.
    std::string close();

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Removes path and everything below it, never following links or junctions; errors are ignored.
void remove_tree(const std::string& path);

}  // namespace zelvo::install

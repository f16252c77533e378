#pragma once
// Files that are either the old or the new version, also across a crash or a power cut: write a
// temporary file in the same folder, flush it to the disk, rename it over the target, sync the folder.
#include <filesystem>
#include <string_view>

namespace zelvo::platform {

class AtomicFileWriter {
public:
    // Creates (or truncates) tmp; throws std::system_error.
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path tmp);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view data);
    // Flush, sync, close, rename over the target, sync the folder.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path tmp_;
    void* handle_ = nullptr;  // FILE* on Windows, fd on Linux (stored as intptr)
    bool committed_ = false;
};

inline void write_file_atomically(const std::filesystem::path& target,
                                  const std::filesystem::path& tmp, std::string_view data) {
    AtomicFileWriter w(target, tmp);
    w.write(data);
    w.commit();
}

}  // namespace zelvo::platform

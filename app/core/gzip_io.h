#pragma once
// gzip files written through a temporary file and an atomic rename, and read in chunks, so large
// caches never need the whole compressed and uncompressed text in memory at once.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zelvo {

class GzipFileWriter {
public:
    // Writes into tmp; commit() renames it over target. Dropped without commit: tmp is removed.
    GzipFileWriter(const std::filesystem::path& target, const std::filesystem::path& tmp, int level = 1);
    ~GzipFileWriter();
    GzipFileWriter(const GzipFileWriter&) = delete;
    GzipFileWriter& operator=(const GzipFileWriter&) = delete;
    void write(std::string_view data);
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class GzipFileReader {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit GzipFileReader(const std::filesystem::path& path);
    ~GzipFileReader();
    GzipFileReader(const GzipFileReader&) = delete;
    GzipFileReader& operator=(const GzipFileReader&) = delete;
    // Next piece of the decompressed stream (empty at the end). Throws std::runtime_error on a
    // damaged or truncated stream. Concatenated members are read as one stream.
    std::string_view read();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string gunzip_file(const std::filesystem::path& path);
// A unique temporary name beside target: "<name>.<random>.tmp".
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

}  // namespace zelvo

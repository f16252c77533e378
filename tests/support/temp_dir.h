#pragma once
#include <filesystem>
#include <string>

namespace zelvo::test {

// A fresh folder removed on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zelvo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& data);

// The data folder this test process was given (LOCALAPPDATA points at its parent).
std::filesystem::path process_data_root();

// Runs fn with an environment variable set (or unset when value is null), restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace zelvo::test

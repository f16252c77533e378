/*
 * TempDir makes a randomly named folder under the system temp directory and removes it, with its
 * contents, on destruction. read_file and write_file move whole files as bytes and throw on
 * failure. ScopedEnv sets or unsets a variable and puts back its earlier state when destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zelvo::test {

TempDir::TempDir(const std::string& prefix) {
    std::random_device rd;
    // create_directory returns false when the name already exists, so a collision retries with new
    // random digits. After 100 tries the constructor throws.
    for (int i = 0; i < 100; ++i) {
        auto p = std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& data) {
    // Missing parent folders are created first. A failed open or write leaves the stream failed,
    // and that throws.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::filesystem::path process_data_root() {
    const char* v = std::getenv("LOCALAPPDATA");
    return v ? std::filesystem::path(v) : std::filesystem::path();
}

// Only the value is kept, so a variable that was set to an empty string is restored as empty, not
// removed.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* o = std::getenv(name)) {
        had_ = true;
        old_ = o;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace zelvo::test

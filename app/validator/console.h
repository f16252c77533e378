#pragma once
// The validator's console: UTF-8 lines, each flushed as it is written, so a crash keeps every line
// before it and the installation engine captures them in order.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace zelvo::validator {

class Console {
public:
    Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void line(std::string_view text);
    // The error stream (the trace of a failure).
    void error_line(std::string_view text);

private:
    std::ostream& out_;
    std::ostream& err_;
};

// A path as the UTF-8 text the console and the report show.
inline std::string path_text(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

}  // namespace zelvo::validator

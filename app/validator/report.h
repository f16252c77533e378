#pragma once
// "runtime_validation_detailed.json": one record per check in the order run, the verdict and, after
// a failure, the error and what is known of its trace. Written after every check, so a run that
// crashes leaves `ok` false with the checks done.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/storage.h"

namespace zelvo::validator {

inline constexpr const char* REPORT_FILE = "runtime_validation_detailed.json";

// LOCALAPPDATA + the data folder's name; without LOCALAPPDATA, the install folder + that name.
std::filesystem::path report_folder(const std::filesystem::path& base_folder);

struct CheckRecord {
    std::string name;
    bool ok = false;
    std::string detail;
};

class Report {
public:
    explicit Report(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }
    const std::vector<CheckRecord>& checks() const { return checks_; }
    void add(CheckRecord record) { checks_.push_back(std::move(record)); }
    void set_ok(bool ok) { ok_ = ok; }
    void set_error(std::string error, std::string traceback);

    json document() const;
    // Writes the whole file through save_json. False when it could not be written; the reason is
    // kept for the console's last line.
    bool write();
    const std::string& write_error() const { return write_error_; }

private:
    std::filesystem::path file_;
    std::vector<CheckRecord> checks_;
    bool ok_ = false;
    std::optional<std::string> error_, traceback_;
    std::string write_error_;
};

}  // namespace zelvo::validator

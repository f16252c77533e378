/*
 * Places the validator's report under LOCALAPPDATA, or under the program folder when that variable
 * is unset or empty. The report is written as JSON with the collected checks, the overall flag and
 * any error.
 */
#include "validator/report.h"

#include <cstdlib>
#include <exception>

namespace zelvo::validator {

namespace fs = std::filesystem;

fs::path report_folder(const fs::path& base_folder) {
    const char* local = std::getenv("LOCALAPPDATA");
    return (local && *local ? fs::path(local) : base_folder) / storage::APP_DIR_NAME;
}

void Report::set_error(std::string error, std::string traceback) {
    error_ = std::move(error);
    traceback_ = std::move(traceback);
}

json Report::document() const {
    json checks = json::array();
    for (const auto& c : checks_)
        checks.push_back(json{{"name", c.name}, {"ok", c.ok}, {"detail", c.detail}});
    json doc{{"checks", std::move(checks)}, {"ok", ok_}};
    // The error and traceback keys are present only when they are set.
    if (error_) doc["error"] = *error_;
    if (traceback_) doc["traceback"] = *traceback_;
    return doc;
}

bool Report::write() {
    // write never throws: any failure is kept as text and false is returned, while a success
    // clears an earlier failure.
    try {
        storage::save_json(file_, document());
        write_error_.clear();
        return true;
    } catch (const std::exception& e) {
        write_error_ = e.what();
    } catch (...) {
        write_error_ = "erro desconhecido";
    }
    return false;
}

}  // namespace zelvo::validator

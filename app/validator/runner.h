#pragma once
// Runs the checks: each records its result, prints its line and rewrites the report; the first
// failure raises std::runtime_error("Falha: " + name + ": " + detail), which ends the run.
#include <cstddef>
#include <exception>
#include <optional>
#include <source_location>
#include <string>

#include "validator/console.h"
#include "validator/report.h"

namespace zelvo::validator {

class Runner {
public:
    Runner(Console& console, Report& report) : console_(console), report_(report) {}

    void check(const std::string& name, bool ok, const std::string& detail = {},
               std::source_location site = std::source_location::current());
    // The one check that never fails the run: "OK   " or "AVISO " + name; when not ok the record
    // carries ok false and `warning_detail`.
    void warn(const std::string& name, bool ok, const std::string& warning_detail);

    // The step under way, named in the trace of a failure.
    void step(std::string name) { step_ = std::move(name); }
    const std::string& current_step() const { return step_; }

    Console& console() { return console_; }
    Report& report() { return report_; }

    // The error representation ("std::runtime_error(\"Falha: ...\")") and the trace C++ can give:
    // the step, where a failed check was recorded, where the error was caught, the checks run and
    // nested causes.
    std::string representation(std::exception_ptr error) const;
    std::string trace(std::exception_ptr error, std::source_location caught) const;

private:
    void record(const std::string& name, bool ok, const std::string& detail);

    Console& console_;
    Report& report_;
    std::string step_;
    std::optional<std::source_location> failed_at_;
};

}  // namespace zelvo::validator

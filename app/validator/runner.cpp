/*
 * Runner records each check in the report and rewrites the file at once, then prints one console
 * line. On a failed check it keeps the call site and throws. trace builds the failure text from
 * the current step, the report's list of checks, that kept site, the place the error was caught
 * and the chain of nested exceptions.
 */
#include "validator/runner.h"

#include <stdexcept>

#include "ui/error_text.h"

namespace zelvo::validator {
namespace {

// A source path from the project's folder on ("app/validator/checks.cpp"), not the build machine's.
std::string where(const std::source_location& site) {
    // Tries the roots in this order and stops at the first one found; a path with none of them is
    // returned whole.
    std::string file = site.file_name();
    for (const char* root : {"/app/", "\\app\\", "/tests/", "\\tests\\"}) {
        // rfind takes the last match, and substr(pos + 1) drops the leading separator, so
        // "/home/b/app/validator/checks.cpp" gives "app/validator/checks.cpp".
        if (auto pos = file.rfind(root); pos != std::string::npos) {
            file = file.substr(pos + 1);
            break;
        }
    }
    return file + ":" + std::to_string(site.line()) + " (" + site.function_name() + ")";
}

// Puts a backslash before each quote and each backslash and turns a newline into \n, so a"b
// becomes "a\"b" inside quotes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Rethrows the error only to test whether it carries a std::nested_exception. Each cause adds one
// "Causa:" line and then recurses, so a chain of any depth is printed outermost first. Any other
// exception type ends the chain without output.
void add_causes(std::exception_ptr error, std::string& out) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        if (auto cause = nested.nested_ptr()) {
            out += "Causa: " + describe_exception(cause) + "\n";
            add_causes(cause, out);
        }
    } catch (...) {
    }
}

}  // namespace

void Runner::record(const std::string& name, bool ok, const std::string& detail) {
    report_.add({name, ok, detail});
    // A report that cannot be written is told once, at the end; the checks go on.
    report_.write();
}

void Runner::check(const std::string& name, bool ok, const std::string& detail,
                   std::source_location site) {
    // Records before printing and throwing, so the report on disk already holds the failing check
    // while the exception unwinds.
    record(name, ok, detail);
    console_.line((ok ? "OK   " : "FAIL ") + name + (detail.empty() ? "" : " - " + detail));
    if (ok) return;
    // Kept so trace can name where the failure was recorded, which differs from where it is
    // caught.
    failed_at_ = site;
    throw std::runtime_error("Falha: " + name + ": " + detail);
}

void Runner::warn(const std::string& name, bool ok, const std::string& warning_detail) {
    // On success the detail is left empty; only a warning carries text.
    record(name, ok, ok ? std::string() : warning_detail);
    console_.line((ok ? "OK   " : "AVISO ") + name);
}

std::string Runner::representation(std::exception_ptr error) const {
    return exception_type_name(error) + "(" + quoted(exception_message(error)) + ")";
}

std::string Runner::trace(std::exception_ptr error, std::source_location caught) const {
    // "início" stands in when no step has been named yet.
    std::string out = "Etapa: " + (step_.empty() ? std::string("início") : step_) + "\n";
    const auto& checks = report_.checks();
    out += "Verificações executadas: " + std::to_string(checks.size());
    if (!checks.empty()) out += " (última: " + checks.back().name + ")";
    out += "\n";
    if (failed_at_) out += "Verificação registrada em: " + where(*failed_at_) + "\n";
    out += "Erro capturado em: " + where(caught) + "\n";
    out += describe_exception(error) + "\n";
    add_causes(error, out);
    return out;
}

}  // namespace zelvo::validator

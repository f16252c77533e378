/*
 * Turns a stored exception into readable text. The type name is demangled through the C++ ABI, the
 * message comes from what() when the error derives from std::exception, and message text passes
 * through redact_text before it is returned. write_runtime_error first sends the error to app_log
 * and then rewrites runtime_error.log, each step in its own try so that a failure in one still
 * leaves the other.
 */
#include "ui/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "core/app_log.h"
#include "core/redact.h"
#include "core/storage.h"
#include "core/version.h"

namespace zelvo {
namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so std::free must release it; on failure status is
    // nonzero and the raw mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : type.name();
}

}  // namespace

std::string describe_exception(std::exception_ptr error) {
    if (!error) return "Erro sem detalhes.";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Redaction covers the whole "type: message" string, not only the message.
        return redact_text(type_name(typeid(e)) + ": " + e.what());
    } catch (...) {
        // Inside catch (...) this gives the type of the exception being handled, so a thrown int
        // yields "int: (sem mensagem)"; it is null when no type is known.
        auto* type = abi::__cxa_current_exception_type();
        return type ? type_name(*type) + ": (sem mensagem)" : "Erro desconhecido";
    }
}

std::string exception_type_name(std::exception_ptr error) {
    if (!error) return "Erro";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type_name(typeid(e));
    } catch (...) {
        auto* type = abi::__cxa_current_exception_type();
        return type ? type_name(*type) : "Erro desconhecido";
    }
}

std::string exception_message(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return redact_text(e.what());
    } catch (...) {
        return {};
    }
}

void write_runtime_error(std::string_view step, std::exception_ptr error, std::source_location site) {
    try {
        app_log::log_exception(app_log::Level::Error, "Erro em " + std::string(step), error, site);
    } catch (...) {
        // The log itself failed; the report file below is the last place left.
    }
    try {
        // Truncating leaves only the latest error in the file.
        std::ofstream out(storage::app_path("runtime_error.log"), std::ios::binary | std::ios::trunc);
        out << "ZELVO Stream Player v" << APP_VERSION << "\n"
            << "Etapa: " << step << "\n\n"
            << describe_exception(error) << "\n"
            << "  em " << site.file_name() << ":" << site.line() << " (" << site.function_name() << ")\n";
    } catch (...) {
        app_log::swallowed("runtime_error.log");
    }
}

}  // namespace zelvo

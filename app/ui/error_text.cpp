#include "ui/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/redact.h"

namespace zelvo {
namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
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
        return redact_text(type_name(typeid(e)) + ": " + e.what());
    } catch (...) {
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

}  // namespace zelvo

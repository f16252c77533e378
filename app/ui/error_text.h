#pragma once
// Text of an error for logs, error files and message boxes: the error's type and message, with
// URLs and credentials redacted.
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace zelvo {

std::string describe_exception(std::exception_ptr error);

// The parts on their own: the type's readable name ("std::runtime_error") and the redacted message
// ("" when the error carries none).
std::string exception_type_name(std::exception_ptr error);
std::string exception_message(std::exception_ptr error);

// The runtime error report of a failed step: the "Erro em <step>" log line with the trace, and
// runtime_error.log written anew with the version, the step, the error and where it was caught.
void write_runtime_error(std::string_view step, std::exception_ptr error,
                         std::source_location site = std::source_location::current());

}  // namespace zelvo

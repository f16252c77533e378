#pragma once
// Text of an error for logs, error files and message boxes: the error's type and message, with
// URLs and credentials redacted.
#include <exception>
#include <string>

namespace zelvo {

std::string describe_exception(std::exception_ptr error);

// The parts on their own: the type's readable name ("std::runtime_error") and the redacted message
// ("" when the error carries none).
std::string exception_type_name(std::exception_ptr error);
std::string exception_message(std::exception_ptr error);

}  // namespace zelvo

#pragma once
// Text of an error for logs, error files and message boxes: the error's type and message, with
// URLs and credentials redacted.
#include <exception>
#include <string>

namespace zelvo {

std::string describe_exception(std::exception_ptr error);

}  // namespace zelvo

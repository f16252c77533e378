#include "validator/console.h"

namespace zelvo::validator {

void Console::line(std::string_view text) {
    out_ << text << '\n' << std::flush;
}

void Console::error_line(std::string_view text) {
    // Standard output first: both may go to one file, and the order must stay as written.
    out_.flush();
    err_ << text << '\n' << std::flush;
}

}  // namespace zelvo::validator

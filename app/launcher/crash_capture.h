#pragma once
// Native crash capture: a fatal signal (Linux) or an unhandled exception (Windows) appends the
// stacks of every thread of the process to the crash trace file, which stays open for the whole
// process. The process then ends as it would have without the capture.
#include <filesystem>

namespace zelvo::crash_capture {

// Opens the file for appending and installs the handlers; false (nothing installed) when the file
// cannot be opened.
bool install(const std::filesystem::path& file);

}  // namespace zelvo::crash_capture

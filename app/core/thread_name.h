#pragma once
// Names the calling thread for the log and for the system's tools (ps, debuggers).
#include <string>

namespace zelvo {

void name_this_thread(const std::string& name);

}  // namespace zelvo

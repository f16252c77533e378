#pragma once
// The process's application identity for the shell (taskbar grouping and pinning on Windows).
#include <string>

namespace zelvo::platform {

// Sets the explicit application user model id; false when the system has none or refused it.
bool set_app_user_model_id(const std::string& id);

}  // namespace zelvo::platform

#include "platform/app_identity.h"

namespace zelvo::platform {

// Linux desktops group windows by the desktop file name, which the application sets itself.
bool set_app_user_model_id(const std::string&) { return false; }

}  // namespace zelvo::platform

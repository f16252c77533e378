/*
 * Sets this process's explicit AppUserModelID and reports whether Windows accepted it.
 */
#include "platform/app_identity.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

namespace zelvo::platform {

bool set_app_user_model_id(const std::string& id) {
    std::wstring wide(id.begin(), id.end());  // the id is ASCII
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(wide.c_str()));
}

}  // namespace zelvo::platform

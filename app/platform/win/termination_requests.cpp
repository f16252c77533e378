#include "platform/termination_requests.h"

namespace zelvo::platform {

// Windows ends a GUI process with WM_CLOSE/WM_ENDSESSION, which reach the window directly.
std::unique_ptr<QObject> watch_termination_requests(std::function<void()>) { return nullptr; }

}  // namespace zelvo::platform

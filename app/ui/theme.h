#pragma once
// The application style sheet (a resource), set on the main window, the PiP window, the PiP
// selector and the playlist settings dialogs.
#include <QString>

namespace zelvo {

const QString& APP_STYLE();

}  // namespace zelvo

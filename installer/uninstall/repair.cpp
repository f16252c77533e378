// REPARAR_RUNTIME.exe: points the user to the original installer and to the logs; changes nothing.
#include "installer/core/tools_text.h"
#include "installer/win/win_app.h"

namespace text = zelvo::install::tools_text;
using zelvo::install::win::Colour;
using zelvo::install::win::print_line;

int wmain() {
    std::string local = zelvo::install::win::env_text(L"LOCALAPPDATA");
    print_line(text::kRepair1, Colour::cyan);
    print_line(text::kRepair2, Colour::yellow);
    print_line(text::kRepairLogs + local + "\\ZELVOStreamPlayerNative", Colour::yellow);
    return 0;
}

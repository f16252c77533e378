// SUPORTE_ZELVO_R41.exe <coletar-logs | verificar-ambiente>
#include <windows.h>

#include <exception>
#include <string>

#include "installer/support/support.h"
#include "installer/win/win_app.h"

using namespace zelvo::install;

int wmain(int argc, wchar_t** argv) {
    // A missing argument gives an empty command, which matches neither name and so falls through
    // to the usage line.
    std::wstring command = argc > 1 ? argv[1] : L"";
    try {
        if (command == L"coletar-logs") return support::collect_logs();
        if (command == L"verificar-ambiente") return support::check_environment();
    } catch (const std::exception& e) {
        // Only std::exception is caught here. Its text is printed in red and the exit code is 1.
        win::print_line(std::string("ERRO: ") + e.what(), win::Colour::red);
        return 1;
    }
    win::print_line("Uso: SUPORTE_ZELVO_R41.exe coletar-logs | verificar-ambiente");
    return 2;
}

// UNINSTALL_ZELVO_STREAM_PLAYER.exe: removes the player for the current user. Every error is ignored,
// so that one stuck piece never keeps the rest in place. The install folder holds this program, so
// it is removed by a copy in the temporary folder once this process has ended.
#include <windows.h>

#include <cwchar>
#include <string>

#include "installer/core/engine_rules.h"
#include "installer/core/fs_ops.h"
#include "installer/core/tools_text.h"
#include "installer/core/win_text.h"
#include "installer/win/win_app.h"

namespace zelvo::install {
namespace {

namespace text = tools_text;
namespace fs = std::filesystem;

template <typename F>
void ignoring_errors(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// Only a folder that holds the player is ever removed: a copy of this program run from anywhere
// else (the desktop, Downloads) must not take that folder with it.
bool is_install_folder(const fs::path& folder) {
    std::error_code ec;
    return folder.is_absolute() && fs::is_regular_file(folder / L"ZELVO_Start.exe", ec);
}

// Copies left by earlier uninstalls; a running one cannot be deleted and stays.
void delete_old_copies(const fs::path& temp) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((temp / L"ZELVO_uninstall_*.exe").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = d.cFileName;
        if (name.rfind(L"ZELVO_uninstall_", 0) == 0 && name.size() > 20 && name.substr(name.size() - 4) == L".exe")
            DeleteFileW((temp / name).c_str());
    } while (FindNextFileW(h, &d));
    FindClose(h);
}

void schedule_folder_removal(const fs::path& folder) {
    fs::path temp = fs::temp_directory_path();
    delete_old_copies(temp);
    fs::path copy = temp / (L"ZELVO_uninstall_" + std::to_wstring(GetCurrentProcessId()) + L".exe");
    if (!CopyFileW(win::program_path().c_str(), copy.c_str(), FALSE)) return;
    std::string cmd = engine::windows_command_line(
        win::u8(copy), {"--remover", std::to_string(GetCurrentProcessId()), win::u8(folder)});
    std::wstring wcmd = widen(cmd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(copy.c_str(), wcmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP,
                       nullptr, temp.c_str(), &si, &pi)) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

// The copy: waits for the uninstaller to end, then removes the folder, retrying while a console
// that ran the uninstaller from there still holds it as its current folder.
int remove_later(DWORD pid, const fs::path& folder) {
    if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(parent, 60'000);
        CloseHandle(parent);
    }
    if (!fs::is_regular_file(folder / L"UNINSTALL_ZELVO_STREAM_PLAYER.exe") && !is_install_folder(folder)) return 1;
    for (int attempt = 0; attempt < 60; ++attempt) {
        remove_tree(win::u8(folder));
        std::error_code ec;
        if (!fs::exists(folder, ec)) return 0;
        Sleep(500);
    }
    return 1;
}

void uninstall() {
    ignoring_errors([] { win::stop_players(); });
    ignoring_errors([] { DeleteFileW((win::known_folder(FOLDERID_Desktop) / L"ZELVO Stream Player.lnk").c_str()); });
    ignoring_errors([] {
        remove_tree(win::u8(win::known_folder(FOLDERID_StartMenu) / L"Programs" / L"ZELVO Stream Player"));
    });
    ignoring_errors([] { RegDeleteTreeW(HKEY_CURRENT_USER, win::kUninstallKey); });
    ignoring_errors([] {
        win::print_text(text::kAskData);
        auto answer = win::read_line();
        fs::path local(widen(win::env_text(L"LOCALAPPDATA")));
        if (answer && text::answer_is_yes(answer->c_str()) && local.is_absolute())
            remove_tree(win::u8(local / L"ZELVOStreamPlayerNative"));
    });
    ignoring_errors([] {
        fs::path folder = win::program_path().parent_path();
        if (is_install_folder(folder)) schedule_folder_removal(folder);
    });
}

}  // namespace
}  // namespace zelvo::install

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"--remover") == 0)
        return zelvo::install::remove_later(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)),
                                            std::filesystem::path(argv[3]));
    zelvo::install::uninstall();
    return 0;
}

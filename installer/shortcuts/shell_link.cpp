/*
 * Writes .lnk files through the shell's IShellLinkW object, lists the player's shortcut files in a
 * folder and asks the shell to refresh its icons. A ComScope must be alive on the thread before
 * write_shortcut, which creates COM objects. Failures surface as std::runtime_error carrying the
 * shortcut path and the system text for the HRESULT. refresh_icon_cache catches its own exceptions
 * and ignores a failed launch.
 */
#include "installer/shortcuts/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

#include "installer/core/engine_rules.h"
#include "installer/core/shortcut_rules.h"
#include "installer/core/win_text.h"
#include "installer/win/win_app.h"

namespace zelvo::install::shortcuts {

namespace {

template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
};

[[noreturn]] void create_failed(const fs::path& lnk, HRESULT hr) {
    throw std::runtime_error(std::string(text::kCreateFailed) + win::u8(lnk) + " (" +
                             system_message(static_cast<unsigned long>(hr)) + ")");
}

}  // namespace

ComScope::ComScope() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_FALSE (already running in the same mode) counts as success and still needs a matching
    // CoUninitialize, so owned_ is set. After RPC_E_CHANGED_MODE it stays false, and the
    // destructor does not uninitialise what this object did not start.
    if (hr == RPC_E_CHANGED_MODE) return;  // COM already runs on this thread in another mode: usable
    if (FAILED(hr)) throw std::runtime_error("COM: " + system_message(static_cast<unsigned long>(hr)));
    owned_ = true;
}

ComScope::~ComScope() {
    if (owned_) CoUninitialize();
}

void write_shortcut(const fs::path& lnk, const LinkSpec& spec) {
    std::error_code ec;
    fs::create_directories(lnk.parent_path(), ec);
    if (ec) throw std::runtime_error("mkdir " + win::u8(lnk.parent_path()) + ": " + ec.message());
    DeleteFileW(lnk.c_str());  // an old shortcut or a stray file; a failure shows at the save

    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p));
    if (FAILED(hr)) create_failed(lnk, hr);
    std::wstring description = widen(spec.description);
    // The initializer list calls all six setters before any result is checked; the first failed
    // result in list order is then reported.
    for (HRESULT step : {link.p->SetPath(spec.target.c_str()), link.p->SetArguments(spec.arguments.c_str()),
                         link.p->SetWorkingDirectory(spec.working_dir.c_str()),
                         link.p->SetIconLocation(spec.icon.c_str(), 0), link.p->SetDescription(description.c_str()),
                         link.p->SetShowCmd(SW_SHOWMAXIMIZED)})
        if (FAILED(step)) create_failed(lnk, step);
    ComPtr<IPersistFile> file;
    hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (FAILED(hr)) create_failed(lnk, hr);
    // TRUE makes the saved file the link object's current file.
    hr = file.p->Save(lnk.c_str(), TRUE);
    if (FAILED(hr)) create_failed(lnk, hr);
    // The saved file is checked on disk: a missing file or a folder in its place counts as
    // failure.
    DWORD attrs = GetFileAttributesW(lnk.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error(std::string(text::kCreateFailed) + win::u8(lnk));
}

std::vector<fs::path> player_shortcuts_in(const fs::path& folder) {
    std::vector<fs::path> out;
    WIN32_FIND_DATAW fd;
    // A missing or unreadable folder makes FindFirstFileW fail, which gives an empty list.
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // cFileName is the long name; a wildcard search would also match on 8.3 short names.
        if (is_player_shortcut_name(narrow(fd.cFileName))) out.push_back(folder / fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return out;
}

void refresh_icon_cache() {
    // SHCNE_ASSOCCHANGED tells the shell that associations changed, which makes it reload icons.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    try {
        fs::path tool = win::known_folder(FOLDERID_System) / L"ie4uinit.exe";
        if (GetFileAttributesW(tool.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        std::wstring cmd = widen(engine::windows_command_line(win::u8(tool), {"-show"}));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        // The tool is not waited for; both handles are closed at once. CREATE_NO_WINDOW together
        // with SW_HIDE keeps a window from appearing.
        if (CreateProcessW(tool.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                           &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } catch (const std::exception&) {
        // the refresh is a courtesy; shortcuts are already in place
    }
}

}  // namespace zelvo::install::shortcuts

/*
 * Windows answers to the runtime validator's questions. The executable path is fetched into a
 * buffer that grows until the path fits. The required files are a fixed list under base.
 * Certificates in the ROOT system store are counted. A display is always reported, and console
 * output is switched to the UTF-8 code page.
 */
#include "platform/runtime_probe.h"

#include <wincrypt.h>
#include <windows.h>

#include <string>

namespace zelvo::platform {

namespace fs = std::filesystem;

fs::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = 0;
    // When the buffer is too small, GetModuleFileNameW returns its full size, so the loop doubles
    // it (260, 520, 1040, ...) until n is below the size.
    while ((n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()))) >=
           buf.size())
        buf.resize(buf.size() * 2);
    buf.resize(n);
    return fs::path(buf);
}

std::vector<RequiredFile> required_runtime_files(const fs::path& base) {
    const fs::path vlc = base / "runtime" / "vlc";
    // The platform plugin is checked before Qt starts: without it Qt aborts instead of failing.
    return {
        {"ZELVO_Start.exe", base / "ZELVO_Start.exe", false, {}},
        {"qwindows.dll", base / "platforms" / "qwindows.dll", false, {}},
        {"libvlc.dll", vlc / "libvlc.dll", false, {}},
        {"libvlccore.dll", vlc / "libvlccore.dll", false, {}},
        {"plugins", vlc / "plugins", true, {}},
    };
}

std::optional<std::size_t> system_root_certificates() {
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    // A store that cannot be opened gives 0, not nullopt, so the caller sees an empty system store
    // rather than trust from files only.
    if (!store) return std::size_t{0};
    std::size_t count = 0;
    // Each call gets the previous context back as an argument, and the loop ends on null, so no
    // context is left open when the store is closed.
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
         cert = CertEnumCertificatesInStore(store, cert))
        ++count;
    CertCloseStore(store, 0);
    return count;
}

bool has_display() {
    return true;
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace zelvo::platform

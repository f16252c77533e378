// Environment pre-check: facts about this Windows, then a HEAD request to every site the installer
// downloads from.
#include <windows.h>
#include <wininet.h>

#include <string>

#include "installer/core/engine_rules.h"
#include "installer/core/support_rules.h"
#include "installer/core/win_text.h"
#include "installer/support/support.h"
#include "installer/win/win_app.h"

namespace zelvo::install::support {

namespace {

using win::Colour;
using win::env_text;
using win::print_line;

// Applied to connect, send and receive in head_status, so a silent site fails after 15 s in each
// phase instead of holding up the whole list.
constexpr DWORD kProbeTimeoutMs = 15000;

std::string product_name() {
    wchar_t buf[256];
    // RegGetValueW counts the buffer in bytes, here 512 for 256 wide characters. Any failure, a
    // longer name included, yields an empty string for windows_text.
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName",
                     RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return {};
    return narrow(buf);
}

// The kernel's own numbers: GetVersionEx answers what the program's manifest declares.
OSVERSIONINFOW kernel_version() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // When RtlGetVersion cannot be found, v is returned zeroed apart from its size field.
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"))))
        fn(&v);
    return v;
}

bool is_64_bit_windows() {
    // A 64-bit process can only run on 64-bit Windows. A 32-bit one asks whether it runs under
    // WOW64, and a failed call counts as not 64-bit.
    if constexpr (sizeof(void*) == 8) return true;
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

std::string free_space() {
    std::string drive = env_text(L"SystemDrive");
    // Falls back to C: when SystemDrive is unset. The appended backslash turns it into a root path
    // such as C:\.
    if (drive.empty()) drive = "C:";
    ULARGE_INTEGER total_free{};
    if (!GetDiskFreeSpaceExW(widen(drive + "\\").c_str(), nullptr, nullptr, &total_free))
        return "desconhecido (" + system_message(GetLastError()) + ")";
    return free_gb_text(total_free.QuadPart);
}

// Closes its handle on destruction. head_status declares session, connection and request in that
// order, so they close in reverse with the request first.
struct Inet {
    HINTERNET h = nullptr;
    ~Inet() {
        if (h) InternetCloseHandle(h);
    }
};

std::string inet_error(DWORD code) {
    // Codes outside WinINet's range get system text. WinINet's own messages live in wininet.dll,
    // so they are looked up from that module.
    if (code < INTERNET_ERROR_BASE || code > INTERNET_ERROR_LAST) return system_message(code);
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : L"";
    if (text) LocalFree(text);
    // Trailing CR, LF and blanks are dropped so the message fits on one output line. An empty
    // result becomes "erro WinINet " followed by the code.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "erro WinINet " + std::to_string(code) : narrow(message);
}

// The status code of a HEAD request (redirects followed); throws the failure's text.
DWORD head_status(const std::string& url) {
    std::wstring wurl = widen(url);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // Non-zero lengths with null pointers ask InternetCrackUrlW to point into wurl and fill in
    // each part's length, so wurl must stay alive until host and path are built.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(wurl.c_str(), 0, 0, &parts)) throw std::runtime_error(inet_error(GetLastError()));
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query string (extra info) stays with the path, e.g. /a/b?x=1. A bare host gives an empty
    // path, which is replaced by /.
    std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Inet session, connection, request;
    session.h = InternetOpenW(L"ZELVO Stream Player", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session.h) throw std::runtime_error(inet_error(GetLastError()));
    DWORD timeout = kProbeTimeoutMs;
    // Set on the session before the connection and the request are opened from it.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
        InternetSetOptionW(session.h, option, &timeout, sizeof timeout);
    connection.h = InternetConnectW(session.h, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection.h) throw std::runtime_error(inet_error(GetLastError()));
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    request.h = HttpOpenRequestW(connection.h, L"HEAD", path.c_str(), nullptr, nullptr, nullptr, flags, 0);
    // HttpSendRequestW runs only when the request handle exists, and both failures report the same
    // last error.
    if (!request.h || !HttpSendRequestW(request.h, nullptr, 0, nullptr, 0))
        throw std::runtime_error(inet_error(GetLastError()));
    DWORD status = 0, len = sizeof status;
    if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr))
        throw std::runtime_error(inet_error(GetLastError()));
    // Statuses from 400 up throw, e.g. "HTTP 404 Not Found", or just "HTTP 404" when no reason
    // text comes back. Lower statuses are returned as success.
    if (status >= 400) {
        wchar_t reason[256] = L"";
        DWORD size = sizeof reason;
        HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_TEXT, reason, &size, nullptr);
        std::string text = narrow(reason);
        throw std::runtime_error("HTTP " + std::to_string(status) + (text.empty() ? "" : " " + text));
    }
    return status;
}

}  // namespace

int check_environment() {
    print_line("==== ZELVO WINDOWS PRE-CHECK ====");
    print_line("Computer: " + env_text(L"COMPUTERNAME"));
    print_line("User: " + env_text(L"USERNAME"));
    print_line("OS: " + env_text(L"OS"));
    print_line("Arch: " + env_text(L"PROCESSOR_ARCHITECTURE"));
    print_line("LocalAppData: " + env_text(L"LOCALAPPDATA"));
    print_line("");
    OSVERSIONINFOW v = kernel_version();
    print_line("Windows: " + windows_text(product_name(), v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber));
    print_line(std::string("64-bit OS: ") + (is_64_bit_windows() ? "True" : "False"));
    print_line("Free C: " + free_space());
    print_line("Testando destinos de download...");
    // An unset or empty ZELVO_ENGINE_URL_BASE is passed on as is, and with_base decides how each
    // site is joined to it.
    const std::string base = env_text(L"ZELVO_ENGINE_URL_BASE");
    int failures = 0;
    for (const std::string& site : precheck_urls()) {
        std::string url = engine::with_base(site, base);
        // Each site is tried on its own. A failure is printed in red and counted, and the loop
        // goes on to the next site.
        try {
            DWORD status = head_status(url);
            print_line("OK " + url + " HTTP " + std::to_string(status), Colour::green);
        } catch (const std::exception& e) {
            print_line("FALHA " + url + " - " + e.what(), Colour::red);
            ++failures;
        }
    }
    // Exit code 1 if any site failed. 0 when every site answered below 400, or when the list is
    // empty.
    return failures == 0 ? 0 : 1;
}

}  // namespace zelvo::install::support

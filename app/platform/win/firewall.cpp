/*
 * Checks for and adds the Windows Firewall rule named by sonos::FW_RULE. firewall_rule_exists runs
 * netsh without a window, collects its stdout and stderr through an inherited pipe on a reader
 * thread, and looks for the rule name. firewall_allow builds a command line for the running
 * executable with sonos::firewall_command and runs it through cmd.exe with the "runas" verb. The
 * helpers convert between UTF-8 std::string and the UTF-16 text that Windows calls take.
 */
#include "platform/firewall.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "core/app_log.h"
#include "core/sonos/firewall_command.h"
#include "core/sonos/live_stream.h"

namespace zelvo::platform {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call measures the output and the second fills it. Empty text returns early because
    // a zero length is rejected by the conversion call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring running_executable() {
    // The buffer has room for the longest extended-length path; it is then shrunk to the count
    // GetModuleFileNameW returns.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

}  // namespace

bool firewall_rule_exists() {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return false;
    // Only the write end is inherited by netsh; the read end stays with this process.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"netsh advfirewall firewall show rule name=\"" + widen(sonos::FW_RULE) + L"\"";
    const BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &si, &pi);
    // The parent's copy of the write end is closed right after the start. Once netsh exits,
    // ReadFile then sees the end of the pipe; otherwise the reader thread would never finish.
    CloseHandle(write);
    if (!ok) {
        CloseHandle(read);
        return false;
    }
    // Read on a side thread so a full pipe never stalls netsh while we wait on it.
    std::string output;
    std::thread reader([&] {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(read, buf, sizeof(buf), &n, nullptr) && n > 0) output.append(buf, n);
    });
    DWORD code = 1;
    // netsh gets 8 s, then it is killed and given 2 s to end. code stays 1, so a timed-out run
    // reports false.
    if (WaitForSingleObject(pi.hProcess, 8000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 2000);
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The reader is joined before the read handle is closed, because it may still be reading from
    // it.
    reader.join();
    CloseHandle(read);
    // Both conditions are needed: netsh must exit with 0 and its output must contain the rule
    // name.
    return code == 0 && output.find(sonos::FW_RULE) != std::string::npos;
}

bool firewall_allow() {
    const std::string program = narrow(running_executable());
    const auto line = sonos::firewall_command({program});
    // An empty optional from firewall_command means the program path was refused for the command
    // line.
    if (!line) {
        app_log::warning("Firewall: caminho do programa recusado para a regra do Sonos");
        return false;
    }
    const std::wstring params = L"/c " + widen(*line);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"runas", L"cmd.exe", params.c_str(), nullptr, SW_HIDE));
    // A value above 32 only means cmd.exe was started after the elevation prompt, not that the
    // rule was added.
    return result > 32;
}

}  // namespace zelvo::platform

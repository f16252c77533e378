/*
 * Wraps Win32 calls for the Windows tests: per-process temporary folders, whole-file reads and
 * writes, folder listings, text splitting, reading .lnk shortcuts through COM, and starting child
 * programs. run_program and run_program_waiting_for_enter share one path. environment_block merges
 * the variables, inheritable files or a pipe supply the standard handles, and start launches the
 * child with handle inheritance. finish then waits, kills the child on timeout and collects its
 * exit code. In both run functions the child's output goes to a file, which is read back only
 * after finish returns.
 */
#include "windows_test_support.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"

namespace zelvo::install::wintest {

namespace {

// Builds the block that CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: each "name=value"
// ends in a NUL and the whole list ends in one more NUL. The current variables come first, then
// each override replaces entries of the same name.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : env) {
        std::wstring wname = widen(name);
        std::erase_if(entries, [&](const std::wstring& e) {
            // Searching from index 1 skips the leading '=' of hidden entries such as "=C:=C:\dir",
            // so that '=' is not taken as the end of the name. The name length must then match
            // exactly and compare case-insensitively, so "path" replaces "PATH" but not "PATHEXT".
            auto eq = e.find(L'=', 1);
            return eq == wname.size() && _wcsnicmp(e.c_str(), wname.c_str(), eq) == 0;
        });
        // Each override first erases every earlier entry of that name, including one added by an
        // earlier pair in env. So the last pair for a name wins.
        entries.push_back(wname + L"=" + widen(value));
    }
    std::wstring out;
    for (const auto& e : entries) {
        out += e;
        out.push_back(L'\0');
    }
    // The second NUL after the last entry ends the block. With no entries at all the block is just
    // two NULs.
    out.push_back(L'\0');
    return out;
}

HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
    // bInheritHandle is TRUE so the child can receive the handle as its standard input or output.
    // The callers close their own copy right after start.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Started {
    PROCESS_INFORMATION pi{};
    bool ok = false;
};

Started start(const std::string& program, const std::wstring& env, const std::string& cwd, HANDLE in, HANDLE out,
              const std::string& args = "") {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = out;
    // The program is quoted so a path with spaces stays one argument. args is appended as given,
    // so callers quote their own arguments.
    std::wstring cmd = L"\"" + widen(program) + L"\"" + (args.empty() ? L"" : L" " + widen(args));
    // The environment is copied because CreateProcessW takes a non-const pointer. cmd is passed
    // through data() because CreateProcessW may write into the command line buffer.
    std::wstring wenv = env;
    Started s;
    // Inheritance TRUE is needed for the STARTF_USESTDHANDLES handles to reach the child.
    s.ok = CreateProcessW(widen(program).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          wenv.data(), widen(cwd).c_str(), &si, &s.pi);
    return s;
}

void finish(Started& s, RunResult& r, DWORD timeout_ms) {
    if (!s.ok) {
        // 0xffffffff marks that no process ran. The reason goes into output, since there is no
        // child output to read.
        r.exit_code = 0xffffffff;
        r.output = "CreateProcess failed: " + system_message(GetLastError());
        return;
    }
    // On timeout the child is ended with code 99 and given up to 10 s to go. GetExitCodeProcess
    // then normally reports 99 and timed_out tells the cases apart.
    if (WaitForSingleObject(s.pi.hProcess, timeout_ms) == WAIT_TIMEOUT) {
        r.timed_out = true;
        TerminateProcess(s.pi.hProcess, 99);
        WaitForSingleObject(s.pi.hProcess, 10000);
    }
    GetExitCodeProcess(s.pi.hProcess, &r.exit_code);
    CloseHandle(s.pi.hThread);
    CloseHandle(s.pi.hProcess);
}

}  // namespace

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t buf[MAX_PATH + 1];
    // GetTempPathW returns the length without the NUL. Its path ends in a backslash, which the
    // next line drops before joining.
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::string base = narrow(std::wstring(buf, n));
    if (!base.empty() && base.back() == '\\') base.pop_back();
    // The process id keeps parallel test processes apart and the counter keeps folders within one
    // process apart, e.g. "...\zelvo-wtest-4120-0", then "-1".
    path_ = base + "\\zelvo-wtest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    // Clears a leftover from an earlier process that had the same id before the folder is made
    // again.
    remove_tree(path_);
    CreateDirectoryW(widen(path_).c_str(), nullptr);
}

TempFolder::~TempFolder() { remove_tree(path_); }

std::string bin_folder() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    std::string exe = narrow(std::wstring(buf, n));
    // Cuts at the last backslash: "C:\b\tests.exe" gives "C:\b".
    return exe.substr(0, exe.find_last_of('\\'));
}

std::string host_path(const std::string& linux_path) {
    std::string p = "Z:" + linux_path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string read_text(const std::string& path) {
    // Sharing read, write and delete lets the test read a file another process still holds open. A
    // missing file returns an empty string, the same as an empty file.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

void write_text(const std::string& path, const std::string& data) {
    // No sharing, and CREATE_ALWAYS truncates an existing file. Open and write failures are
    // ignored, and a short write is not retried.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
}

bool is_file(const std::string& path) {
    DWORD a = GetFileAttributesW(widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    // Names come in the order the file system lists them; "." and ".." are left out. A missing
    // folder gives an empty list.
    HANDLE find = FindFirstFileW(widen(folder + "\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") names.push_back(narrow(n));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Drops the CR of CR LF endings so lines compare the same whatever ending the program
        // wrote.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        // Splits on LF only, so a CR before it stays at the end of the value. The key ends at the
        // first '=', lines without '=' are skipped, and a repeated key keeps its last value.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return out;
}

std::optional<Shortcut> read_shortcut(const std::string& lnk_path) {
    // COM is initialised per call. Uninit undoes it only when this call succeeded, and S_FALSE
    // (already initialised) also counts as success and needs its matching CoUninitialize. A thread
    // already in another apartment mode fails here and is left alone.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        bool on;
        ~Uninit() {
            if (on) CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};
    // Checked after COM is set up; the Uninit destructor still runs on this early return.
    if (!is_file(lnk_path)) return std::nullopt;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    std::optional<Shortcut> out;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(widen(lnk_path).c_str(), STGM_READ))) {
            // One 32768-character buffer is reused by every getter. text reads it only when the
            // getter succeeded, so a failed getter yields empty text, not the previous field.
            std::wstring buf(32768, L'\0');
            auto text = [&](HRESULT hr) {
                return SUCCEEDED(hr) ? narrow(std::wstring(buf.c_str())) : std::string();
            };
            const int n = static_cast<int>(buf.size());
            Shortcut s;
            // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
            s.target = text(link->GetPath(buf.data(), n, nullptr, SLGP_RAWPATH));
            s.arguments = text(link->GetArguments(buf.data(), n));
            s.working_dir = text(link->GetWorkingDirectory(buf.data(), n));
            s.description = text(link->GetDescription(buf.data(), n));
            s.icon_path = text(link->GetIconLocation(buf.data(), n, &s.icon_index));
            // The show command straight from the file's fixed header (offset 60): Wine's loader
            // hands back SW_SHOWNORMAL whatever the file holds.
            std::string bytes = read_text(lnk_path);
            // Bytes 60 to 63 must exist; a shorter file leaves show_cmd at its default 0. They are
            // read little-endian, from byte 63 down: bytes 01 00 00 00 give 1.
            if (bytes.size() >= 64) {
                s.show_cmd = 0;
                for (int i = 3; i >= 0; --i) s.show_cmd = (s.show_cmd << 8) | static_cast<unsigned char>(bytes[60 + i]);
            }
            out = s;
        }
        file->Release();
    }
    link->Release();
    return out;
}

RunResult run_program(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& input, const std::string& cwd, const std::string& args) {
    // Input and output files live apart from cwd, which a program under test may remove.
    static std::atomic<int> counter{0};
    // Static, so the folder of input and output files lives until the test process ends. The
    // counter gives each run its own .in and .out pair.
    static TempFolder io;
    std::string stem = io.path() + "\\run-" + std::to_string(counter++);
    // The input goes through a file, so the child reaches end of file right after it.
    write_text(stem + ".in", input);
    HANDLE in = inheritable_file(stem + ".in", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable_file(stem + ".out", GENERIC_WRITE, CREATE_ALWAYS);
    RunResult r;
    Started s = start(program, environment_block(env), cwd, in, out, args);
    // The parent's copies are closed at once; the child keeps its inherited handles until it
    // exits.
    CloseHandle(in);
    CloseHandle(out);
    finish(s, r, 120000);
    // Read only after finish, when the child has exited or been ended, so the output is complete.
    if (s.ok) r.output = read_text(stem + ".out");
    return r;
}

InteractiveResult run_program_waiting_for_enter(const std::string& program,
                                                const std::vector<std::pair<std::string, std::string>>& env,
                                                const std::string& cwd, const std::string& marker) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    // The read end is inherited as the child's standard input. The write end is made
    // non-inheritable so the child holds no write end itself, which would stop its input from ever
    // reaching end of file.
    CreatePipe(&read_end, &write_end, &sa, 0);
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    // Unlike run_program, the output file sits in cwd and is overwritten by each call.
    std::string out_path = cwd + "\\interactive.out";
    HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    InteractiveResult result;
    Started s = start(program, environment_block(env), cwd, read_end, out);
    CloseHandle(read_end);
    CloseHandle(out);
    if (s.ok) {
        // Polls the output every 100 ms for up to 1200 rounds, about two minutes. It stops early
        // once the marker shows or the process exits.
        for (int i = 0; i < 1200 && read_text(out_path).find(marker) == std::string::npos; ++i) {
            if (WaitForSingleObject(s.pi.hProcess, 100) == WAIT_OBJECT_0) break;
        }
        // still_running_before_enter is true only if the process is still alive 500 ms after the
        // marker, showing it waits for input.
        result.still_running_before_enter = WaitForSingleObject(s.pi.hProcess, 500) == WAIT_TIMEOUT;
        DWORD written = 0;
        // One line feed answers the prompt. Closing the write end below then gives end of input to
        // any further read.
        WriteFile(write_end, "\n", 1, &written, nullptr);
    }
    CloseHandle(write_end);
    finish(s, result.run, 120000);
    if (s.ok) result.run.output = read_text(out_path);
    return result;
}

}  // namespace zelvo::install::wintest

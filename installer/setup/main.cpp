// The setup executable: banner, extraction of the embedded bundle into a fresh temporary folder,
// the installation engine in the same console, the closing text and the removal of the folder.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S
#endif
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "installer/core/child_env.h"
#include "installer/core/extract.h"
#include "installer/core/fs_ops.h"
#include "installer/core/setup_text.h"
#include "installer/core/win_text.h"
#include "installer/win/win_app.h"

// Symbols defined by the assembly in bundle_blob.c: the bundle's first byte and the address just
// past its last byte. The zero byte emitted after zelvo_bundle_end is not part of the bundle.
extern "C" const unsigned char zelvo_bundle_data[];
extern "C" const unsigned char zelvo_bundle_end[];

namespace {

using namespace zelvo::install;
namespace text = zelvo::install::setup_text;

// Unbuffered, so nothing is lost when the process ends at once: wide text on a console (a legacy code
// page would garble UTF-8 bytes there), UTF-8 bytes to a file or pipe.
void out(const std::string& s) { win::print_text(s); }

// vsnprintf returns the length the whole text would need, so a longer result is cut to what fits
// in the buffer. For example, n = 600 gives a 511-character string. A negative n (an encoding
// error) gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// Waits for one line (or the end of input, or a read error); what was read is discarded.
void pause() {
    out(text::kPausePrompt);
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    char c = 0;
    DWORD got = 0;
    // Reads one byte at a time and stops on a line feed, end of input (got == 0) or a failed read.
    // A carriage return before the line feed is discarded with the rest.
    while (ReadFile(h, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    }
}

// Every fatal path ends here. It prints the heading, the message and the log hint, then waits for
// Enter so the text stays visible, and ends the process with code 1 without returning.
[[noreturn]] void fail(const std::string& message) {
    out(text::kFailureHeading);
    out(message + "\n");
    out(text::kLogHint);
    pause();
    ExitProcess(1);
}

std::string temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    // GetTempPathW returns the length without the terminator when the path fits, the needed size
    // when it does not, and 0 on failure. Any result outside 1..MAX_PATH+1 falls back to ".".
    // Trailing backslashes are then trimmed, but a drive root such as "C:\" keeps its own.
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    std::wstring dir = (n > 0 && n <= MAX_PATH + 1) ? std::wstring(buf, n) : std::wstring(L".");
    while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return narrow(dir);
}

std::string create_extraction_folder() {
    std::string base = temp_folder();
    // Guarantees exactly one separator between the base and the new name, so "." becomes ".\".
    if (base.empty() || base.back() != '\\') base += '\\';
    // Each try uses a random number from rand_s. Only ERROR_ALREADY_EXISTS leads to another try;
    // any other CreateDirectoryW error fails at once. A folder that is returned was therefore
    // created by this run.
    for (int i = 0; i < text::kFolderTries; ++i) {
        unsigned int number = 0;
        rand_s(&number);
        std::string path = base + text::kFolderPrefix + std::to_string(number);
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS) fail(text::kFolderFailed + ("mkdir " + path + ": " + system_message(err)));
    }
    // Reached only when every one of the kFolderTries names already existed.
    fail(text::kFolderFailed + ("mkdir " + base + text::kFolderPrefix + "*: o arquivo ja existe"));
}

// Folder of the running executable without a trailing separator (a drive root keeps its own).
bool setup_folder(std::wstring& dir) {
    // GetModuleFileNameW returns the buffer size when it has to truncate, so n < size means the
    // full path fitted. For example, a 300-character path returns 260 at first, the buffer doubles
    // to 520, and the next call returns 300.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return false;
        if (n < buf.size()) {
            dir.assign(buf.data(), n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    auto sep = dir.find_last_of(L"\\/");
    if (sep == std::wstring::npos) return false;
    // For "C:\setup.exe" the last separator is at index 2, so 3 characters are kept and the result
    // is "C:\". Plain "C:" would mean the drive's current directory instead.
    dir.resize(sep == 2 && dir[1] == L':' ? 3 : sep);
    return true;
}

// Builds a wide environment block for CreateProcessW: the inherited variables plus the
// setup-folder variable, each ending in NUL, with one more NUL after the last.
std::vector<wchar_t> environment_block() {
    std::vector<std::wstring> inherited;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings closed by an empty string, and the walk
        // stops at that empty string.
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) inherited.emplace_back(p);
        FreeEnvironmentStringsW(env);
    }
    std::wstring dir;
    std::vector<std::wstring> entries = inherited;
    // When the executable's folder cannot be found, the inherited entries pass through unchanged.
    if (setup_folder(dir)) entries = environment_with<std::wstring>(inherited, widen(text::kSetupDirVariable), dir);
    std::vector<wchar_t> block;
    for (const auto& e : entries) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    // With no entries the block would be a single NUL, so a second NUL is added to keep the
    // double-NUL ending.
    if (entries.empty()) block.push_back(L'\0');
    return block;
}

// The engine shares the console and the standard handles; returns its exit code or fails.
DWORD run_engine(const std::string& folder) {
    std::string engine = folder + "\\" + text::kEngineFile;
    std::wstring program = widen(engine);
    // Quoting keeps spaces in the temporary path from splitting the program name. No arguments are
    // passed.
    std::wstring command = L"\"" + program + L"\"";
    // CreateProcessW may write into the command-line buffer, so it gets a writable copy.
    std::vector<wchar_t> cmdline(command.begin(), command.end());
    cmdline.push_back(L'\0');
    std::vector<wchar_t> env = environment_block();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // The engine receives this process's own standard handles. They are marked inheritable below,
    // because bInheritHandles = TRUE passes only inheritable handles.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION pi{};
    // The engine starts in the extraction folder. CREATE_UNICODE_ENVIRONMENT matches the wide
    // block built above.
    if (!CreateProcessW(program.c_str(), cmdline.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), widen(folder).c_str(), &si, &pi)) {
        fail(text::kInstallFailed + ("exec " + engine + ": " + system_message(GetLastError())));
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code)) {
        // The error is saved before CloseHandle, which could otherwise overwrite the last error.
        DWORD err = GetLastError();
        CloseHandle(pi.hProcess);
        fail(text::kInstallFailed + ("wait " + engine + ": " + system_message(err)));
    }
    CloseHandle(pi.hProcess);
    return code;
}

}  // namespace

int main() {
    out(text::kRule);
    out(format(text::kTitleFormat, text::kVersionText));
    out(text::kMakerAddress);
    out(text::kRule);
    out(text::kBannerLines);

    // The folder exists before any extraction, and every later failure message can name it.
    std::string folder = create_extraction_folder();
    out(text::kPreparing);
    // The size is the distance between the two assembly symbols; the trailing zero byte is not
    // counted.
    std::span<const unsigned char> bundle(zelvo_bundle_data, static_cast<size_t>(zelvo_bundle_end - zelvo_bundle_data));
    ExtractResult extracted = extract_bundle(bundle, folder);
    if (!extracted.error.empty()) fail(text::kExtractFailed + extracted.error + text::kExtractHint);
    out(std::to_string(extracted.count) + text::kCountSuffix);

    DWORD code = run_engine(folder);
    // Any nonzero exit code of the engine is treated as a failed installation.
    if (code != 0) fail(text::kInstallFailed + ("exit status " + std::to_string(code)));

    out(text::kSuccess);
    pause();
    // Only this successful path removes the extraction folder; each fail call ends the process
    // before this point.
    remove_tree(folder);
    return 0;
}

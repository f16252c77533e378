// Unhandled-exception filter: appends the faulting thread's stack (from the exception context) and
// the stacks of every other thread (suspended while they are walked) to the crash trace file.
#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "launcher/crash_capture.h"

namespace zelvo::crash_capture {
namespace {

HANDLE g_file = INVALID_HANDLE_VALUE;
// Set to 1 by InterlockedExchange in the first unhandled exception; a second exception returns at
// once.
LONG g_crashing = 0;

// The WriteFile result is not checked; a failed write leaves a gap in the trace.
void put(const std::string& text) {
    DWORD written = 0;
    WriteFile(g_file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Formats a frame as address, module path and offset inside the module. With a module loaded at
// 0x140000000, address 0x140001234 gives "+0x1234". When no module holds the address, module stays
// null, the name is "?", and the offset equals the address.
std::string frame_text(DWORD64 address) {
    char line[512];
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &module) &&
        module)
        GetModuleFileNameA(module, name, MAX_PATH);
    std::snprintf(line, sizeof(line), "  0x%016llx %s+0x%llx\n", static_cast<unsigned long long>(address), name,
                  static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
    return line;
}

// Takes the context by value because StackWalk64 changes it while it unwinds. Only the x64
// registers are read, it stops after 64 frames, and it stops early at a failed step or a zero
// program counter.
void walk(HANDLE thread, CONTEXT context) {
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    for (int i = 0; i < 64; ++i) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), thread, &frame, &context, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
            frame.AddrPC.Offset == 0)
            break;
        put(frame_text(frame.AddrPC.Offset));
    }
}

void dump_other_threads() {
    const DWORD self = GetCurrentThreadId();
    // The snapshot holds the threads of every process, so the loop keeps only those owned by this
    // one.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == self) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                   entry.th32ThreadID);
        if (!thread) continue;
        // Each thread is suspended before its registers are read, so the context stays fixed
        // during the walk; it is resumed afterwards.
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_FULL;
            put("\nThread " + std::to_string(entry.th32ThreadID) + " (chamada mais recente primeiro):\n");
            if (GetThreadContext(thread, &context)) walk(thread, context);
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    // EXCEPTION_CONTINUE_SEARCH, here and at the end, lets the system go on handling the exception
    // as it would without the filter.
    if (InterlockedExchange(&g_crashing, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;
    char head[128];
    std::snprintf(head, sizeof(head), "Erro fatal: excecao 0x%08lx\n",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    put(head);
    // Loads the modules' symbol data (invade set to TRUE) so SymFunctionTableAccess64 can unwind
    // during the walks.
    SymInitialize(GetCurrentProcess(), nullptr, TRUE);
    put("\nThread " + std::to_string(GetCurrentThreadId()) + " (a que falhou, chamada mais recente primeiro):\n");
    walk(GetCurrentThread(), *info->ContextRecord);
    dump_other_threads();
    put("\n");
    FlushFileBuffers(g_file);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool install(const std::filesystem::path& file) {
    // OPEN_ALWAYS creates the file or opens the existing one, and FILE_APPEND_DATA writes only at
    // its end. The share flags let other programs read the file while it is held open.
    g_file = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_file == INVALID_HANDLE_VALUE) return false;
    SetUnhandledExceptionFilter(on_unhandled);
    return true;
}

}  // namespace zelvo::crash_capture

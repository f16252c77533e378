// Everything reached from the signal handlers is async-signal-safe: write(2), raw syscalls,
// backtrace() (warmed up at install time) and backtrace_symbols_fd().
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "launcher/crash_capture.h"

namespace zelvo::crash_capture {
namespace {

// The signals that get a trace; each one is reset to its default action and raised again once the
// trace is written.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// Stays -1 until install opens the trace file; on_dump_request writes nothing while it is
// negative.
int g_fd = -1;
// Set at install to SIGRTMIN + 3, since SIGRTMIN is not a compile-time constant; it asks the other
// threads to dump their own stacks.
int g_dump_signal = 0;
// Set to 1 by the first fatal signal; later fatal signals skip the dump, and dump requests are
// ignored while it is 0.
std::atomic<int> g_crashing{0};
// Handshake for a single thread's dump: cleared before each request and set by that thread's
// handler when its stack is written.
std::atomic<int> g_ack{0};
// Given to sigaltstack so the fatal handler can still run after a stack overflow has used up the
// thread's own stack.
alignas(16) char g_alt_stack[64 * 1024];

// Loops over partial writes; on an error or a zero-byte write it drops the rest of the text.
void put(const char* text) {
    auto len = std::strlen(text);
    while (len > 0) {
        auto n = ::write(g_fd, text, len);
        if (n <= 0) return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

// Builds the digits from right to left; the do-while writes "0" for zero, and unsigned negation
// keeps the most negative value correct. For -42 it writes '2', then '4', then '-', and puts
// "-42".
void put_number(long long value) {
    char buf[24];
    int i = sizeof(buf) - 1;
    buf[i] = '\0';
    bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && i > 1);
    if (negative) buf[--i] = '-';
    put(buf + i);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (acesso invalido a memoria)";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE (erro aritmetico)";
    case SIGILL: return "SIGILL (instrucao invalida)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "sinal";
    }
}

// The kernel thread id, the same number used for the names in /proc/self/task and by tgkill.
long current_tid() { return ::syscall(SYS_gettid); }

// Writes a "Thread <tid><label>" header, then symbolizes the frames directly into the file
// descriptor.
void dump_this_thread(const char* label) {
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    put("\nThread ");
    put_number(current_tid());
    put(label);
    put(" (chamada mais recente primeiro):\n");
    ::backtrace_symbols_fd(frames, count, g_fd);
}

void on_dump_request(int, siginfo_t*, void*) {
    if (g_crashing.load() == 0 || g_fd < 0) return;
    dump_this_thread("");
    g_ack.store(1);
}

// Waits at most 150 × 2 ms = 300 ms. A thread that never answers is passed over, so one blocked
// thread cannot stall the dump.
void wait_for_ack() {
    const timespec step{0, 2'000'000};
    for (int i = 0; i < 150 && g_ack.load() == 0; ++i) ::nanosleep(&step, nullptr);
}

// Kernel record layout for getdents64. d_reclen gives the length of each record, name included.
struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];  // the name runs on inside the buffer
};

// Asks one thread at a time and waits for its answer, so the stacks in the file do not interleave.
void dump_other_threads(long self) {
    int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY);
    if (dir < 0) return;
    alignas(8) char buf[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buf, sizeof(buf));
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buf + off);
            // The offset moves ahead before any continue, so entries that are skipped still move
            // on to the next record.
            off += entry->d_reclen;
            long tid = 0;
            // Entries "." and ".." give tid 0 and are skipped below.
            for (const char* c = entry->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            if (tid <= 0 || tid == self) continue;
            g_ack.store(0);
            if (::syscall(SYS_tgkill, ::getpid(), tid, g_dump_signal) == 0) wait_for_ack();
        }
    }
    ::close(dir);
}

// Only the first fatal signal writes a trace. Each caller, the first included, then restores the
// default action and raises the signal again, so the exit status or core dump stays the same.
void on_fatal_signal(int sig, siginfo_t*, void*) {
    if (g_crashing.exchange(1) == 0) {
        put("Erro fatal: ");
        put(signal_name(sig));
        put(" (sinal ");
        put_number(sig);
        put(") em unix ");
        put_number(static_cast<long long>(::time(nullptr)));
        put("\n");
        const long self = current_tid();
        dump_this_thread(" (a que falhou)");
        dump_other_threads(self);
        put("\n");
        ::fsync(g_fd);
    }
    // End the way the signal would have ended the process.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

}  // namespace

bool install(const std::filesystem::path& file) {
    // O_APPEND adds each crash to the end of the file; O_CLOEXEC keeps the descriptor out of child
    // programs.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    g_fd = fd;
    g_dump_signal = SIGRTMIN + 3;
    void* warm[2];
    ::backtrace(warm, 2);  // loads the unwinder now, not inside a handler

    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&alt, nullptr);

    struct sigaction fatal{};
    fatal.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on g_alt_stack.
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&fatal.sa_mask);
    for (int sig : kFatalSignals) ::sigaction(sig, &fatal, nullptr);

    struct sigaction dump{};
    dump.sa_sigaction = on_dump_request;
    // SA_RESTART lets system calls that the dump request interrupted in other threads resume.
    dump.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&dump.sa_mask);
    ::sigaction(g_dump_signal, &dump, nullptr);
    return true;
}

}  // namespace zelvo::crash_capture

// A self-pipe: the signal handler only writes one byte (async-signal-safe); a socket notifier
// reads it on the event loop, where closing the window is allowed.
#include "platform/termination_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace zelvo::platform {
namespace {

// The signals whose handlers install() replaces; previous_ holds the old handler for each one at
// the same index, so the destructor can put them back in that order.
constexpr std::array<int, 2> kSignals{SIGTERM, SIGINT};
// Write end of the pipe as the handler sees it. -1 means no watcher, so a signal that arrives
// before install() or after destruction writes nothing.
volatile sig_atomic_t g_write_fd = -1;

// Runs in signal context, so it calls only write(2). It saves and restores errno because write may
// change it under the code the signal interrupted.
void on_signal(int sig) {
    const int saved = errno;
    // The reader never looks at the byte's value; any byte is enough to wake the notifier.
    const auto byte = static_cast<unsigned char>(sig);
    if (g_write_fd >= 0) {
        // A full pipe already holds a request.
        const ssize_t ignored = ::write(g_write_fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

class Watcher : public QObject {
public:
    // Each wakeup drains the non-blocking pipe until read returns 0 or -1 (EAGAIN when it is
    // empty). Several signals queued before the loop runs therefore lead to a single on_request
    // call.
    Watcher(int read_fd, int write_fd, std::function<void()> on_request)
        : read_fd_(read_fd), write_fd_(write_fd), notifier_(read_fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this,
                [this, on_request = std::move(on_request)] {
                    unsigned char buf[64];
                    while (::read(read_fd_, buf, sizeof buf) > 0) {
                    }
                    on_request();
                });
    }
    // g_write_fd is set before the first handler goes in, so a signal caught in between is not
    // dropped. installed_ counts only the successful sigaction calls, so after a failure the
    // destructor restores just those.
    bool install() {
        g_write_fd = write_fd_;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        // SA_RESTART resumes system calls the signal interrupts instead of letting them fail with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigemptyset(&sa.sa_mask);
        for (; installed_ < kSignals.size(); ++installed_)
            if (::sigaction(kSignals[installed_], &sa, &previous_[installed_]) != 0) return false;
        return true;
    }
    // The old handlers come back before g_write_fd is cleared and the descriptors are closed, so a
    // late signal never writes to a closed or reused descriptor.
    ~Watcher() override {
        for (std::size_t i = 0; i < installed_; ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        g_write_fd = -1;
        ::close(read_fd_);
        ::close(write_fd_);
    }

private:
    int read_fd_;
    int write_fd_;
    QSocketNotifier notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::size_t installed_ = 0;
};

}  // namespace

// O_NONBLOCK keeps the handler's write from blocking on a full pipe and lets the drain loop stop.
// If install() fails, the unique_ptr destroys the watcher, which restores any handlers already set
// and closes both ends.
std::unique_ptr<QObject> watch_termination_requests(std::function<void()> on_request) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto watcher = std::make_unique<Watcher>(fds[0], fds[1], std::move(on_request));
    if (!watcher->install()) return nullptr;
    return watcher;
}

}  // namespace zelvo::platform

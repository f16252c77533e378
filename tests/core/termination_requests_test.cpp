/*
 * Checks that watch_termination_requests catches SIGTERM and SIGINT without the process ending,
 * and that it delivers the callback later from the Qt event loop, never from inside the signal
 * handler. Once each watcher is destroyed, the earlier handlers must be back.
 */
#include "platform/termination_requests.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace zelvo {
namespace {

// Runs the event loop in waits of up to 20 ms until done() holds or ms milliseconds have passed.
void process_until(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

TEST(TerminationRequests, ReachTheEventLoopAndTheOldHandlingComesBack) {
    struct sigaction before_term {
    }, before_int{};
    ::sigaction(SIGTERM, nullptr, &before_term);
    ::sigaction(SIGINT, nullptr, &before_int);
    for (int sig : {SIGTERM, SIGINT}) {
        int requests = 0;
        // The watcher lives for one loop pass, and its destruction at the end of the pass is what
        // restores the handler.
        auto watcher = platform::watch_termination_requests([&] { ++requests; });
        ASSERT_TRUE(watcher);
        ASSERT_EQ(::raise(sig), 0);  // would end the test process without the watcher
        EXPECT_EQ(requests, 0) << "the handler itself must not call back";
        // Only by running events does the queued request reach the callback.
        process_until([&] { return requests > 0; }, 5000);
        EXPECT_EQ(requests, 1) << sig;
    }
    struct sigaction after_term {
    }, after_int{};
    ::sigaction(SIGTERM, nullptr, &after_term);
    ::sigaction(SIGINT, nullptr, &after_int);
    // Only sa_handler is compared, not the flags or the mask.
    EXPECT_EQ(after_term.sa_handler, before_term.sa_handler);
    EXPECT_EQ(after_int.sa_handler, before_int.sa_handler);
}

}  // namespace
}  // namespace zelvo

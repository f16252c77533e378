/*
 * Exercises the worker classes that run a callable off the main thread and report back through a
 * separate signals object. Each test connects lambdas to that object against a QObject living on
 * the main thread and starts the worker. It then pumps the event loop with wait_until until the
 * outcome arrives. Finally it checks the counts, the values, the thread that received the outcome
 * and when the signals object is destroyed.
 */
#include "core/workers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace zelvo;

namespace {
// Spins the event loop until pred holds or the deadline passes.
template <typename Pred>
bool wait_until(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running event loop deleteLater needs an explicit nudge.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Returns pred() once more instead of the loop condition, so a predicate that turned true
    // during the last pump still counts as success.
    return pred();
}
}  // namespace

TEST(Workers, FunctionWorkerDeliversExactlyOneOutcomeOnTheCreatingThread) {
    QObject context;  // receivers live on this thread
    struct Case {
        std::function<QVariant()> fn;
        bool ok;
        QVariant value;
        QString error;
    } cases[] = {
        {[] { return QVariant(42); }, true, QVariant(42), {}},
        {[] { return QVariant(); }, true, QVariant(), {}},
        {[]() -> QVariant { throw std::runtime_error("lista invalida"); }, false, {}, "lista invalida"},
    };
    for (auto& c : cases) {
        int results = 0, errors = 0;
        QVariant got;
        QString message;
        QThread* delivered_on = nullptr;
        // The QPointer turns null once the signals object is destroyed, which is how the test sees
        // that the worker released it after delivering.
        QPointer<WorkerSignals> sig;
        {
            auto* w = new FunctionWorker(c.fn);  // the caller keeps no reference
            sig = w->signal_object();
            QObject::connect(w->signal_object(), &WorkerSignals::result, &context, [&](const QVariant& v) {
                ++results;
                got = v;
                delivered_on = QThread::currentThread();
            });
            QObject::connect(w->signal_object(), &WorkerSignals::error, &context, [&](const QString& m) {
                ++errors;
                message = m;
                delivered_on = QThread::currentThread();
            });
            w->start();
        }
        // Waiting for both an outcome and a null sig requires the signals object to outlive the
        // emission it carries. The case returning an empty QVariant must still count as a result,
        // not an error.
        ASSERT_TRUE(wait_until([&] { return results + errors > 0 && sig.isNull(); }));
        // One more pump flushes any queued second emission, so the exact counts below would catch
        // a duplicate outcome.
        QCoreApplication::processEvents();
        EXPECT_EQ(results, c.ok ? 1 : 0);
        EXPECT_EQ(errors, c.ok ? 0 : 1);
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(message, c.error);
        // The connections target context, which lives on the main thread, so the lambdas run there
        // even though fn ran on a worker thread.
        EXPECT_EQ(delivered_on, QCoreApplication::instance()->thread());
    }
}

TEST(Workers, ProgressArrivesAsIntegersBeforeTheResult) {
    QObject context;
    std::vector<std::pair<int, QString>> progress;
    bool done = false;
    // The reports pass fractional values, and 12.9 and 99.99 must arrive as 12 and 99, so progress
    // is truncated, not rounded.
    auto* w = new ProgressWorker([](const ProgressWorker::Report& report) {
        report(12.9, "baixando");
        report(99.99, "quase");
        return QVariant(QStringLiteral("ok"));
    });
    QObject::connect(w->signal_object(), &ProgressWorkerSignals::progress, &context,
                     [&](int v, const QString& m) { progress.emplace_back(v, m); });
    QObject::connect(w->signal_object(), &ProgressWorkerSignals::result, &context, [&](const QVariant& v) {
        // Checked inside the result handler, so both progress signals must already have been
        // delivered when the result comes.
        EXPECT_EQ(progress.size(), 2u);
        EXPECT_EQ(v.toString(), "ok");
        done = true;
    });
    w->start();
    ASSERT_TRUE(wait_until([&] { return done; }));
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], std::make_pair(12, QString("baixando")));
    EXPECT_EQ(progress[1].first, 99);
}

TEST(Workers, TaskNeverStartedFreesItsSignals) {
    QPointer<WorkerSignals> sig;
    {
        FunctionWorker w([] { return QVariant(); });
        // With auto-delete off and start never called, destroying w at the end of the block is the
        // only thing that can release its signals object. The wait lets that release go through
        // deferred deletion.
        w.setAutoDelete(false);
        sig = w.signal_object();
    }
    ASSERT_TRUE(wait_until([&] { return sig.isNull(); }));
}

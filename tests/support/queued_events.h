#pragma once
// Waits until every event already posted to this thread has run: a marker posted now comes after
// them (posted events run in order). For checks that something queued earlier did nothing.
#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

namespace zelvo::test {

inline bool queued_events_ran(int timeout_ms = 5000) {
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, timeout_ms);
}

}  // namespace zelvo::test

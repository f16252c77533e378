/*
 * Wall time comes from Qt; monotonic time counts milliseconds since the first monotonic_ms() call,
 * using one static timer.
 */
#include "host/clock.h"

#include <QElapsedTimer>

namespace zelvo::host {

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::monotonic_ms() const {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

}  // namespace zelvo::host

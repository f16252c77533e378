/*
 * One function-local cancel token serves the whole process: request cancels it, requested reads
 * it, and drain_thread_pool empties Qt's global pool.
 */
#include "core/shutdown.h"

#include <QThreadPool>

namespace zelvo::shutdown {

http::CancelToken& token() {
    static http::CancelToken t;
    return t;
}

void request() { token().cancel(); }

bool requested() { return token().cancelled(); }

bool drain_thread_pool(std::chrono::milliseconds limit) {
    auto* pool = QThreadPool::globalInstance();
    pool->clear();
    return pool->waitForDone(static_cast<int>(limit.count()));
}

}  // namespace zelvo::shutdown

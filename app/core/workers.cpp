/*
 * Runs a stored function on a thread pool and reports its value or exception message through a
 * signal object created on the constructing thread. Auto-delete lets the pool free the task after
 * run. run emits once and then queues deletion of the signal object. A task destroyed without
 * running frees that object in its destructor instead, so each path releases it once.
 */
#include "core/workers.h"

#include <exception>

#include "core/app_log.h"

namespace zelvo {

namespace {

QString message_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        // Any non-std exception gets a fixed text instead.
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

// The signal object lives on its creating thread; deleteLater posts behind the queued signals,
// so receivers get every signal before it goes.
template <typename Signals>
void release(QPointer<Signals>& s) {
    if (s) s->deleteLater();
    s.clear();
}

}  // namespace

FunctionWorker::FunctionWorker(std::function<QVariant()> fn)
    : fn_(std::move(fn)), signals_(new WorkerSignals) {
    setAutoDelete(true);
}

FunctionWorker::~FunctionWorker() {
    // Only a task that never ran frees its signals here; after run, run has already queued their
    // deletion.
    if (!ran_) release(signals_);
}

void FunctionWorker::run() {
    ran_ = true;
    WorkerSignals* s = signals_;
    // A null QPointer means the signal object is already gone, so the function is not called at
    // all.
    if (!s) return;
    try {
        QVariant value = fn_();
        emit s->result(value);
    } catch (...) {
        emit s->error(message_of(std::current_exception()));
    }
    s->deleteLater();
}

void FunctionWorker::start(QThreadPool* pool) { pool->start(this); }

ProgressWorker::ProgressWorker(std::function<QVariant(const Report&)> fn)
    : fn_(std::move(fn)), signals_(new ProgressWorkerSignals) {
    setAutoDelete(true);
}

ProgressWorker::~ProgressWorker() {
    if (!ran_) release(signals_);
}

void ProgressWorker::run() {
    ran_ = true;
    ProgressWorkerSignals* s = signals_;
    if (!s) return;
    Report report = [s](double value, const QString& message) {
        // The progress value is truncated: 42.9 is reported as 42.
        emit s->progress(static_cast<int>(value), message);
    };
    try {
        QVariant value = fn_(report);
        emit s->result(value);
    } catch (...) {
        emit s->error(message_of(std::current_exception()));
    }
    s->deleteLater();
}

void ProgressWorker::start(QThreadPool* pool) { pool->start(this); }

}  // namespace zelvo

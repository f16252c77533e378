#pragma once
// Background tasks on the process-wide pool; results come back as queued signals to the thread
// that created the task (connect with a context object living there, as lambdas without one run
// on the pool thread). A task needs no caller-held reference: its signal object is deleted on
// its own thread after the last signal was delivered.
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <functional>

namespace zelvo {

class WorkerSignals : public QObject {
    Q_OBJECT
signals:
    void result(const QVariant& value);
    void error(const QString& message);
};

class ProgressWorkerSignals : public QObject {
    Q_OBJECT
signals:
    void result(const QVariant& value);
    void error(const QString& message);
    void progress(int value, const QString& message);
};

class FunctionWorker : public QRunnable {
public:
    explicit FunctionWorker(std::function<QVariant()> fn);
    ~FunctionWorker() override;
    WorkerSignals* signal_object() const { return signals_; }
    void run() override;
    // Starts this task on the process-wide pool (which then owns it).
    void start(QThreadPool* pool = QThreadPool::globalInstance());

private:
    std::function<QVariant()> fn_;
    QPointer<WorkerSignals> signals_;
    bool ran_ = false;
};

class ProgressWorker : public QRunnable {
public:
    using Report = std::function<void(double value, const QString& message)>;
    explicit ProgressWorker(std::function<QVariant(const Report&)> fn);
    ~ProgressWorker() override;
    ProgressWorkerSignals* signal_object() const { return signals_; }
    void run() override;
    void start(QThreadPool* pool = QThreadPool::globalInstance());

private:
    std::function<QVariant(const Report&)> fn_;
    QPointer<ProgressWorkerSignals> signals_;
    bool ran_ = false;
};

}  // namespace zelvo

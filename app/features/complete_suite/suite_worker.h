#pragma once
// The suite's background task: runs one function on a pool and delivers its value through
// result(), or through error() the full report of the failure (its last line "Kind: message").
// The worker outlives its delivery by 2000 ms, so receivers connected after the start still run.
#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <string>

class QThreadPool;

namespace zelvo::suite {

class Worker : public QObject {
    Q_OBJECT
public:
    using Report = std::function<std::string(std::exception_ptr)>;
    // Starts fn on pool (the global pool when null). report turns a failure into the text of
    // error(); the default is report_of().
    static Worker* start(QThreadPool* pool, std::function<QVariant()> fn, Report report = {});

    // "Falha em tarefa em segundo plano", then the kind's name, ": " and the message (redacted).
    static std::string report_of(std::exception_ptr error);
    static constexpr int kKeepAliveMs = 2000;

signals:
    void result(const QVariant& value);
    void error(const QString& report);

private:
    Worker() = default;
    void deliver_result(const QVariant& value);
    void deliver_error(const QString& report);
    void retire();
};

}  // namespace zelvo::suite

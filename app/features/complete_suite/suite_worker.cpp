/*
 * Runs a function on a thread pool and hands back the result to the worker's thread as result() or
 * error(). On failure, error() carries a redacted report of what the function threw. start()
 * queues the delivery through a QPointer, so a deleted worker receives nothing. Each delivery
 * emits once and then schedules the worker's deletion.
 */
#include "features/complete_suite/suite_worker.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <cctype>
#include <typeinfo>

#include "core/http.h"
#include "core/redact.h"

namespace zelvo::suite {
namespace {

// Walks the length-prefixed parts of a mangled name and keeps the last one, so "N3foo5ErrorE"
// gives "Error". A name with no digits falls back to the text after its last colon, or the whole
// name.
std::string kind_of(const std::exception& e) {
    std::string name = typeid(e).name();
    // Itanium names are mangled ("N5zelvo3epg12EPGLoadErrorE"): keep the last identifier.
    std::string last, word;
    for (std::size_t i = 0; i < name.size();) {
        if (std::isdigit(static_cast<unsigned char>(name[i]))) {
            std::size_t n = 0;
            while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) n = n * 10 + (name[i++] - '0');
            last = name.substr(i, n);
            i += n;
        } else {
            ++i;
        }
    }
    if (!last.empty()) return last;
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::string Worker::report_of(std::exception_ptr error) {
    std::string line;
    try {
        // A null pointer skips the rethrow and gets the generic line.
        if (error) std::rethrow_exception(error);
        line = "Exception: erro desconhecido";
    } catch (const std::exception& e) {
        line = kind_of(e) + ": " + e.what();
    } catch (...) {
        line = "Exception: erro desconhecido";
    }
    return redact_text("Falha em tarefa em segundo plano\n" + line);
}

Worker* Worker::start(QThreadPool* pool, std::function<QVariant()> fn, Report report) {
    auto* worker = new Worker;
    QPointer<Worker> target(worker);
    // report is called on the pool thread, inside the catch block.
    if (!report) report = &Worker::report_of;
    (pool ? pool : QThreadPool::globalInstance())->start([target, fn = std::move(fn), report = std::move(report)] {
        QVariant value;
        QString failure;
        bool ok = false;
        try {
            value = fn();
            ok = true;
        } catch (...) {
            failure = QString::fromStdString(report(std::current_exception()));
        }
        // Checked again inside the queued call, because the worker can be deleted after the call
        // is posted.
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, ok, value = std::move(value), failure = std::move(failure)] {
                if (!target) return;
                if (ok) target->deliver_result(value);
                else target->deliver_error(failure);
            },
            Qt::QueuedConnection);
    });
    return worker;
}

void Worker::deliver_result(const QVariant& value) {
    emit result(value);
    retire();
}

void Worker::deliver_error(const QString& report) {
    emit error(report);
    retire();
}

void Worker::retire() { QTimer::singleShot(kKeepAliveMs, this, &QObject::deleteLater); }

}  // namespace zelvo::suite

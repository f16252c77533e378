/*
 * Runs the suite's programme guide on top of epg::EpgStore. start reads the cache on the job pool.
 * If a source is set but the index is still missing or empty afterwards, it schedules the start-up
 * load for what remains of the delay. load records the store's generation and runs the store's
 * load job on the pool. The result is applied only if that generation still matches, and then
 * index_changed and load_finished are emitted. One shared cancel token goes into the store's HTTP
 * options and is cancelled by shutdown and by the destructor. shut_down_ makes the pending
 * callbacks return early.
 */
#include "features/complete_suite/guide_service.h"

#include "core/app_log.h"
#include "core/epg/epg_cache.h"
#include "core/epg/epg_channel.h"
#include "core/epg/epg_errors.h"
#include "features/complete_suite/suite_worker.h"

namespace zelvo::suite {
namespace {

// A token the caller already put in the options is kept; only an empty slot gets the service's
// own.
epg::EpgHttpOptions with_cancel(epg::EpgHttpOptions http, const http::CancelToken* cancel) {
    if (!http.cancel) http.cancel = cancel;
    return http;
}

}  // namespace

GuideService::GuideService(std::filesystem::path suite_dir, host::Jobs& jobs, host::Clock& clock,
                           epg::EpgHttpOptions http, QObject* parent)
    : QObject(parent),
      jobs_(jobs),
      clock_(clock),
      cancel_(std::make_shared<http::CancelToken>()),
      store_(std::move(suite_dir), with_cancel(http, cancel_.get()), /*read_cache=*/false) {
    startup_timer_.setSingleShot(true);
    connect(&startup_timer_, &QTimer::timeout, this, &GuideService::_startup_load);
}

// Cancelling here stops a download still running on the pool once the service goes away.
GuideService::~GuideService() { cancel_->cancel(); }

void GuideService::start(int startup_delay_ms) {
    startup_delay_ms_ = startup_delay_ms;
    since_start_.start();
    // A large cache takes a second or more to read: never on the window thread.
    auto read = store_.start_cache_job();
    // The store prepares the read job on this thread; only calling it runs on the pool.
    Worker* w = Worker::start(jobs_.pool(), [read] { return QVariant::fromValue(read()); });
    connect(w, &Worker::result, this, [this](const QVariant& value) {
        if (shut_down_) return;
        cache_read_ = true;
        if (store_.apply_start_cache(value.value<epg::EpgIndexPtr>())) emit index_changed();
        emit start_cache_ready();
        const auto current = store_.index();
        if (!store_.source().empty() && (!current || current->empty())) {
            // The delay counts from start(), not from the cache read. Delay 2500 ms with the read
            // done after 3000 ms gives left = -500, clamped to 0, so the load starts at once.
            const qint64 left = startup_delay_ms_ - since_start_.elapsed();
            startup_timer_.start(static_cast<int>(std::max<qint64>(0, left)));
        }
    });
}

void GuideService::_startup_load() {
    if (shut_down_ || jobs_.closing()) return;
    // No done callback; a failure is only logged.
    load({}, [](const QString& message) { app_log::warning("EPG inicial falhou: " + message.toStdString()); });
}

void GuideService::shutdown() {
    shut_down_ = true;
    startup_timer_.stop();
    cancel_->cancel();
}

QString GuideService::source() const { return QString::fromStdString(store_.source()); }

QString GuideService::set_source(const QString& source) {
    store_.set_source(source.toStdString());
    return this->source();
}

void GuideService::clear() {
    store_.clear_source();
    emit index_changed();
}

double GuideService::now_seconds() const { return static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0; }

QString GuideService::status_text() const { return QString::fromStdString(store_.status_text()); }

epg::CurrentNext GuideService::now_next(const Channel& channel) const {
    const auto idx = store_.index();
    if (!idx) return {};
    return epg::current_next_program(*idx, epg::epg_keys(channel), now_seconds());
}

void GuideService::load(Done done, Failed failed) {
    const double loaded_at = now_seconds();
    // The job's clock always returns the time of this call, taken before the work moves to the
    // pool.
    auto job = store_.load_job([loaded_at] { return loaded_at; });
    if (!job) {
        // Without a job there is no source: failed hears the no-source message at once, even after
        // shutdown.
        if (failed) failed(QString::fromUtf8(epg::msg::NO_SOURCE));
        return;
    }
    if (shut_down_) return;
    // A set_source or clear before the result arrives changes the generation, and apply then
    // refuses the result.
    const std::uint64_t generation = store_.generation();
    ++running_;
    Worker* w = Worker::start(
        jobs_.pool(), [job, keep = cancel_] { return QVariant::fromValue(job()); }, &epg::epg_error_report);
    connect(w, &Worker::result, this, [this, generation, done](const QVariant& value) {
        // running_ drops before the shutdown check, so running_loads counts only loads still in
        // flight.
        --running_;
        if (shut_down_) return;
        const auto index = value.value<epg::EpgIndexPtr>();
        if (!store_.apply(index, generation)) {
            // Another source was configured meanwhile: this guide belongs to no one.
            app_log::info("EPG: carga descartada (fonte alterada)");
            return;
        }
        emit index_changed();
        emit load_finished(true);
        if (done) done(static_cast<qint64>(index->program_count()));
    });
    connect(w, &Worker::error, this, [this, failed](const QString& report) {
        --running_;
        if (shut_down_) return;
        const std::string message =
            epg::friendly_epg_error(report.toStdString(), store_.folder() / epg::EPG_ERROR_LOG);
        emit load_finished(false);
        if (failed) failed(QString::fromStdString(message));
    });
}

}  // namespace zelvo::suite

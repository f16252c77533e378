#pragma once
// The suite's programme guide: the configured source and index (EpgStore), loads on the suite's
// Worker, the start-up cache read on the pool and the delayed start-up load. Other features and
// the window's settings dialog use it through host::Guide.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "core/epg/epg_store.h"
#include "core/http.h"
#include "host/clock.h"
#include "host/guide.h"
#include "host/jobs.h"

namespace zelvo::suite {

class GuideService : public QObject, public host::Guide {
    Q_OBJECT
public:
    // The suite folder holds epg_config.json, the cache and epg_error.log. The cache is not read
    // here: start() reads it on the pool.
    GuideService(std::filesystem::path suite_dir, host::Jobs& jobs, host::Clock& clock, epg::EpgHttpOptions http = {},
                 QObject* parent = nullptr);
    ~GuideService() override;

    // Reads the cache in the background; once read, a configured source without programmes loads
    // startup_delay_ms after this call (failures only logged).
    void start(int startup_delay_ms = 2500);
    // Cancels a running download and the pending start-up load.
    void shutdown();

    // host::Guide
    QString source() const override;
    QString set_source(const QString& source) override;
    void clear() override;
    void load(Done done = {}, Failed failed = {}) override;
    QString status_text() const override;
    epg::EpgIndexPtr index() const override { return store_.index(); }
    epg::CurrentNext now_next(const Channel& channel) const override;

    double now_seconds() const override;
    const epg::EpgStore& store() const { return store_; }
    // The guide grid's "1 por canal (HD)" (guide_one_hd of epg_config.json, on by default).
    bool guide_one_hd() const { return store_.config_flag("guide_one_hd", true); }
    void set_guide_one_hd(bool on) { store_.set_config_flag("guide_one_hd", on); }
    bool cache_read() const { return cache_read_; }
    int running_loads() const { return running_; }
    bool startup_load_pending() const { return startup_timer_.isActive(); }

signals:
    // The index was replaced or emptied (cache read, load, clear).
    void index_changed();
    // A load ended, in success or failure (the label refreshes after every load).
    void load_finished(bool ok);
    void start_cache_ready();

private:
    void _startup_load();

    host::Jobs& jobs_;
    host::Clock& clock_;
    std::shared_ptr<http::CancelToken> cancel_;
    epg::EpgStore store_;
    QElapsedTimer since_start_;
    QTimer startup_timer_;
    int startup_delay_ms_ = 2500;
    bool cache_read_ = false;
    bool shut_down_ = false;
    int running_ = 0;
};

}  // namespace zelvo::suite

Q_DECLARE_METATYPE(zelvo::epg::EpgIndexPtr)

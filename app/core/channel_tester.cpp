/*
 * Tests stream addresses and remembers the results. probe opens one http(s) stream through the
 * shared client and stops it as soon as enough bytes have arrived. HealthStore keeps an ok flag
 * and a timestamp per address under a mutex, drops records older than HEALTH_TTL on load, and
 * writes the records back in first-recorded order. Runner spreads probes over a small thread pool
 * while its own thread takes the results strictly in list order, records them in the store,
 * reports progress and saves once at the end.
 */
#include "core/channel_tester.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <thread>

#include "core/app_log.h"
#include "core/shutdown.h"

namespace zelvo::channel_tester {
namespace {

bool is_http_address(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

}  // namespace

double now_epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ProbeResult probe(const std::string& url, const ProbeOptions& options, const http::CancelToken* cancel) {
    // Other schemes are counted as working without any request.
    if (!is_http_address(url)) return ProbeResult::Ok;
    http::Request request;
    request.url = url;
    request.headers = {{"User-Agent", PROBE_USER_AGENT}};
    request.connect_timeout = options.connect_timeout;
    request.read_timeout = options.read_timeout;
    request.total_timeout = options.total_timeout;
    request.follow_redirects = true;
    request.throw_on_http_error = true;
    request.max_bytes = 0;
    std::int64_t received = 0;
    bool enough = false;
    try {
        http::shared_client().stream(
            request, [](const http::Response&) { return true; },
            [&](std::string_view piece) {
                received += static_cast<std::int64_t>(piece.size());
                // With the default 2048, pieces of 1500 and 1000 bytes give 2500, which returns
                // false and stops the transfer. The catch below turns the resulting Cancelled
                // error into Ok because enough is set.
                enough = received >= options.enough_bytes;
                return !enough;
            },
            cancel);
        // A transfer that ended normally with no bytes at all is Broken.
        return received > 0 ? ProbeResult::Ok : ProbeResult::Broken;
    } catch (const http::HttpError& error) {
        if (error.kind() == http::HttpError::Kind::Cancelled) {
            if (enough) return ProbeResult::Ok;
            // A cancel without enough data counts as Aborted only when this run's token or an app
            // shutdown caused it; otherwise it is Broken.
            if ((cancel && cancel->cancelled()) || shutdown::requested()) return ProbeResult::Aborted;
        }
        return ProbeResult::Broken;
    } catch (...) {
        swallowed("teste de canal");
        // Every other exception is logged and classified the same way, so probe never lets one
        // escape.
        if ((cancel && cancel->cancelled()) || shutdown::requested()) return ProbeResult::Aborted;
        return ProbeResult::Broken;
    }
}

HealthStore::HealthStore(std::filesystem::path path, Clock clock)
    : path_(path.empty() ? storage::app_path(HEALTH_FILE) : std::move(path)), clock_(std::move(clock)) {
    // No other thread can see the store yet, so loading takes no lock.
    const json doc = storage::load_json(path_, json::object());
    if (!doc.is_object()) return;
    const double now = clock_();
    for (const auto& [url, value] : doc.items()) {
        if (!value.is_object()) continue;
        const auto ts_it = value.find("ts");
        // A missing or non-numeric ts reads as 0 and so always counts as expired. With a now of
        // 1,000,000, a ts of 740,800 is exactly 259,200 seconds old and is dropped.
        const double ts = (ts_it != value.end() && ts_it->is_number()) ? ts_it->get<double>() : 0.0;
        if (now - ts >= HEALTH_TTL) continue;
        const auto ok_it = value.find("ok");
        const bool ok = ok_it != value.end() && ok_it->is_boolean() && ok_it->get<bool>();
        if (data_.emplace(url, Record{ok, ts}).second) order_.push_back(url);
    }
}

void HealthStore::set(const std::string& url, bool ok) {
    // The clock is read before taking the lock, so a slow clock never blocks readers.
    const double ts = clock_();
    std::lock_guard lock(mu_);
    auto [it, inserted] = data_.insert_or_assign(url, Record{ok, ts});
    (void)it;
    // A new result for a known address overwrites its ok flag and ts but keeps its place in
    // order_.
    if (inserted) order_.push_back(url);
}

bool HealthStore::is_broken(std::string_view url) const {
    std::lock_guard lock(mu_);
    const auto it = data_.find(url);
    return it != data_.end() && !it->second.ok;
}

bool HealthStore::has(const std::string& url) const {
    std::lock_guard lock(mu_);
    return data_.count(url) != 0;
}

std::size_t HealthStore::size() const {
    std::lock_guard lock(mu_);
    return data_.size();
}

bool HealthStore::save() const {
    // save_mu_ is taken first and mu_ only for the copy; mu_ is released before the disk write.
    std::lock_guard writer(save_mu_);
    json doc = json::object();
    {
        std::lock_guard lock(mu_);
        for (const auto& url : order_) {
            const auto it = data_.find(url);
            // Addresses in order_ that are not in data_ are skipped.
            if (it == data_.end()) continue;
            json record = json::object();
            record["ok"] = it->second.ok;
            record["ts"] = it->second.ts;
            doc[url] = std::move(record);
        }
    }
    try {
        storage::save_json(path_, doc);
        return true;
    } catch (...) {
        swallowed("salvar channel_health.json");
        return false;
    }
}

bool HealthStore::clear() {
    {
        std::lock_guard lock(mu_);
        data_.clear();
        order_.clear();
    }
    // The locks are released before save, which takes both itself.
    return save();
}

Runner::Runner(std::vector<std::string> urls, HealthStore& store, int connections, ProbeOptions options)
    : urls_(std::move(urls)), store_(store), connections_(std::clamp(connections, 1, 6)), options_(options) {
    probe_ = [this](const std::string& url, const http::CancelToken* token) {
        return probe(url, options_, token);
    };
}

void Runner::run() {
    const std::size_t total = urls_.size();
    // Per index: nothing yet, or the result (nullopt inside = skipped / aborted).
    std::vector<std::optional<std::optional<bool>>> results(total);
    std::mutex mu;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};

    auto worker = [&] {
        for (;;) {
            // Each worker claims the next index atomically, so each address is probed at most
            // once.
            const std::size_t i = next.fetch_add(1);
            if (i >= total) return;
            std::optional<bool> outcome;
            // After a cancel, the remaining indices are still claimed and filled with an empty
            // outcome. This gives the consumer loop an entry for every index, so it never waits
            // forever.
            if (!cancelled_.load()) {
                ProbeResult r = ProbeResult::Aborted;
                try {
                    r = probe_(urls_[i], &token_);
                } catch (...) {
                    swallowed("teste de canal");
                }
                if (r != ProbeResult::Aborted) outcome = (r == ProbeResult::Ok);
            }
            std::lock_guard lock(mu);
            results[i] = outcome;
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // For example, 3 addresses with 6 connections start 3 threads. An empty list starts 1 thread,
    // which returns at once.
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(connections_), std::max<std::size_t>(total, 1));
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);

    Progress progress;
    progress.total = static_cast<int>(total);
    for (std::size_t i = 0; i < total; ++i) {
        std::optional<bool> outcome;
        {
            std::unique_lock lock(mu);
            // Waiting on index i in turn makes store updates and progress follow list order even
            // when later probes finish first.
            ready.wait(lock, [&] { return results[i].has_value(); });
            outcome = *results[i];
        }
        // Skipped and aborted addresses count neither as done nor as failed, so done can stay
        // below total.
        if (!outcome) continue;
        store_.set(urls_[i], *outcome);
        ++progress.done;
        if (!*outcome) ++progress.failed;
        // With 12 tested results, progress is reported at done 5, 10 and 12.
        if ((progress.done % 5 == 0 || progress.done == progress.total) && on_progress) on_progress(progress);
    }
    // The workers are joined only after every index has been consumed, and the store is saved
    // once, also after a cancel.
    for (auto& thread : pool) thread.join();
    store_.save();
    if (on_finished) on_finished(progress.done, progress.failed);
}

}  // namespace zelvo::channel_tester

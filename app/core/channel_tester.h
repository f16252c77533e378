#pragma once
// Channel tester: opens each stream for about 2 KB to see whether it answers, a few at a time,
// and keeps the results for three days in channel_health.json so the list can mark dead channels.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/http.h"
#include "core/storage.h"

namespace zelvo::channel_tester {

inline constexpr const char* HEALTH_FILE = "channel_health.json";
inline constexpr double HEALTH_TTL = 3 * 24 * 3600.0;
inline constexpr const char* PROBE_USER_AGENT = "VLC/3.0.21 LibVLC/3.0.21";

struct ProbeOptions {
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds read_timeout{8000};
    // A server trickling a byte every few seconds never trips the read time-out; this does.
    std::chrono::milliseconds total_timeout{20000};
    std::int64_t enough_bytes = 2048;
};

enum class ProbeResult { Ok, Broken, Aborted };

// Ok when the stream answered with data or is not an http(s) address (files, rtmp, udp are not
// tested); Broken on status >= 400, an empty body or any transfer error; Aborted when `cancel`
// (or the player's close) ended it, so the caller records nothing. Never throws.
ProbeResult probe(const std::string& url, const ProbeOptions& options = {},
                  const http::CancelToken* cancel = nullptr);

double now_epoch_seconds();

// Results per stream address. Every access to the map takes the lock; saving copies the map under
// the lock and writes outside it, so readers never wait for the disk.
class HealthStore {
public:
    using Clock = std::function<double()>;
    // Loads `path` (default: APP_DIR/channel_health.json) keeping records younger than three days.
    explicit HealthStore(std::filesystem::path path = {}, Clock clock = now_epoch_seconds);

    void set(const std::string& url, bool ok);
    // True only for a recorded failure: an untested address is never broken.
    bool is_broken(std::string_view url) const;
    bool has(const std::string& url) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Writes the map; false (logged) when the file could not be written.
    bool save() const;
    // Empties the map and writes an empty object.
    bool clear();
    const std::filesystem::path& path() const { return path_; }

private:
    struct Record {
        bool ok = false;
        double ts = 0;
    };
    std::filesystem::path path_;
    Clock clock_;
    mutable std::mutex mu_;
    mutable std::mutex save_mu_;  // one writer at a time; never held with mu_
    struct UrlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    // Looked up by view: the list filter asks about every record without copying its address.
    std::unordered_map<std::string, Record, UrlHash, std::equal_to<>> data_;
    std::vector<std::string> order_;  // first-recorded order, for a stable file
};

struct Progress {
    int done = 0, total = 0, failed = 0;
};

// One test run over a set of addresses. run() blocks on the caller's thread (the dialog's run
// thread) and probes on `connections` (1..6) threads of its own.
class Runner {
public:
    using ProbeFn = std::function<ProbeResult(const std::string& url, const http::CancelToken*)>;
    Runner(std::vector<std::string> urls, HealthStore& store, int connections,
           ProbeOptions options = {});
    // Tests can swap the probe (it gets the run's cancel token).
    void set_probe(ProbeFn fn) { probe_ = std::move(fn); }

    std::function<void(Progress)> on_progress;  // every 5 results and at the last
    std::function<void(int done, int failed)> on_finished;

    // Saves the store at the end, also after a cancel, and reports what was actually tested.
    void run();
    // Probes not yet started are skipped; running ones finish.
    void cancel() { cancelled_.store(true); }
    // Also ends running probes at once; they are recorded as untested.
    void abort() {
        cancelled_.store(true);
        token_.cancel();
    }
    bool cancelled() const { return cancelled_.load(); }
    int connections() const { return connections_; }

private:
    std::vector<std::string> urls_;
    HealthStore& store_;
    int connections_;
    ProbeOptions options_;
    ProbeFn probe_;
    std::atomic<bool> cancelled_{false};
    http::CancelToken token_;
};

}  // namespace zelvo::channel_tester

#pragma once
// history.json in memory. The file has no size limit and is rewritten every few seconds while
// something plays, so the window thread only changes memory: a change schedules one coalesced
// write, and the write serialises a snapshot on the pool. Tables are copied on write only while a
// snapshot still holds them, so a progress record stays a few map operations at any size.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/profiles/personal.h"

class QThreadPool;

namespace zelvo::profiles {

class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kCoalesceMs = 250;
    HistoryStore(std::filesystem::path file, QThreadPool* pool, QObject* parent = nullptr);
    ~HistoryStore() override;

    // The profile's table (empty when it has none yet).
    const HistoryTable& table(const std::string& profile);
    EntryPtr entry(const std::string& profile, std::string_view url) const;
    void record_start(const std::string& profile, const Channel& channel, double now_s);
    void record_progress(const std::string& profile, const Channel& channel, qint64 position_ms, qint64 length_ms,
                         double now_s);
    void erase_profile(const std::string& profile);
    // Whole history replaced (sync download).
    void replace_all(std::map<std::string, std::shared_ptr<HistoryTable>> data);

    // Writes what is in memory now, on this thread (close); false when the write failed.
    bool flush();
    // Writes finished so far (tests, benchmarks).
    int writes_done() const { return writes_done_.load(); }
    // Window-thread time of the last save's snapshot and hand-off to the pool (benchmarks).
    qint64 last_handoff_ns() const { return last_handoff_ns_; }
    static std::map<std::string, std::shared_ptr<HistoryTable>> load(const std::filesystem::path& file);

signals:
    void written();

private:
    HistoryTable& mutable_table(const std::string& profile);
    void schedule();
    HistorySnapshot snapshot() const;
    // Serialises and writes unless a later write already went out.
    static bool write(const std::filesystem::path& file, const HistorySnapshot& snap, std::uint64_t seq,
                      std::mutex& mu, std::uint64_t& last_seq);

    std::filesystem::path file_;
    QPointer<QThreadPool> pool_;
    std::map<std::string, std::shared_ptr<HistoryTable>> data_;
    QTimer timer_;
    std::uint64_t seq_ = 0;
    struct Shared {
        std::mutex mu;
        std::uint64_t last_seq = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::atomic<int> writes_done_{0};
    bool dirty_ = false;
    qint64 last_handoff_ns_ = 0;
};

}  // namespace zelvo::profiles

/*
 * Keeps every profile's history table in memory and writes history.json away from the window
 * thread. A change goes through mutable_table, which copies a table when a pending snapshot still
 * shares it, and then through schedule, which marks the state dirty and starts a single-shot
 * timer. When the timer fires, a snapshot of the table pointers is handed to a thread pool with a
 * new number from seq_. write serialises under a mutex shared with the pool tasks and skips any
 * number not above the last one written, so an older task that finishes late never replaces a
 * newer file, whether that came from the pool or from flush.
 */
#include "core/profiles/history_store.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

#include "core/app_log.h"
#include "core/profiles/content_type.h"

namespace zelvo::profiles {
namespace {
// Returned by table() for a profile with no history, so callers always get a reference.
const HistoryTable kEmpty;
}

HistoryStore::HistoryStore(std::filesystem::path file, QThreadPool* pool, QObject* parent)
    : QObject(parent), file_(std::move(file)), pool_(pool) {
    data_ = load(file_);
    timer_.setSingleShot(true);
    timer_.setInterval(kCoalesceMs);
    // Runs on the window thread and copies only the map of table pointers, so the hand-off costs
    // map copies rather than serialising.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!dirty_) return;
        QElapsedTimer handoff;
        handoff.start();
        // dirty_ is cleared before the hand-off, so a change made while this write runs schedules
        // another write instead of being lost.
        dirty_ = false;
        const std::uint64_t seq = ++seq_;
        auto snap = std::make_shared<HistorySnapshot>(snapshot());
        // The task holds shared_ by value so the mutex and last_seq outlive the store if it is
        // destroyed while a write is queued; the QPointer lets the callback see that the store is
        // gone.
        auto shared = shared_;
        QPointer<HistoryStore> self(this);
        auto task = [file = file_, snap, seq, shared, self] {
            write(file, *snap, seq, shared->mu, shared->last_seq);
            // Posted back queued so writes_done_ and written() are handled on the store's thread;
            // the inner check covers deletion between posting and delivery.
            if (self) QMetaObject::invokeMethod(self.data(), [self] {
                if (!self) return;
                ++self->writes_done_;
                emit self->written();
            }, Qt::QueuedConnection);
        };
        // pool_ is a QPointer, so a pool that has been destroyed reads as null and the global pool
        // is used.
        if (pool_) pool_->start(task);
        else QThreadPool::globalInstance()->start(task);
        last_handoff_ns_ = handoff.nsecsElapsed();
    });
}

// A change still waiting for the timer is written synchronously here; a queued task with a lower
// number then finds last_seq past it and skips.
HistoryStore::~HistoryStore() { flush(); }

const HistoryTable& HistoryStore::table(const std::string& profile) {
    auto it = data_.find(profile);
    return it == data_.end() ? kEmpty : *it->second;
}

// A const lookup that never creates a table.
EntryPtr HistoryStore::entry(const std::string& profile, std::string_view url) const {
    auto it = data_.find(profile);
    if (it == data_.end()) return nullptr;
    auto e = it->second->find(url);
    return e == it->second->end() ? nullptr : e->second;
}

HistoryTable& HistoryStore::mutable_table(const std::string& profile) {
    // operator[] creates an empty slot for a new profile. A use count above 1 means a snapshot or
    // another holder still shares the table, so editing a copy keeps that snapshot as it was; once
    // the write task drops its snapshot, later changes edit in place.
    auto& slot = data_[profile];
    if (!slot) slot = std::make_shared<HistoryTable>();
    // A snapshot on its way to the disk still reads this table: change a copy.
    else if (slot.use_count() > 1) slot = std::make_shared<HistoryTable>(*slot);
    return *slot;
}

void HistoryStore::record_start(const std::string& profile, const Channel& channel, double now_s) {
    // Records without an address are ignored, since the address is the table key.
    if (channel.url().empty()) return;
    auto& table = mutable_table(profile);
    auto it = table.find(channel.url());
    // Entries are held as shared pointers to const, so a change builds a new entry from the old
    // one; an EntryPtr obtained earlier keeps its old values.
    auto e = it == table.end() ? std::make_shared<HistoryEntry>() : std::make_shared<HistoryEntry>(*it->second);
    e->channel = channel_copy(channel);
    e->last_played = now_s;
    // Only a start counts a play; record_progress leaves play_count alone.
    e->play_count += 1;
    e->type = std::string(content_type_name(_content_type(channel)));
    if (it == table.end()) table.emplace(std::string(channel.url()), std::move(e));
    else it->second = std::move(e);
    schedule();
}

void HistoryStore::record_progress(const std::string& profile, const Channel& channel, qint64 position_ms,
                                   qint64 length_ms, double now_s) {
    if (channel.url().empty()) return;
    auto& table = mutable_table(profile);
    auto it = table.find(channel.url());
    auto e = it == table.end() ? std::make_shared<HistoryEntry>() : std::make_shared<HistoryEntry>(*it->second);
    e->channel = channel_copy(channel);
    // Negative positions and lengths are stored as 0.
    e->position_ms = std::max<qint64>(0, position_ms);
    e->length_ms = std::max<qint64>(0, length_ms);
    e->last_played = now_s;
    e->type = std::string(content_type_name(_content_type(channel)));
    if (it == table.end()) table.emplace(std::string(channel.url()), std::move(e));
    else it->second = std::move(e);
    schedule();
}

void HistoryStore::erase_profile(const std::string& profile) {
    // A write is scheduled only when the profile had a table in memory.
    if (data_.erase(profile)) schedule();
}

void HistoryStore::replace_all(std::map<std::string, std::shared_ptr<HistoryTable>> data) {
    // The new tables replace the old ones whole; snapshots already handed to the pool keep the old
    // tables alive until they finish.
    data_ = std::move(data);
    schedule();
}

void HistoryStore::schedule() {
    dirty_ = true;
    // The timer is not restarted while it runs, so changes within 250 ms share one write, and a
    // steady stream of changes writes about every 250 ms instead of putting the write off for
    // good.
    if (!timer_.isActive()) timer_.start();
}

HistorySnapshot HistoryStore::snapshot() const {
    HistorySnapshot snap;
    // Copies only the shared pointers; the tables themselves stay shared with data_.
    for (const auto& [profile, table] : data_) snap.emplace(profile, table);
    return snap;
}

// A big history is an object of tens of thousands of keys: read into the sorted map type (an
// ordered object looks every key up linearly), the same order the tables keep.
std::map<std::string, std::shared_ptr<HistoryTable>> HistoryStore::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // An absent or unreadable file gives an empty history.
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto data = nlohmann::json::parse(text.str(), nullptr, false);
    // Text that is not valid JSON goes to the ordered reader through storage::load_json instead.
    if (data.is_discarded()) return history_from_json(storage::load_json(file, json::object()));  // keeps a copy
    return history_from_plain(data);
}

bool HistoryStore::flush() {
    // Nothing pending means nothing to write, and that counts as success.
    if (!dirty_) return true;
    // Stopping the timer keeps the same state from being handed to the pool a second time.
    timer_.stop();
    dirty_ = false;
    // ++seq_ numbers this write above every queued task, so those tasks skip afterwards.
    return write(file_, snapshot(), ++seq_, shared_->mu, shared_->last_seq);
}

bool HistoryStore::write(const std::filesystem::path& file, const HistorySnapshot& snap, std::uint64_t seq,
                         std::mutex& mu, std::uint64_t& last_seq) {
    std::lock_guard lock(mu);
    if (seq <= last_seq) return true;  // a later state is on disk already
    try {
        // The temporary file sits beside the target with ".tmp" appended to its name.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
        auto tmp = file;
        tmp += ".tmp";
        platform::write_file_atomically(file, tmp, history_text(snap));
        // last_seq advances only on success, so after a failure a queued snapshot with a lower
        // number may still be written.
        last_seq = seq;
        return true;
    } catch (const std::exception& e) {
        app_log::warning("Nao foi possivel salvar " + file.filename().string() + ": " + e.what());
        return false;
    }
}

}  // namespace zelvo::profiles

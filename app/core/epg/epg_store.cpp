/*
 * Keeps the configured guide source and the index in use, and builds load jobs that run off the
 * caller's thread. A generation counter and its mutex sit in a commit record shared with the jobs.
 * The counter rises when the source changes or is cleared. A job renames its cache file into place
 * only under that mutex and only if its captured generation still matches, and apply refuses
 * results from older generations. mu_ guards the config, the current index and loaded_.
 */
#include "core/epg/epg_store.h"

#include <system_error>

#include "core/app_log.h"
#include "core/epg/epg_cache.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_source.h"
#include "core/epg/epg_text.h"
#include "core/gzip_io.h"

namespace zelvo::epg {

EpgStore::EpgStore(std::filesystem::path suite_dir, EpgHttpOptions http, bool read_cache)
    : dir_(std::move(suite_dir)), http_(http) {
    // The folder is made when something is written (a read-only look, as the runtime
    // validator's, leaves the data folder as it was).
    config_ = storage::load_json(dir_ / EPG_CONFIG_FILE, json{{"source", ""}});
    // A file holding valid JSON that is not an object is replaced by the default.
    if (!config_.is_object()) config_ = json{{"source", ""}};
    index_ = read_cache ? load_epg_cache_at_start(dir_) : std::make_shared<const EpgIndex>();
}

std::uint64_t EpgStore::generation() const {
    std::lock_guard lock(commit_->mu);
    return commit_->generation;
}

std::string EpgStore::source() const {
    std::lock_guard lock(mu_);
    const auto it = config_.find("source");
    if (it == config_.end() || !it->is_string()) return {};
    return std::string(trim_text(it->get_ref<const std::string&>()));
}

json EpgStore::config() const {
    std::lock_guard lock(mu_);
    return config_;
}

void EpgStore::save_config() {
    // The config is copied under mu_ and written outside it. A failed write is only logged, so the
    // settings stay in memory.
    const json copy = config();
    try {
        storage::save_json(dir_ / EPG_CONFIG_FILE, copy);
    } catch (const std::exception& e) {
        app_log::warning(std::string("Nao foi possivel gravar ") + EPG_CONFIG_FILE + ": " + e.what());
    }
}

void EpgStore::set_source(std::string_view source) {
    const std::string normalised = normalize_epg_source(source);
    // The generation moves only when the stored source really changes, so a running job for the
    // same source can still apply its result.
    if (normalised != this->source()) {
        std::lock_guard commit(commit_->mu);
        ++commit_->generation;
    }
    {
        std::lock_guard lock(mu_);
        config_["source"] = normalised;
    }
    save_config();
}

bool EpgStore::config_flag(const std::string& key, bool fallback) const {
    std::lock_guard lock(mu_);
    const auto it = config_.find(key);
    return it != config_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

void EpgStore::set_config_flag(const std::string& key, bool value) {
    {
        std::lock_guard lock(mu_);
        config_[key] = value;
    }
    save_config();
}

void EpgStore::clear_source() {
    // Under the commit lock: a job finishing now either wrote its cache before (deleted below)
    // or sees the new generation and drops its guide.
    std::lock_guard commit(commit_->mu);
    ++commit_->generation;
    {
        std::lock_guard lock(mu_);
        config_["source"] = "";
        // The locks are taken commit mutex first, then mu_.
        index_ = std::make_shared<const EpgIndex>();
    }
    save_config();
    try {
        std::filesystem::remove(dir_ / EPG_CACHE_FILE);
    } catch (const std::exception&) {
        swallowed("clear_epg_source");
    }
}

EpgIndexPtr EpgStore::index() const {
    std::lock_guard lock(mu_);
    return index_;
}

void EpgStore::apply(EpgIndexPtr index) {
    if (!index) return;
    std::lock_guard lock(mu_);
    index_ = std::move(index);
    // loaded_ records that a real load was applied, so a slower start-up cache result is refused
    // afterwards.
    loaded_ = true;
}

bool EpgStore::apply(EpgIndexPtr index, std::uint64_t generation) {
    // A result from an older generation belongs to a source that is no longer configured.
    if (!index || generation != this->generation()) return false;
    apply(std::move(index));
    return true;
}

std::function<EpgIndexPtr()> EpgStore::start_cache_job() const {
    // Only the folder is captured, so the job can run on another thread without touching the
    // store.
    return [dir = dir_] { return load_epg_cache_at_start(dir); };
}

bool EpgStore::apply_start_cache(EpgIndexPtr index) {
    if (!index || generation() != start_generation_) return false;
    std::lock_guard lock(mu_);
    if (loaded_) return false;
    index_ = std::move(index);
    return true;
}

std::string EpgStore::status_text() const { return epg_status_text(index().get()); }

std::function<EpgIndexPtr()> EpgStore::load_job(std::function<double()> clock) const {
    const std::string configured = source();
    // An empty function means no source is set, and callers must check for it before running it.
    if (configured.empty()) return {};
    EpgLoadOptions options;
    options.http = http_;
    options.clock = std::move(clock);
    const std::string normalised = normalize_epg_source(configured);
    const std::filesystem::path cache = dir_ / EPG_CACHE_FILE;
    // The generation is captured when the job is built, not when it runs, so a source change in
    // between makes the job discard its result.
    return [normalised, options, cache, commit = commit_, generation = generation()]() -> EpgIndexPtr {
        // options carries no cache_path, so load_epg_source writes no cache; this job writes it
        // instead.
        EpgIndexPtr index = load_epg_source(normalised, options);
        // Written beside the cache first; only the rename happens under the lock.
        const std::filesystem::path part = unique_temp_path(cache);
        std::error_code made;
        // A failure to create the folder is not reported here. The write below then fails, and the
        // part file is removed.
        std::filesystem::create_directories(cache.parent_path(), made);
        try {
            write_epg_cache(part, *index);
            std::lock_guard lock(commit->mu);
            if (commit->generation != generation) {
                std::error_code ec;
                std::filesystem::remove(part, ec);
                return nullptr;
            }
            // Done under the commit lock, so clear_source either deletes this cache afterwards or
            // has already bumped the generation and the part is discarded.
            std::filesystem::rename(part, cache);
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            // Any failure removes the part file and passes the error on to failure_message's
            // caller.
            throw;
        }
        return index;
    };
}

std::string EpgStore::failure_message(std::exception_ptr error) const {
    return friendly_epg_error(epg_error_report(error), dir_ / EPG_ERROR_LOG);
}

}  // namespace zelvo::epg

#pragma once
// The guide state the feature suite owns: the configured source (epg_config.json), the current
// index (replaced whole, only after a successful load) and the files of the suite folder.
// Loads run elsewhere (a background task calling load_job()); results come back through apply().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/epg/epg_index.h"
#include "core/epg/epg_load.h"
#include "core/storage.h"

namespace zelvo::epg {

class EpgStore {
public:
    // Reads the config, removes the older cache format and reads the cache (any age). Without
    // read_cache the index starts empty and the owner reads the cache elsewhere (start_cache_job).
    explicit EpgStore(std::filesystem::path suite_dir, EpgHttpOptions http = {}, bool read_cache = true);

    std::string source() const;  // trimmed, as stored
    json config() const;
    // Stores the normalised source and saves the config; does not load.
    void set_source(std::string_view source);
    // A yes/no setting of the config (default when absent or not a boolean); set saves at once.
    bool config_flag(const std::string& key, bool fallback) const;
    void set_config_flag(const std::string& key, bool value);
    // No guide: source "", config saved, index emptied, cache file deleted.
    void clear_source();

    EpgIndexPtr index() const;
    // Takes a loaded index (the last load to finish wins).
    void apply(EpgIndexPtr index);
    // Takes it only while the source is still the one the load started with (false: dropped).
    bool apply(EpgIndexPtr index, std::uint64_t generation);
    std::string status_text() const;

    // Grows whenever the configured source changes or is cleared.
    std::uint64_t generation() const;

    // The background part of a load for the configured source, or an empty function when no
    // source is set (the caller then reports msg::NO_SOURCE). The job writes the cache only while
    // the source is still the one it loaded, and returns null (dropped) otherwise, so neither the
    // cache file nor the window ever holds a slower earlier load's guide.
    std::function<EpgIndexPtr()> load_job(std::function<double()> clock = {}) const;

    // The start-up cache read for another thread; apply_start_cache takes its result unless a
    // load was applied or the source changed meanwhile.
    std::function<EpgIndexPtr()> start_cache_job() const;
    bool apply_start_cache(EpgIndexPtr index);
    // Writes epg_error.log and returns the text for the user.
    std::string failure_message(std::exception_ptr error) const;

    const std::filesystem::path& folder() const { return dir_; }

private:
    void save_config();

    std::filesystem::path dir_;
    EpgHttpOptions http_;
    mutable std::mutex mu_;
    json config_;
    EpgIndexPtr index_;
    bool loaded_ = false;  // a load was applied
    // Shared with running jobs, which may outlive the store.
    struct Commit {
        std::mutex mu;
        std::uint64_t generation = 0;
    };
    std::shared_ptr<Commit> commit_ = std::make_shared<Commit>();
    std::uint64_t start_generation_ = 0;
};

}  // namespace zelvo::epg

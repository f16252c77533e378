#pragma once
// The guide state the feature suite owns: the configured source (epg_config.json), the current
// index (replaced whole, only after a successful load) and the files of the suite folder.
// Loads run elsewhere (a background task calling load_job()); results come back through apply().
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
    // Reads the config, removes the older cache format and reads the cache (any age).
    explicit EpgStore(std::filesystem::path suite_dir, EpgHttpOptions http = {});

    std::string source() const;  // trimmed, as stored
    json config() const;
    // Stores the normalised source and saves the config; does not load.
    void set_source(std::string_view source);
    // No guide: source "", config saved, index emptied, cache file deleted.
    void clear_source();

    EpgIndexPtr index() const;
    // Takes a loaded index (the last load to finish wins).
    void apply(EpgIndexPtr index);
    std::string status_text() const;

    // The background part of a load for the configured source, or an empty function when no
    // source is set (the caller then reports msg::NO_SOURCE).
    std::function<EpgIndexPtr()> load_job(std::function<double()> clock = {}) const;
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
};

}  // namespace zelvo::epg

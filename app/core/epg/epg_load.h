#pragma once
// One guide load as the background task runs it: fetch (or read the file), check, parse and
// write the cache. The caller applies the returned index on its own thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/epg/epg_fetch.h"
#include "core/epg/epg_index.h"

namespace zelvo::epg {

struct EpgLoadOptions {
    EpgHttpOptions http;
    std::filesystem::path cache_path;  // empty: the index is not cached
    std::function<double()> clock;     // epoch seconds; the system clock when empty
};

// A checked payload from a source (normalised first). Throws EPGLoadError.
PreparedPayload fetch_epg_payload(std::string_view source, const EpgHttpOptions& http = {});

// The whole load. Throws; nothing is written unless the parse was complete and valid.
std::shared_ptr<const EpgIndex> load_epg_source(std::string_view source,
                                                const EpgLoadOptions& options = {});

// A local source as a path: a leading "~" is the user's home folder.
std::filesystem::path local_guide_path(std::string_view source);

double epoch_now();

}  // namespace zelvo::epg

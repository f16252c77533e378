#pragma once
// The guide cache: gzip (level 1) around compact JSON
// {"programs":{id:[{"start","stop","title","desc"},...]},"aliases":{id:[names]},"loaded_at":t},
// written piece by piece and read event by event, so neither side builds a JSON tree.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/epg/epg_index.h"

namespace zelvo::epg {

inline constexpr const char* EPG_CACHE_FILE = "epg_cache.json.gz";
inline constexpr const char* EPG_LEGACY_CACHE_FILE = "epg_cache.pkl";
inline constexpr const char* EPG_CONFIG_FILE = "epg_config.json";
inline constexpr const char* EPG_ERROR_LOG = "epg_error.log";

// Writes through a temporary file in the same folder and an atomic replace; on any failure the
// previous file is untouched and the error is thrown.
void write_epg_cache(const std::filesystem::path& path, const EpgIndex& index);

// Throws on a missing, damaged or malformed file.
std::unique_ptr<EpgIndex> read_epg_cache(const std::filesystem::path& path);

// Start-up: removes the older cache format and reads the cache when present. Never throws: any
// failure gives an empty index (logged as swallowed).
std::shared_ptr<const EpgIndex> load_epg_cache_at_start(const std::filesystem::path& suite_dir);

// The compact JSON text of the cache (what zelvo-tool prints).
void write_epg_json(const EpgIndex& index, const std::function<void(std::string_view)>& out);

}  // namespace zelvo::epg

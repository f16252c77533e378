#pragma once
// The two on-disk caches of a loaded list: the snapshot (gzip, level 1) and the parsed cache
// (plain compact JSON). Both are written as a stream and read with an event-driven parser, so no
// whole JSON document of a large list is ever held in memory.
//
//   snapshots/<id>.json.gz        {"snapshot_version":3,"channels":[...],"group_counts":{...}}
//   parsed_playlists/<id>.json    {"cache_version":1,"channels":[...],"group_counts":{...}}
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/channel.h"

namespace zelvo::channel_cache {

inline constexpr int kSnapshotVersion = 3;
inline constexpr int kParsedCacheVersion = 1;

// A cache that is missing, damaged, truncated, of another version or not of the expected shape.
class CacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CacheData {
    ChannelList channels;
    GroupCounts group_counts;
    bool counts_rebuilt = false;  // the file had no usable group_counts
};

// Throw std::system_error / std::runtime_error when the file cannot be written; the previous file
// stays as it was (temporary file in the same folder, then an atomic rename).
void write_snapshot(const std::filesystem::path& path, const std::vector<Channel>& channels,
                    const GroupCounts& group_counts);
void write_parsed_cache(const std::filesystem::path& path, const std::vector<Channel>& channels,
                        const GroupCounts& group_counts);

// Throw CacheError. A snapshot is accepted whatever its snapshot_version; a parsed cache only with
// cache_version 1. Missing or malformed group_counts are rebuilt from the channels.
CacheData read_snapshot(const std::filesystem::path& path);
CacheData read_parsed_cache(const std::filesystem::path& path);

// By saved-list id (paths of storage). Writing a snapshot also removes the old-format snapshot
// of the same id. The id-level calls never throw: false / nullopt on any problem.
bool save_playlist_snapshot(std::string_view id, const std::vector<Channel>& channels,
                            const GroupCounts& group_counts) noexcept;
std::optional<CacheData> load_playlist_snapshot(std::string_view id) noexcept;
bool save_parsed_playlist(std::string_view id, const std::vector<Channel>& channels,
                          const GroupCounts& group_counts) noexcept;
std::optional<CacheData> load_parsed_playlist(std::string_view id) noexcept;

}  // namespace zelvo::channel_cache

// zelvo-tool cache: check a snapshot or parsed cache, or time writing and reading one.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "core/channel_cache.h"
#include "core/gzip_io.h"
#include "core/m3u_parser.h"

namespace zelvo::tool {
namespace {

namespace fs = std::filesystem;

// The reader is chosen by extension: a name ending in ".gz" is read as a snapshot and anything
// else as a parsed cache. Prints one JSON line with the item and group counts, the reader's
// counts_rebuilt flag and the read time in milliseconds.
int check(const std::string& file) {
    const bool gz = file.ends_with(".gz");
    const double t0 = now_ms();
    const auto data = gz ? channel_cache::read_snapshot(file) : channel_cache::read_parsed_cache(file);
    const double t1 = now_ms();
    std::printf("{\"kind\":\"%s\",\"items\":%zu,\"groups\":%zu,\"counts_rebuilt\":%s,\"read_ms\":%.1f}\n",
                gz ? "snapshot" : "parsed_cache", data.channels->size(), data.group_counts.size(),
                data.counts_rebuilt ? "true" : "false", t1 - t0);
    return 0;
}

// Parses a list, then writes and reads its snapshot and parsed cache in a temporary folder.
int bench(const std::string& m3u) {
    const auto channels = parse_m3u(read_file_bytes(m3u));
    const auto counts = build_group_counts(*channels);
    // A fresh folder under the system temp directory, so concurrent runs do not share files.
    const fs::path dir = unique_temp_path(fs::temp_directory_path() / "zelvo-cache-bench");
    fs::create_directories(dir);
    // Cleanup removes the folder on every way out, including throws. It uses the error_code
    // overload so the destructor cannot throw.
    struct Cleanup {
        fs::path d;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};
    // Returns the pair (CPU ms, wall ms) around fn. The CPU time is for the whole process, not for
    // fn alone.
    const auto timed = [](auto&& fn) {
        const double c0 = cpu_ms();
        const double w0 = now_ms();
        fn();
        return std::pair{cpu_ms() - c0, now_ms() - w0};
    };
    const auto sw = timed([&] { channel_cache::write_snapshot(dir / "s.json.gz", *channels, counts); });
    std::size_t read_items = 0;
    const auto sr = timed([&] { read_items = channel_cache::read_snapshot(dir / "s.json.gz").channels->size(); });
    const auto pw = timed([&] { channel_cache::write_parsed_cache(dir / "p.json", *channels, counts); });
    // read_items adds the counts from both reads, so a full round trip gives twice the item count.
    // The printed read_back is half of it: 1000 channels give read_items 2000 and read_back 1000.
    const auto pr = timed([&] { read_items += channel_cache::read_parsed_cache(dir / "p.json").channels->size(); });
    std::printf("{\"items\":%zu,\"snapshot_MB\":%.1f,\"snapshot_write_cpu_ms\":%.0f,\"snapshot_write_ms\":%.0f,"
                "\"snapshot_read_cpu_ms\":%.0f,\"snapshot_read_ms\":%.0f,\"parsed_write_cpu_ms\":%.0f,"
                "\"parsed_read_cpu_ms\":%.0f,\"read_back\":%zu}\n",
                channels->size(), static_cast<double>(fs::file_size(dir / "s.json.gz")) / 1e6, sw.first, sw.second,
                sr.first, sr.second, pw.first, pr.first, read_items / 2);
    // Exits with 1 when either read came back with a different number of records.
    return read_items == 2 * channels->size() ? 0 : 1;
}

int run_cache(const Args& args) {
    // A single argument other than "--bench" is checked as a file; "--bench" alone or any other
    // shape prints the usage and exits with 2.
    if (args.size() == 1 && args[0] != "--bench") return check(args[0]);
    if (args.size() == 2 && args[0] == "--bench") return bench(args[1]);
    std::cerr << "uso: zelvo-tool cache FILE.json[.gz] | zelvo-tool cache --bench LIST.m3u\n";
    return 2;
}

}  // namespace

ZELVO_TOOL_COMMAND(cache, "cache FILE.json[.gz] | cache --bench LIST.m3u", run_cache);

}  // namespace zelvo::tool

// Guide engine figures, one per line:
//   epg_bench parse FILE   parse time, throughput, index size and peak memory of a load
//   epg_bench cache FILE   cache write and read times and 1,500 now/next lookups
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_load.h"
#include "core/epg/epg_xmltv.h"

using namespace zelvo::epg;

namespace {

struct Timer {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    double wall_ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpu_ms() const { return (static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu) * 1000; }
};

long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Throughput counts the XML bytes parsed, so a gzip guide reports its uncompressed size (counted
// in a pass of its own, outside the timing).
double xml_megabytes(const char* file) {
    const PreparedPayload payload = fetch_epg_payload(file);
    if (!payload.gzip) return static_cast<double>(payload.payload.size()) / 1e6;
    std::int64_t bytes = 0;
    read_prepared(payload, [&](std::string_view piece) { bytes += static_cast<std::int64_t>(piece.size()); });
    return static_cast<double>(bytes) / 1e6;
}

std::unique_ptr<EpgIndex> load(const char* file) { return parse_epg(fetch_epg_payload(file)); }

int parse_mode(const char* file) {
    const double mb = xml_megabytes(file);
    Timer t;
    const auto index = load(file);
    const double ms = t.wall_ms();
    std::printf("xml_MB %.1f\nprograms %zu\nparse_ms %.0f\nparse_cpu_ms %.0f\nparse_MBps %.1f\n", mb,
                index->program_count(), ms, t.cpu_ms(), mb / (ms / 1000));
    std::printf("index_MB %.1f\nmaxRSS_MB %ld\n", static_cast<double>(index->memory_bytes()) / 1e6,
                peak_rss_mb());
    return 0;
}

int cache_mode(const char* file) {
    auto index = load(file);
    index->loaded_at = epoch_now();
    const auto path = std::filesystem::temp_directory_path() / "zelvo-bench-epg_cache.json.gz";
    Timer w;
    write_epg_cache(path, *index);
    std::printf("cache_write_ms %.0f\ncache_write_cpu_ms %.0f\ncache_MB %.1f\n", w.wall_ms(), w.cpu_ms(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    Timer r;
    const auto back = read_epg_cache(path);
    std::printf("cache_read_ms %.0f\ncache_read_cpu_ms %.0f\n", r.wall_ms(), r.cpu_ms());
    std::filesystem::remove(path);

    // 1,500 list channels as a guide overlay would ask for them: by id in another case, by a
    // display name with extra blanks, and some that match nothing.
    std::vector<EpgChannelKeys> channels;
    const auto& aliases = back->aliases();
    for (std::size_t i = 0; channels.size() < 1500 && !aliases.empty(); ++i) {
        const auto& [id, names] = aliases[i % aliases.size()];
        if (i % 3 == 0) channels.push_back({id, "", "x"});
        else if (i % 3 == 1) channels.push_back({"", "", "  " + (names.empty() ? id : names[0]) + " "});
        else channels.push_back({"sem-guia-" + std::to_string(i), "", "Canal sem guia"});
    }
    const double now = back->programs().empty() || back->programs()[0].second.empty()
                           ? epoch_now()
                           : back->programs()[0].second[0].start + 86400;
    Timer l;
    std::size_t found = 0;
    for (const auto& keys : channels) {
        const CurrentNext cn = current_next_program(*back, keys, now);
        found += cn.current.has_value() || cn.next.has_value();
    }
    std::printf("lookups %zu\nlookups_found %zu\nlookups_ms %.2f\n", channels.size(), found, l.wall_ms());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("uso: epg_bench parse|cache ARQUIVO\n", stderr);
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "parse") == 0) return parse_mode(argv[2]);
        if (std::strcmp(argv[1], "cache") == 0) return cache_mode(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}

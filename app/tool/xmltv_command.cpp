/*
 * Runs the guide subcommand: it reads a local guide file, parses it into an epg::EpgIndex, and
 * then either streams the index as JSON to stdout or prints sizes, counts and timings with
 * --stats. The exit code is 0 on success, 1 when loading or parsing throws, and 2 for bad
 * arguments or an http address.
 */
#include "tool/xmltv_command.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_load.h"
#include "core/epg/epg_text.h"
#include "core/epg/epg_xmltv.h"
#include "core/redact.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace zelvo::tool {
namespace {

double cpu_seconds() {
    // std::clock counts processor time used by the process, not wall time.
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

long peak_rss_mb() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size, which Linux reports in kilobytes; dividing by 1024
    // gives MB. Windows gets -1.
    return usage.ru_maxrss / 1024;
#else
    return -1;
#endif
}

int usage() {
    std::fputs("uso: zelvo-tool xmltv ARQUIVO [--stats]\n", stderr);
    return 2;
}

}  // namespace

int run_xmltv_command(int argc, char** argv) {
    std::string file;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Any option other than --stats, or a second file name, ends in the usage message.
        if (arg == "--stats") stats = true;
        else if (arg.starts_with("--") || !file.empty()) return usage();
        else file = arg;
    }
    if (file.empty()) return usage();
    try {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpu_seconds();
        // a file only: this tool never goes to the network
        if (epg::starts_with_http(file)) return usage();
        const epg::PreparedPayload payload = epg::fetch_epg_payload(file);
        std::unique_ptr<epg::EpgIndex> index = epg::parse_epg(payload);
        index->loaded_at = epg::epoch_now();
        // Wall and CPU times start before the fetch, so they cover reading and parsing the file.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = cpu_seconds() - cpu0;
        if (!stats) {
            epg::write_epg_json(*index, [](std::string_view piece) {
                std::fwrite(piece.data(), 1, piece.size(), stdout);
            });
            std::fputc('\n', stdout);
            return 0;
        }
        // Millions of bytes of the prepared payload, for example 250000000 bytes gives 250.0.
        const double mb = static_cast<double>(payload.payload.size()) / 1e6;
        std::printf("file_MB %.1f\n", mb);
        std::printf("gzip %s\n", payload.gzip ? "yes" : "no");
        std::printf("channels %zu\n", index->programs().size());
        std::printf("programs %zu\n", index->program_count());
        std::printf("aliases %zu\n", index->aliases().size());
        std::printf("parse_ms %.0f\n", wall * 1000);
        std::printf("parse_cpu_ms %.0f\n", cpu * 1000);
        // A zero elapsed time would divide by zero, so the rate is 0 then.
        std::printf("parse_MBps %.1f\n", wall > 0 ? mb / wall : 0.0);
        std::printf("index_MB %.1f\n", static_cast<double>(index->memory_bytes()) / 1e6);
        std::printf("maxRSS_MB %ld\n", peak_rss_mb());
        return 0;
    } catch (const epg::EPGLoadError& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::exception& e) {
        // Messages of other exceptions go through redact_text before printing; load errors print
        // as they are.
        std::fprintf(stderr, "%s\n", redact_text(e.what()).c_str());
    }
    // Both catch blocks fall through to exit code 1.
    return 1;
}

}  // namespace zelvo::tool

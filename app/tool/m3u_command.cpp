// zelvo-tool m3u: parse a list file and print its records, or time the parse.
#include <cstdio>
#include <iostream>

#include "command.h"
#include "core/channel.h"
#include "core/json_text.h"
#include "core/m3u_parser.h"

namespace zelvo::tool {
namespace {

// Prints every record as a JSON array, one object per line. The buffer is flushed to stdout past 1
// MiB.
int print_records(const std::string& file, const std::string& base_url) {
    const std::string text = read_file_bytes(file);
    const auto channels = parse_m3u_records(text, base_url);
    std::string out = "[";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        out += i ? ",\n" : "\n";
        append_channel_json(out, channels[i]);
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // An empty list prints "[]".
    out += channels.empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Times reading and parsing separately. parse_MBps is MB divided by parse seconds: 50 MB in 500 ms
// gives 100. A parse time of 0 prints 0 instead of dividing by zero. MB is decimal (1e6), while
// peak_rss_MB uses 1024 × 1024.
int print_stats(const std::string& file) {
    const double t0 = now_ms();
    const std::string text = read_file_bytes(file);
    const double t1 = now_ms();
    const auto channels = parse_m3u(text);
    const double t2 = now_ms();
    const auto groups = build_group_counts(*channels);
    const double mb = static_cast<double>(text.size()) / 1e6;
    const double parse_ms = t2 - t1;
    std::string out = "{\"tool\":\"zelvo-tool\",\"file\":";
    append_json_string(out, file);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  ",\"MB\":%.1f,\"items\":%zu,\"groups\":%zu,\"read_ms\":%.0f,\"parse_ms\":%.1f,\"parse_MBps\":%.1f,"
                  "\"peak_rss_MB\":%.1f}\n",
                  mb, channels->size(), groups.size(), t1 - t0, parse_ms, parse_ms > 0 ? mb / (parse_ms / 1000) : 0.0,
                  static_cast<double>(peak_rss_bytes()) / (1024.0 * 1024.0));
    out += buf;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// "--stats" needs exactly one file. Otherwise one or two arguments whose first is not "--stats"
// print the records; "--stats" alone prints the usage and exits with 2.
int run_m3u(const Args& args) {
    if (args.size() == 2 && args[0] == "--stats") return print_stats(args[1]);
    if ((args.size() == 1 || args.size() == 2) && args[0] != "--stats") {
        return print_records(args[0], args.size() == 2 ? args[1] : std::string());
    }
    std::cerr << "uso: zelvo-tool m3u FILE [BASE_URL] | zelvo-tool m3u --stats FILE\n";
    return 2;
}

}  // namespace

ZELVO_TOOL_COMMAND(m3u, "m3u FILE [BASE_URL] | m3u --stats FILE", run_m3u);

}  // namespace zelvo::tool

// Import of 100k live streams and 100k films over loopback, and the comparison of two 1M-entry
// lists differing in 10,000 entries: time and peak RSS of each.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/provider/list_changes.h"
#include "core/provider/provider.h"
#include "support/provider_peer.h"

using namespace zelvo;
using Clock = std::chrono::steady_clock;

namespace {
// Reads ru_maxrss, which on Linux is in kilobytes and is the process's peak since start, so it
// never drops: the reading after the compare still includes the import's peak if that was higher.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
// Builds a JSON array of n stream objects whose category_id cycles through 50 values; live entries
// add epg_channel_id and tv_archive, the others container_extension "mkv". For example, i = 3
// gives category "3" and, when live, epg_channel_id "c3".
std::string streams(int n, bool live) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        out += "{\"num\":" + std::to_string(i) + ",\"name\":\"Stream " + std::to_string(i) + "\",\"stream_id\":" +
               std::to_string(i) + ",\"stream_icon\":\"http://logo/" + std::to_string(i) +
               ".png\",\"category_id\":\"" + std::to_string(i % 50) + "\"" +
               (live ? ",\"epg_channel_id\":\"c" + std::to_string(i) + "\",\"tv_archive\":0}" : ",\"container_extension\":\"mkv\"}");
    }
    return out + "]";
}
double secs(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }
}  // namespace

int main() {
    // Both 100k-record bodies are built before the clock starts, so only the import is timed.
    const std::string live = streams(100000, true), vod = streams(100000, false);
    test::ProviderPeer peer;
    peer.set_json("get_live_streams", live);
    peer.set_json("get_vod_streams", vod);
    http::Client client;
    const provider::ProviderConfig cfg{peer.base(), "user", "pass"};
    auto t = Clock::now();
    auto r = provider::xtream_import_live_vod(client, cfg);
    std::printf("import_records %zu\nimport_s %.3f\npeak_rss_after_import_kb %ld\n", r.channels.size(), secs(t),
                peak_rss_kb());
    // Releases the imported records before the compare; the peak figure is not reset by this.
    r = {};

    std::vector<Channel> a, b;
    a.reserve(1000000);
    b.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        a.push_back(Channel::make("Canal " + std::to_string(i), "G" + std::to_string(i % 100), "",
                                  "http://h/live/u/p/" + std::to_string(i) + ".ts"));
        // The first 10,000 indices move past the end of a, so i = 5 gives j = 2,000,005: b lacks
        // a's entries 0–9,999 and has 2,000,000–2,009,999 instead, with everything else equal.
        const int j = i < 10000 ? i + 2000000 : i;  // 10,000 entries differ
        b.push_back(Channel::make("Canal " + std::to_string(j), "G" + std::to_string(j % 100), "",
                                  "http://h/live/u/p/" + std::to_string(j) + ".ts"));
    }
    const auto file = std::filesystem::temp_directory_path() / "zelvo_bench_baseline.json";
    // Removing the file first means the untimed call below finds nothing left by an earlier run.
    std::filesystem::remove(file);
    // Untimed: only the second call, on b with 2, is measured against what this call with a and 1
    // leaves in the same file.
    provider::compare_with_baseline(a, file, 1);
    t = Clock::now();
    auto c = provider::compare_with_baseline(b, file, 2);
    std::printf("compare_added %lld\ncompare_removed %lld\ncompare_s %.3f\npeak_rss_after_compare_kb %ld\n",
                static_cast<long long>(c.added), static_cast<long long>(c.removed), secs(t), peak_rss_kb());
    std::filesystem::remove(file);
    return 0;
}

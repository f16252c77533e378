// The alternatives index built over lists of 100k and 1M channels (names with country prefixes,
// qualities and brackets), one lookup, and the overlay's filling at 100k (the match pass and the
// 1500 item texts). Usage: osd_bench
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/r33/alternatives.h"
#include "core/r33/osd.h"

using namespace zelvo;

namespace {

// On Linux `ru_maxrss` is the peak in KiB. A peak never falls, so the figure after 1M also covers
// the 100k run.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

ChannelList make_list(std::size_t n) {
    static const char* prefixes[] = {"BR | ", "PT: ", "US - ", "", "[VIP] "};
    static const char* qualities[] = {" FHD", " HD", " SD", " 4K", " [H265]", " (backup)", ""};
    std::vector<Channel> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Four consecutive entries share a number, while the prefix follows `i % 5` and the
        // quality `i % 7`. For example, i = 9 gives "[VIP] Canal Ação 2 SD".
        const std::string name = std::string(prefixes[i % 5]) + "Canal Ação " + std::to_string(i / 4) + qualities[i % 7];
        records.push_back(Channel::make(name, "G", "", "http://h/live/u/p/" + std::to_string(i) + ".ts"));
    }
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

}  // namespace

int main() {
    // The same build and lookup run at 100k and then 1M entries, each on a fresh index.
    for (std::size_t n : {100000u, 1000000u}) {
        const auto list = make_list(n);
        r33::AlternativesIndex index;
        auto t = std::chrono::steady_clock::now();
        index.update(list);
        std::printf("alternatives_index_build_ms_%zu %.1f\n", n, ms_since(t));
        t = std::chrono::steady_clock::now();
        // Looks up the middle entry of the list.
        const auto alts = index.alternatives((*list)[n / 2], {});
        std::printf("alternatives_lookup_ms_%zu %.3f (%zu found)\n", n, ms_since(t), alts.size());
        std::printf("peak_rss_kb_after_%zu %ld\n", n, peak_rss_kb());
    }
    const auto list = make_list(100000);
    auto t = std::chrono::steady_clock::now();
    // An empty filter; the item count and total characters show how much the overlay fills.
    const auto shown = r33::overlay_matches(list->size(), [&](std::size_t i) { return (*list)[i].name(); }, QString());
    std::size_t chars = 0;
    // Item numbers are 1-based, hence `i + 1`.
    for (std::size_t i : shown) chars += static_cast<std::size_t>(r33::overlay_item_text(i + 1, (*list)[i].name(), QString()).size());
    std::printf("overlay_fill_ms_100000 %.1f (%zu items, %zu chars)\n", ms_since(t), shown.size(), chars);
    t = std::chrono::steady_clock::now();
    // The filter text is lower case with an accent, while the names are "Canal Ação …".
    const auto filtered = r33::overlay_matches(list->size(), [&](std::size_t i) { return (*list)[i].name(); }, QStringLiteral("ação 2499"));
    std::printf("overlay_filter_ms_100000 %.1f (%zu items)\n", ms_since(t), filtered.size());
    return 0;
}

// Speaker discovery and start-up against fake zone players on loopback addresses: the search to its
// groups (multicast, and the scan of a /24 of loopback targets) and play to the leader's first stream
// byte. Binds 127.0.0.x:1400 and sends multicast, so run it alone in a namespace:
//   unshare -n sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo && exec ./speakers_bench [ROUNDS]'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sonos/grouping.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"
#include "core/sonos/speaker.h"
#include "support/fake_speaker.h"

using namespace std::chrono;
using namespace zelvo;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(steady_clock::time_point t) { return duration<double, std::milli>(steady_clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test::FakeSpeakers fakes;
    fakes.add("127.0.0.2", "RINCON_A", "Sala");
    fakes.add("127.0.0.3", "RINCON_B", "Cozinha", "RINCON_A");
    fakes.add("127.0.0.4", "RINCON_C", "Quarto");
    fakes.start_ssdp();

    std::vector<double> multicast, scan, first_byte;
    for (int i = 0; i < rounds; ++i) {
        sonos::SearchOptions o;
        o.ssdp.wait = 3000ms;
        auto t = steady_clock::now();
        auto groups = sonos::search_groups(o);
        multicast.push_back(ms_since(t));
        if (groups.size() != 2) return std::fprintf(stderr, "multicast found %zu groups\n", groups.size()), 1;

        sonos::SearchOptions s;
        s.multicast = false;
        for (int h = 1; h <= 254; ++h) s.scan.targets.push_back("127.0.0." + std::to_string(h));
        t = steady_clock::now();
        groups = sonos::search_groups(s);
        scan.push_back(ms_since(t));
        if (groups.size() != 2) return std::fprintf(stderr, "scan found %zu groups\n", groups.size()), 1;

        auto stream = std::make_shared<sonos::LiveStream>();
        stream->start();
        sonos::MediaServer server(stream);
        server.start();
        const auto before = fakes.received("127.0.0.4");
        t = steady_clock::now();
        auto plan = sonos::plan_group(groups, {"RINCON_C", "RINCON_B"});
        sonos::run_group_calls(plan.calls);
        sonos::Speaker leader(plan.leader.ip);
        leader.set_uri(sonos::radio_uri(server.url("127.0.0.1")), sonos::radio_metadata());
        leader.play();
        while (fakes.received("127.0.0.4") == before) {
            if (ms_since(t) > 10000) return std::fprintf(stderr, "no stream byte\n"), 1;
            std::this_thread::sleep_for(1ms);
        }
        first_byte.push_back(ms_since(t));
        leader.stop();
        sonos::run_restore(plan.before);
        server.stop();
        stream->stop();
    }
    std::printf("search_multicast_ms %.1f\n", median(multicast));
    std::printf("search_scan_24_ms %.1f\n", median(scan));
    std::printf("play_to_first_byte_ms %.1f\n", median(first_byte));
    return 0;
}

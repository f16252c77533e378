/*
 * Tests probe, HealthStore and Runner from the channel tester. probe is run against one loopback
 * server whose paths each answer in one way, and against addresses that are not fetched.
 * HealthStore is run against written JSON files and a fixed clock. Runner uses a stub probe given
 * through set_probe, or real probes. Its tests watch on_progress and on_finished, cancel and
 * abort, and the store being read and saved from another thread during a run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/channel_tester.h"
#include "core/storage.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace zelvo::channel_tester {
namespace {

using namespace std::chrono_literals;
using test::TestConnection;
using test::TestRequest;

// These limits let /slow fail on the read timeout (800 ms against 3 s of silence). /trickle
// instead fails on the 1500 ms total deadline, since a byte every 300 ms never lets the read
// timeout expire.
ProbeOptions quick() {
    ProbeOptions o;
    o.connect_timeout = 2000ms;
    o.read_timeout = 800ms;
    o.total_timeout = 1500ms;
    return o;
}

// One server with a path per behaviour.
void serve(const TestRequest& req, TestConnection& conn) {
    // A path not listed here gets no reply; the handler just returns.
    const std::string& t = req.target;
    if (t == "/ok") {
        conn.send(test::http_response(200, std::string(5000, 'x')));
    } else if (t == "/small") {
        conn.send(test::http_response(200, "abc"));
    } else if (t == "/empty") {
        conn.send(test::http_response(200, ""));
    } else if (t == "/404") {
        conn.send(test::http_response(404, "gone"));
    } else if (t == "/503") {
        conn.send(test::http_response(503, "busy"));
    } else if (t == "/r1") {
        conn.send(test::http_response(302, "", {{"Location", "/r2"}}));
    } else if (t == "/r2") {
        conn.send(test::http_response(301, "", {{"Location", "/ok"}}));
    } else if (t == "/loop") {
        conn.send(test::http_response(302, "", {{"Location", "/loop"}}));
    } else if (t == "/slow") {  // headers, then silence past the read time-out
        conn.send("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n");
        conn.pause_ms(3000);
    } else if (t == "/trickle") {  // one byte every 300 ms: never idle long enough for the read time-out
        conn.send("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n");
        for (int i = 0; i < 100 && conn.send("x"); ++i)
            if (!conn.pause_ms(300)) break;
    }
}

TEST(ChannelProbe, TableOfServerBehaviours) {
    test::TestHttpServer server(serve);
    // /small passes with a 3-byte body while /empty fails, so any non-empty body counts. /r1
    // reaches /ok through two redirects. /loop redirects to itself and must end Broken.
    const struct {
        const char* path;
        ProbeResult want;
    } cases[] = {{"/ok", ProbeResult::Ok},      {"/small", ProbeResult::Ok},    {"/empty", ProbeResult::Broken},
                 {"/404", ProbeResult::Broken}, {"/503", ProbeResult::Broken},  {"/r1", ProbeResult::Ok},
                 {"/loop", ProbeResult::Broken}, {"/slow", ProbeResult::Broken}};
    for (const auto& c : cases) EXPECT_EQ(probe(server.url(c.path), quick()), c.want) << c.path;
    // RTMP, UDP and local file addresses are not fetched and count as working.
    for (const char* url : {"rtmp://10.0.0.1/live", "udp://@239.0.0.1:1234", "/home/u/film.mkv"})
        EXPECT_EQ(probe(url, quick()), ProbeResult::Ok) << url;
    // An upper-case scheme is still probed as HTTP, and port 1 on loopback is expected to refuse,
    // so the result is Broken.
    EXPECT_EQ(probe("HTTP://127.0.0.1:1/none", quick()), ProbeResult::Broken);
    const auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    // Only the first request is checked for the probe's User-Agent header.
    EXPECT_EQ(reqs.front().header("User-Agent"), PROBE_USER_AGENT);
}

TEST(ChannelProbe, TricklingServerIsCutByTheTotalDeadline) {
    test::TestHttpServer server(serve);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe(server.url("/trickle"), quick()), ProbeResult::Broken);
    // /trickle would take about 30 s (100 bytes at 300 ms). The 1.5 s total deadline must end it
    // well inside the 5 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ChannelProbe, CancelledProbeIsAbortedNotBroken) {
    test::TestHttpServer server(serve);
    http::CancelToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        token.cancel();
    });
    // With both timeouts at 10 s, only the cancel after 200 ms can end the probe, and a cancelled
    // probe reports Aborted, not Broken.
    ProbeOptions o = quick();
    o.total_timeout = 10000ms;
    o.read_timeout = 10000ms;
    EXPECT_EQ(probe(server.url("/trickle"), o, &token), ProbeResult::Aborted);
    canceller.join();
}

TEST(HealthStore, KeepsOnlyRecentRecordsAndUntestedIsNeverBroken) {
    test::TempDir dir;
    const auto file = dir / "channel_health.json";
    // The clock is fixed at 2e9 seconds. The record five days old is dropped while the hour-old
    // one stays, so records expire somewhere between one hour and five days. The entry without ts
    // and the non-object entry are dropped too, which leaves 2.
    const double now = 2'000'000'000.0;
    storage::save_json(file, json::parse(R"({
        "http://old": {"ok": false, "ts": )" + std::to_string(now - 5 * 86400) + R"(},
        "http://fresh": {"ok": false, "ts": )" + std::to_string(now - 3600) + R"(},
        "http://good": {"ok": true, "ts": )" + std::to_string(now - 60) + R"(},
        "http://nots": {"ok": false}, "http://junk": 7})"));
    HealthStore store(file, [&] { return now; });
    EXPECT_EQ(store.size(), 2u);
    EXPECT_TRUE(store.is_broken("http://fresh"));
    EXPECT_FALSE(store.is_broken("http://good"));
    EXPECT_FALSE(store.is_broken("http://old"));
    // An address with no record is never broken.
    EXPECT_FALSE(store.is_broken("http://never"));

    store.set("http://new", false);
    ASSERT_TRUE(store.save());
    HealthStore again(file, [&] { return now + 10; });
    EXPECT_TRUE(again.is_broken("http://new"));
    // Working records are stored and counted as well: 2 loaded plus the new one gives 3.
    EXPECT_EQ(again.size(), 3u);
    ASSERT_TRUE(again.clear());
    EXPECT_EQ(HealthStore(file, [&] { return now; }).size(), 0u);
    // clear leaves an empty JSON object on disk, not a missing file.
    EXPECT_EQ(storage::load_json(file), json::object());

    test::write_file(file, "{not json");
    // Unparseable JSON loads as an empty store. A ts of 1 is decades older than the real clock, so
    // that record expires.
    EXPECT_EQ(HealthStore(file).size(), 0u);
    storage::save_json(file, json::parse(R"({"http://a": {"ok": false, "ts": 1}})"));
    EXPECT_EQ(HealthStore(file).size(), 0u) << "records from long ago expire";
}

std::vector<std::string> urls(int n, const std::string& prefix = "http://c/") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Of seven addresses only c/3 fails. Progress arrives at 5 done and again at the end, and each
// report carries the failures counted so far.
TEST(Runner, ReportsProgressEveryFiveAndAtTheEnd) {
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    Runner runner(urls(7), store, 3);
    runner.set_probe([](const std::string& url, const http::CancelToken*) {
        return url.back() == '3' ? ProbeResult::Broken : ProbeResult::Ok;
    });
    std::vector<std::tuple<int, int, int>> steps;
    int done = -1, failed = -1;
    runner.on_progress = [&](Progress p) { steps.emplace_back(p.done, p.total, p.failed); };
    runner.on_finished = [&](int d, int f) { done = d, failed = f; };
    runner.run();
    EXPECT_EQ(steps, (std::vector<std::tuple<int, int, int>>{{5, 7, 1}, {7, 7, 1}}));
    EXPECT_EQ(done, 7);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(HealthStore(dir / "h.json").is_broken("http://c/3"));
}

TEST(Runner, RealProbesAgainstLoopbackWithRtmpAndUdpCountedAsWorking) {
    test::TestHttpServer server(serve);
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    Runner runner({server.url("/ok"), server.url("/404"), "rtmp://x/live", "udp://@239.0.0.1:1", server.url("/empty")},
                  store, 2, quick());
    int done = 0, failed = 0;
    runner.on_finished = [&](int d, int f) { done = d, failed = f; };
    runner.run();
    EXPECT_EQ(done, 5);
    // The two failures are /404 and /empty. The RTMP and UDP addresses are counted as done and
    // recorded as working.
    EXPECT_EQ(failed, 2);
    EXPECT_FALSE(store.is_broken("rtmp://x/live"));
    EXPECT_TRUE(store.is_broken(server.url("/empty")));
}

// The stub cancels on its second call. The test accepts 1 to 4 finished probes and requires the
// saved file to hold exactly as many records as done reports.
TEST(Runner, CancelRightAfterStartSavesOnlyWhatWasTested) {
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    Runner runner(urls(50), store, 2);
    std::atomic<int> probed{0};
    runner.set_probe([&](const std::string&, const http::CancelToken*) {
        if (++probed == 2) runner.cancel();
        std::this_thread::sleep_for(5ms);
        return ProbeResult::Broken;
    });
    int done = -1;
    runner.on_finished = [&](int d, int) { done = d; };
    runner.run();
    EXPECT_GE(done, 1);
    EXPECT_LE(done, 4);
    EXPECT_EQ(HealthStore(dir / "h.json").size(), static_cast<std::size_t>(done));
}

// The /trickle probes have 10 s limits, so only abort can end them. run must return within 2 s of
// abort, and the interrupted probes count neither as done nor as records.
TEST(Runner, AbortWhileProbesRunRecordsThemUntested) {
    test::TestHttpServer server(serve);
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    ProbeOptions o = quick();
    o.read_timeout = 10000ms;
    o.total_timeout = 10000ms;
    Runner runner({server.url("/trickle"), server.url("/trickle"), server.url("/trickle")}, store, 2, o);
    int done = -1;
    runner.on_finished = [&](int d, int) { done = d; };
    std::thread run([&] { runner.run(); });
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    runner.abort();
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_FALSE(store.is_broken(server.url("/trickle")));
}

// A reader thread calls is_broken and save in a loop while the run records 400 results. Both the
// store and the file must end with all 400. The stub fails addresses ending in an odd digit, so
// c/1 is broken and c/2 works.
TEST(Runner, StoreIsReadWhileARunRecordsAndSaves) {
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    Runner runner(urls(400), store, 6);
    runner.set_probe([](const std::string& url, const http::CancelToken*) {
        return (url.back() - '0') % 2 ? ProbeResult::Broken : ProbeResult::Ok;
    });
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        const auto all = urls(400);
        while (!stop.load()) {
            for (const auto& u : all) reads += store.is_broken(u) ? 1 : 0;
            store.save();
        }
    });
    runner.run();
    stop = true;
    reader.join();
    EXPECT_EQ(store.size(), 400u);
    EXPECT_EQ(HealthStore(dir / "h.json").size(), 400u);
    EXPECT_TRUE(store.is_broken("http://c/1"));
    EXPECT_FALSE(store.is_broken("http://c/2"));
}

}  // namespace
}  // namespace zelvo::channel_tester

// Figures of child mode and the library on a generated list (QT_QPA_PLATFORM=offscreen):
//   profiles_bench [ENTRIES] [RUNS]
// 1M entries in 2,000 groups, 200 groups locked and 10,000 URLs blocked: the groups page (group
// filter over the counts), the largest group and the whole list through the row filters, and
// refresh_visibility, each with the lock on and off (medians, ms); a global-search keystroke that
// scans the whole list; and the window-thread time of one progress record with 50,000 history
// entries (the record plus the snapshot its coalesced save takes).
#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/profiles/history_store.h"
#include "core/profiles/personal.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/profiles/profiles_feature.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

using namespace zelvo;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename Fn>
double time_ms(Fn&& fn, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        fn();
        t.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return median(t);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    constexpr std::size_t kGroups = 2000;

    test::TempDir data("profiles-bench");
    test::FakeHost host;
    {
        std::vector<Channel> list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t g = (i * 7919) % kGroups;
            list.push_back(Channel::make("Canal " + std::to_string(i) + " HD", "Grupo " + std::to_string(g), "",
                                         "http://provider.example/live/u/p/" + std::to_string(i) + ".ts"));
        }
        host.list = std::make_shared<const std::vector<Channel>>(std::move(list));
        host.counts = build_group_counts(*host.list);
    }
    host.declare("groups_overview");
    host.bind_action("groups_overview", [] {});
    suite::CompleteSuiteManager suite(host.host(), data.path());
    ProfilesFeature feature(host.host(), suite, suite.suite_dir());
    feature.start();
    auto& p = feature.parental();
    for (std::size_t g = 0; g < 200; ++g) p.hidden_groups.insert("Grupo " + std::to_string(g * 10));
    for (std::size_t i = 0; i < 10'000 && i < n; ++i)
        p.blocked_channels.insert("http://provider.example/live/u/p/" + std::to_string(i * (n / 10'000)) + ".ts");
    p.pin_hash = "pbkdf2$sha256$1$x$y";
    p.refresh_cache();
    feature.refresh_visibility();  // as "Salvar e ocultar" does

    const auto& list = *host.list;
    std::string largest;
    std::int64_t most = 0;
    for (const auto& [key, count] : host.counts)
        if (count > most) most = count, largest = key;
    std::vector<std::size_t> largest_rows;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (group_key(list[i]) == largest) largest_rows.push_back(i);

    std::size_t sink = 0;
    auto groups_page = [&] {
        for (const auto& [key, count] : host.counts)
            if (host.keeps_group(key)) sink += static_cast<std::size_t>(count);
    };
    auto largest_group = [&] {
        std::vector<std::size_t> rows;
        for (std::size_t i : largest_rows)
            if (host.keeps(list[i])) rows.push_back(i);
        sink += rows.size();
    };
    auto all_rows = [&] {
        std::vector<std::size_t> rows;
        rows.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            if (host.keeps(list[i])) rows.push_back(i);
        sink += rows.size();
    };
    auto refresh = [&] {
        feature.refresh_visibility();
        all_rows();  // the refill the host does for the page on screen
    };
    struct Figure {
        const char* name;
        std::function<void()> fn;
    };
    const Figure figures[] = {{"groups_page", groups_page}, {"largest_group", largest_group},
                              {"all_channels", all_rows}, {"refresh_visibility", refresh}};
    for (const auto& f : figures) {
        p.unlocked = true;  // lock off: nothing hidden
        const double off = time_ms(f.fn, runs);
        p.unlocked = false;
        const double on = time_ms(f.fn, runs);
        std::printf("%s_ms lock_off=%.3f lock_on=%.3f ratio=%.3f\n", f.name, off, on, off > 0 ? on / off : 0.0);
    }

    const double keystroke = time_ms(
        [&] {
            sink += profiles::search_channels(list, "zzz nada", [&](const Channel& c) { return feature.is_content_hidden(c); })
                        .size();
        },
        runs);
    std::printf("search_keystroke_full_scan_ms=%.3f entries=%zu\n", keystroke, n);
    const double keystroke_hits = time_ms(
        [&] {
            sink += profiles::search_channels(list, "canal 99", [&](const Channel& c) { return feature.is_content_hidden(c); })
                        .size();
        },
        runs);
    std::printf("search_keystroke_600_hits_ms=%.3f\n", keystroke_hits);

    // History: 50,000 entries, then one progress record and the snapshot of its save.
    QThreadPool pool;
    profiles::HistoryStore history(data / "history.json", &pool);
    for (std::size_t i = 0; i < 50'000; ++i) history.record_start("Padrão", list[i % list.size()], 1000.0 + static_cast<double>(i));
    history.flush();
    std::vector<double> record, event_turns;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        const int before = history.writes_done();
        QElapsedTimer clock;
        clock.start();
        history.record_progress("Padrão", list[static_cast<std::size_t>(i) * 13], 60'000 + i, 3'600'000, 5000.0 + i);
        record.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // The coalesced save fires on this thread: the longest event-loop turn until it is written
        // holds its share (snapshot and hand-off to the pool).
        double longest = 0;
        QElapsedTimer until;
        until.start();
        while (history.writes_done() == before && until.elapsed() < 30000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        event_turns.push_back(static_cast<double>(history.last_handoff_ns()) / 1e6);
        (void)longest;
    }
    std::printf("history_progress_record_ms=%.4f entries=50000\n", median(record));
    std::printf("history_save_window_thread_handoff_ms=%.3f\n", median(event_turns));
    // The window thread's part of one save, measured directly: snapshot plus queueing.
    const double snap = time_ms(
        [&] {
            history.record_progress("Padrão", list[7], 1, 2, 3);
            history.flush();
        },
        3);
    std::printf("history_synchronous_flush_ms=%.3f (close only; the tick's saves go to the pool)\n", snap);
    std::printf("sink=%zu\n", sink);
    feature.shutdown();
    suite.shutdown();
    return 0;
}

// Recording costs on 854 × 480 25 fps clips served from loopback at their mux rate:
//   QT_QPA_PLATFORM=offscreen recording_bench   (needs ffmpeg)
// Process CPU (percent of one core) and resident memory over 15 s of main playback alone, then
// with a recording of another stream beside it (the recorder must not decode); REC to the first
// bytes on disk. Then the table guide on 400 channels of a 100k-channel guide: time to shown and
// the longest stall of the window thread seen by a 16 ms heartbeat.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/epg/epg_index.h"
#include "core/recording/schedule.h"
#include "features/epg_grid/epg_grid_dialog.h"
#include "features/features_r32/r32_manager.h"
#include "features/recordings/recordings_feature.h"
#include "features/scheduler/scheduler.h"
#include "host/guide.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;

// User plus system CPU time of the whole process, all threads included, in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the VmRSS value, in kB, from /proc/self/status and truncates it to MiB: 1,500 kB gives 1.
// It returns 0 if the line is absent.
long rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = 0;
    // Reads whitespace-separated tokens; the number follows its "VmRSS:" key.
    while (in >> key)
        if (key == "VmRSS:") {
            in >> kb;
            break;
        }
    return kb / 1024;
}

// CPU percent of one core over ms of the event loop.
double cpu_over(int ms) {
    // Percent = 100 × CPU seconds / wall seconds. For example, 3 s of CPU over 15 s gives 20. It
    // can exceed 100 when several threads are busy.
    const double c0 = cpu_seconds();
    QElapsedTimer t;
    t.start();
    // qWait keeps the event loop running, so playback and recording go on during the window.
    QTest::qWait(ms);
    return 100.0 * (cpu_seconds() - c0) / (double(t.elapsed()) / 1000.0);
}

// A guide that serves only idx through index(); every other member returns empty or zero, load
// does nothing, and set_source returns its argument.
class BenchGuide final : public host::Guide {
public:
    epg::EpgIndexPtr idx;
    QString source() const override { return {}; }
    QString set_source(const QString& s) override { return s; }
    void clear() override {}
    void load(Done, Failed) override {}
    QString status_text() const override { return {}; }
    epg::EpgIndexPtr index() const override { return idx; }
    epg::CurrentNext now_next(const Channel&) const override { return {}; }
    double now_seconds() const override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    test::TempDir dir("rec-bench");
    // Two 60 s clips; if either cannot be made, the run exits with 1.
    for (const char* n : {"a", "b"})
        if (!test::make_clip(dir.path() / (std::string(n) + ".ts"), {.seconds = 60, .width = 854, .height = 480, .fps = 25}))
            return 1;
    test::StreamServer server({{"/a.ts", dir.path() / "a.ts"}, {"/b.ts", dir.path() / "b.ts"}});
    // Each 60 s clip is paced over 60,000 ms, so it is served at real time rather than as fast as
    // loopback allows.
    server.set_behaviour("/a.ts", {.pace_ms = 60000});
    server.set_behaviour("/b.ts", {.pace_ms = 60000});

    test::FakeHost host;
    for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester"}) host.declare(QLatin1String(id));
    r32::R32Manager r32(host.host(), {}, dir.path());
    r32.start();
    r32.settings().set("record_dir", (dir.path() / "out").string());
    BenchGuide guide;
    RecordingsFeature recordings(host.host(), r32, &guide);
    recordings.start();

    media::Player main(media::main_instance_options());
    host.player = &main;
    host.play(std::make_shared<const Channel>(Channel::make("Main", "G", "", server.url("/a.ts"))), host::PlayOrigin::List);
    // Exit codes 2, 3 and 4 tell which wait timed out. The 2 s wait after it keeps start-up out of
    // the CPU window.
    if (!QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000)) return 2;
    QTest::qWait(2000);
    const double cpu_main = cpu_over(15000);
    const long rss_main = rss_mib();

    QElapsedTimer press;
    press.start();
    recordings.start_recording(Channel::make("Rec", "G", "", server.url("/b.ts")), 10, QStringLiteral("bench"));
    std::error_code ec;
    // With an error_code, file_size yields (uintmax_t)-1 on failure, which is greater than 0. The
    // !ec check, evaluated after the call has set ec, keeps a missing file from counting as
    // written.
    if (!QTest::qWaitFor([&] { return fs::file_size(recordings.file(), ec) > 0 && !ec; }, 20000)) return 3;
    const qint64 first_bytes = press.elapsed();
    QTest::qWait(2000);
    const double cpu_both = cpu_over(15000);
    const long rss_both = rss_mib();
    // Recording and playback stop before the guide part, so they do not load it.
    recordings.stop_recording(RecordingsFeature::StopReason::Shutdown);
    main.stop();
    std::printf("cpu_main_only_percent %.1f\n", cpu_main);
    std::printf("cpu_main_plus_recording_percent %.1f\n", cpu_both);
    std::printf("rss_main_only_mib %ld\n", rss_main);
    std::printf("rss_main_plus_recording_mib %ld\n", rss_both);
    std::printf("rec_press_to_first_bytes_ms %lld\n", static_cast<long long>(first_bytes));

    // The table guide: 100k guide channels and list channels, 400 rows shown.
    const double now = static_cast<double>(host.clock.at.toSecsSinceEpoch());
    // Each of the 100,000 channels gets 14 half-hour programmes, h = -4 to 9, running from now −
    // 7,200 s to now + 18,000 s: 1.4M programmes in all.
    auto index = std::make_shared<epg::EpgIndex>();
    std::vector<Channel> list;
    list.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const std::string id = "ch" + std::to_string(i);
        for (int h = -4; h < 10; ++h)
            index->append_program(id, now + h * 1800.0, now + (h + 1) * 1800.0, "Programa " + std::to_string(h), "descrição");
        list.push_back(Channel::make("Canal " + std::to_string(i), "G", "", "http://127.0.0.1:9/" + id));
        // The tvg-id ties each list channel to its guide id "ch<i>".
        list.back().set_attr("tvg-id", id);
    }
    // The index is finished before the guide hands it out.
    index->finish(true);
    guide.idx = index;
    host.list = std::make_shared<const std::vector<Channel>>(std::move(list));
    Scheduler scheduler(host.host(), r32, recordings, dir.path(), &guide);
    qint64 longest = 0;
    QElapsedTimer beat;
    beat.start();
    QTimer heartbeat;
    heartbeat.setInterval(16);
    // restart() returns the ms since the previous beat, and minus 16 gives that beat's lateness.
    // The first beat is measured from beat.start(), so the 100 ms wait before the dialog is
    // counted too.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.restart() - 16);
    });
    heartbeat.start();
    QTest::qWait(100);
    QElapsedTimer shown;
    shown.start();
    // The dialog is built after the clock starts, so construction counts in time-to-shown.
    EpgGridDialog grid(nullptr, host.host(), r32, scheduler, &guide);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid)) return 4;
    const qint64 to_shown = shown.elapsed();
    QTest::qWait(300);
    // Shows how many rows the table actually holds.
    std::printf("table_guide_rows %d\n", grid.table->rowCount());
    std::printf("table_guide_to_shown_ms %lld\n", static_cast<long long>(to_shown));
    std::printf("table_guide_longest_stall_ms %lld\n", static_cast<long long>(longest));
    r32.shutdown();
    return 0;
}

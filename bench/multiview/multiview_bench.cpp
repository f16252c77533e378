// Multiview and picture-in-picture costs, on 854 × 480 25 fps clips served from loopback:
//   xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb multiview_bench   (needs ffmpeg)
// For 4 tiles and a bench-only 3 × 3 of the same cells on one instance: process CPU over 30 s
// (percent of one core), resident memory, play to first picture per tile (median, worst). Then
// PiP open to first picture, pause to the audible takeover playing, and the PiP selector on a
// 100k list: open, one keystroke, and the longest stall of the window thread seen by a 16 ms
// heartbeat.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "features/multiview/multiview_dialog.h"
#include "features/pip/pip_feature.h"
#include "features/pip/pip_selector.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/stream_server.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;

// User plus system CPU time of the whole process, in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately and then joined, which avoids any carry
    // between them.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Scans the tokens of /proc/self/status for "VmRSS:" and reads the kB value after it. If the key
// is absent the result is 0.
long rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = 0;
    while (in >> key)
        if (key == "VmRSS:") {
            in >> kb;
            break;
        }
    return kb / 1024;
}

// Returns −1 for no values. For an even count it takes the upper middle value.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Opens a multiview dialog with `count` cells. Each cell plays the same clip through its own URL
// path.
void tiles(int count, test::StreamServer& server) {
    multiview::MultiviewDialog d(nullptr, {}, {}, count);
    d.show();
    if (!QTest::qWaitForWindowExposed(&d)) return;
    // A value of −1 marks a tile with no picture yet. It stays −1, and is counted in the figures,
    // if the 30 s wait runs out.
    std::vector<double> first(static_cast<std::size_t>(count), -1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        // Records elapsed ms at the first `video_output` signal with a positive count for that
        // tile; later signals are ignored.
        QObject::connect(d.player(i), &media::Player::video_output, &d, [&, i](int n) {
            if (n > 0 && first[std::size_t(i)] < 0) first[std::size_t(i)] = double(clock.elapsed());
        });
        d.play_in(i, std::make_shared<const Channel>(
                         Channel::make("T", "B", "", server.url("/" + std::to_string(i) + ".ts"))));
    }
    (void)QTest::qWaitFor([&] { return std::none_of(first.begin(), first.end(), [](double v) { return v < 0; }); }, 30000);
    // Two seconds to settle before the 30 s CPU window starts.
    QTest::qWait(2000);
    const double cpu0 = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(30000);
    // CPU seconds over wall seconds, as a percent of one core. For example, 45 s of CPU in 30 s
    // gives 150.
    const double cpu = (cpu_seconds() - cpu0) / (double(wall.elapsed()) / 1000.0) * 100.0;
    std::printf("tiles_%d_cpu_percent %.0f\n", count, cpu);
    std::printf("tiles_%d_rss_mib %ld\n", count, rss_mib());
    std::printf("tiles_%d_first_picture_ms_median %.0f\n", count, median(first));
    std::printf("tiles_%d_first_picture_ms_worst %.0f\n", count, *std::max_element(first.begin(), first.end()));
    // Closes the dialog before the next tile count runs.
    d.reject();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Audio goes to a dummy output, so no sound device is needed.
    media::set_extra_instance_options_for_tests({"--aout=adummy"});
    const fs::path dir = fs::temp_directory_path() / "zelvo_multiview_bench";
    fs::create_directories(dir);
    const fs::path clip = dir / "clip.ts";
    // A 60 s test pattern with a 440 Hz tone. The output path is wrapped in single quotes for the
    // shell.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=854x480:rate=25 -f lavfi -i sine=frequency=440 "
                             "-t 60 -c:v mpeg4 -q:v 6 -c:a mp2 -b:a 64k -shortest '" + clip.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    std::map<std::string, fs::path> files;
    // All nine tile paths, plus the main and PiP paths, serve the same file.
    for (int i = 0; i < 9; ++i) files["/" + std::to_string(i) + ".ts"] = clip;
    files["/main.ts"] = clip;
    files["/pip.ts"] = clip;
    test::StreamServer server(files);

    tiles(4, server);
    tiles(9, server);

    // PiP and takeover on a fake host with a real main player.
    test::FakeHost host;
    host.declare(QStringLiteral("pip"));
    host.parent.setGeometry(0, 0, 1200, 760);
    host.parent.show();
    // A real player with the main instance options, so the PiP takeover works against actual
    // playback.
    media::Player main(media::main_instance_options());
    host.player = &main;
    PipFeature pip(host.host());
    pip.start();
    host.play(std::make_shared<const Channel>(Channel::make("M", "G", "", server.url("/main.ts"))), host::PlayOrigin::List);
    (void)QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000);
    QElapsedTimer clock;
    clock.start();
    pip.start_pip_channel(std::make_shared<const Channel>(Channel::make("P", "G", "", server.url("/pip.ts"))));
    bool seen = false;
    QObject::connect(pip.pip_player(), &media::Player::video_output, [&](int n) { seen = seen || n > 0; });
    (void)QTest::qWaitFor([&] { return seen; }, 20000);
    std::printf("pip_open_to_first_picture_ms %lld\n", static_cast<long long>(clock.elapsed()));
    // One second of PiP playback before the pause is timed.
    QTest::qWait(1000);
    clock.restart();
    // Pausing the main player should hand audio to the PiP; the wait ends when the audible player
    // reports Playing.
    host.set_paused(true);
    (void)QTest::qWaitFor([&] { return pip.audible_player() && pip.audible_player()->state() == media::PlayerState::Playing; },
                          20000);
    std::printf("pause_to_audible_takeover_ms %lld\n", static_cast<long long>(clock.elapsed()));
    host.set_paused(false);
    pip.stop_pip();
    host.stop();

    // The selector on 100k channels.
    auto list = std::make_shared<std::vector<Channel>>();
    list->reserve(100000);
    // 100000 channels spread over 300 groups ("Grupo 0" to "Grupo 299").
    for (int i = 0; i < 100000; ++i)
        list->push_back(Channel::make("Canal " + std::to_string(i), "Grupo " + std::to_string(i % 300), "",
                                      "http://127.0.0.1:1/" + std::to_string(i)));
    host.list = list;
    qint64 longest = 0, last = 0;
    QElapsedTimer beat;
    beat.start();
    QTimer heartbeat;
    // Ticks every 16 ms. The largest gap between ticks is the longest the window thread went
    // without running its events.
    heartbeat.setInterval(16);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beat.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    heartbeat.start();
    // A 100 ms baseline before the selector is opened.
    QTest::qWait(100);
    qint64 keystroke = -1;
    clock.restart();
    qint64 open_ms = -1;
    // Records the open time when the selector starts opening. On the next event-loop turn it
    // clicks the first group, times one keystroke in the search, and closes the dialog.
    QObject::connect(&pip, &PipFeature::selector_opening, [&] {
        open_ms = clock.elapsed();
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<pip_ui::PiPChannelSelectorDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            auto* groups = d->findChild<QListWidget*>(QStringLiteral("groupsList"));
            QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(0)).center());
            QTest::qWait(100);
            QElapsedTimer k;
            k.start();
            QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("pipSearch")), Qt::Key_7);
            keystroke = k.elapsed();
            QTest::qWait(100);
            d->reject();
        });
    });
    host.action(QStringLiteral("pip"))->trigger();
    // −1 here means the selector never signalled it was opening.
    std::printf("selector_100k_open_ms %lld\n", static_cast<long long>(open_ms));
    std::printf("selector_100k_keystroke_ms %lld\n", static_cast<long long>(keystroke));
    std::printf("selector_100k_longest_stall_ms %lld\n", static_cast<long long>(longest));
    pip.shutdown();
    // `host` was declared before `main`, so it outlives the player; clearing the pointer leaves
    // the host holding no pointer to a destroyed player.
    host.player = nullptr;
    return 0;
}

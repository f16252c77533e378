// The R32 layer on the window thread with a 100k-channel group: a zap key and a typed number from
// the key to the play request, the hide-broken filter over the group with 10k broken channels, and
// the head read of a 100 MB cached list; each with the longest stall a 16 ms heartbeat saw.
// Times are medians of the runs, stalls the worst of them. One figure per line.
//   zapping_bench [CHANNELS] [RUNS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/channel_tester.h"
#include "core/storage.h"
#include "features/features_r32/r32_manager.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

using namespace zelvo;

namespace {

// Longest gap between two beats of a 16 ms timer, minus the interval.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start() {
        worst_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    double stop_worst_stall_ms() {
        timer_.stop();
        return std::max(0.0, static_cast<double>(worst_) / 1e6 - 16.0);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1, worst_ = 0;
};

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string url(int i) { return "http://provedor.example:8080/live/usuario/senha/" + std::to_string(i) + ".ts"; }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int channels = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    storage::ensure_app_dirs();
    test::TempDir dir("r32-bench");
    test::FakeHost host;
    for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester", "mute"})
        host.declare(QLatin1String(id));
    std::vector<Channel> records;
    records.reserve(static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i)
        records.push_back(Channel::make("Canal " + std::to_string(i + 1), "Grupo grande", "", url(i),
                                        {{"tvg-id", "c" + std::to_string(i)}}));
    host.list = std::make_shared<const std::vector<Channel>>(std::move(records));
    for (int i = 0; i < channels; ++i) host.current_rows.push_back(static_cast<std::size_t>(i));
    r32::R32Manager r32(host.host(), {}, dir.path());
    r32.start();
    host.parent.show();
    host.parent.activateWindow();
    if (!QTest::qWaitForWindowActive(&host.parent)) {
        std::fputs("janela nao ficou ativa\n", stderr);
        return 1;
    }
    // The zap looks for the playing channel: put it near the end, the worst place.
    host.play(std::make_shared<const Channel>((*host.list)[static_cast<std::size_t>(channels - 2)]), host::PlayOrigin::List);
    Heartbeat beat;

    std::vector<double> zap_ms, zap_stall;
    for (int r = 0; r < runs; ++r) {
        const auto before = host.played.size();
        r32.save();  // the pending write is measured on its own below
        beat.start();
        settle(40);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&host.parent, r % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
        zap_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        settle(40);
        zap_stall.push_back(beat.stop_worst_stall_ms());
        if (host.played.size() != before + 1) return 1;
    }
    std::printf("zap_key_to_play_ms %.3f\nzap_stall_ms %.1f\n", median(zap_ms), worst(zap_stall));
    // The last channel is written (coalesced, 400 ms after a change) on the window thread.
    std::vector<double> save_ms;
    for (int r = 0; r < runs; ++r) {
        r32.settings().set("catchup_tz_offset_hours", r);
        QElapsedTimer t;
        t.start();
        if (!r32.save()) return 1;
        save_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("settings_save_ms %.2f\nsettings_save_worst_ms %.2f\n", median(save_ms), worst(save_ms));

    std::vector<double> number_ms, number_stall;
    for (int r = 0; r < runs; ++r) {
        const auto before = host.played.size();
        r32.save();  // the pending write is measured on its own below
        beat.start();
        settle(40);
        for (Qt::Key k : {Qt::Key_9, Qt::Key_9, Qt::Key_9, Qt::Key_9}) QTest::keyClick(&host.parent, k);
        QTest::keyClick(&host.parent, static_cast<Qt::Key>(Qt::Key_0 + r % 10));
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&host.parent, Qt::Key_Return);
        number_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        settle(40);
        number_stall.push_back(beat.stop_worst_stall_ms());
        if (host.played.size() != before + 1) return 1;
    }
    std::printf("typed_number_enter_to_play_ms %.3f\ntyped_number_stall_ms %.1f\n", median(number_ms), worst(number_stall));

    // 10k broken channels, spread over the group; the window asks every record when it filters.
    for (int i = 0; i < channels; i += 10) r32.health().set(url(i), false);
    r32.set_hide_broken(true);
    std::vector<double> filter_ms, filter_stall;
    std::size_t kept = 0;
    for (int r = 0; r < runs; ++r) {
        beat.start();
        settle(40);
        QElapsedTimer t;
        t.start();
        kept = 0;
        for (const Channel& c : *host.list)
            if (host.keeps(c)) ++kept;
        filter_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        settle(40);
        filter_stall.push_back(beat.stop_worst_stall_ms());
    }
    std::printf("hide_broken_filter_ms %.2f\nhide_broken_stall_ms %.1f\nhide_broken_kept %zu\n", median(filter_ms),
                worst(filter_stall), kept);

    // A 100 MB cached list: only its head is read.
    const std::string id = "0123456789abcdef0123456789abcd32";
    {
        std::ofstream out(storage::playlist_cache_path(id), std::ios::binary);
        out << "#EXTM3U url-tvg=\"http://provedor.example/xmltv.php\"\n";
        const std::string entry = "#EXTINF:-1 tvg-id=\"c\" group-title=\"Grupo\",Canal de teste\n" + url(1) + "\n";
        for (std::size_t written = 0; written < 100u * 1024 * 1024; written += entry.size()) out << entry;
    }
    std::vector<double> head_ms, head_stall;
    for (int r = 0; r < runs; ++r) {
        beat.start();
        settle(40);
        QElapsedTimer t;
        t.start();
        const std::string head = r32._cached_head(QString::fromStdString(id));
        head_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        settle(40);
        head_stall.push_back(beat.stop_worst_stall_ms());
        if (head.empty()) return 1;
    }
    std::printf("cached_head_100mb_ms %.3f\ncached_head_stall_ms %.1f\n", median(head_ms), worst(head_stall));
    std::remove(storage::playlist_cache_path(id).c_str());
    r32.shutdown();
    return 0;
}

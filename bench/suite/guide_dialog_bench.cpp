// The guide on the window thread: opening the EPG dialog over a large list, one search keystroke,
// scrolling to the end, and the start-up cache read, each with the longest stall a 16 ms
// heartbeat on the window thread saw (with the floor: the same heartbeat with nothing to do, and
// a first dialog over an empty list). One figure per line.
//   guide_dialog_bench LIST.m3u GUIDE.xml AT_EPOCH_SECONDS
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_store.h"
#include "core/m3u_parser.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/complete_suite/guide_service.h"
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

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("uso: guide_dialog_bench LISTA.m3u GUIA.xml INSTANTE\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    test::TempDir dir("guide-bench");
    test::FakeHost host;
    host.clock.at = QDateTime::fromSecsSinceEpoch(std::atoll(argv[3]));
    host.list = parse_m3u(read_all(argv[1]));
    std::printf("list_entries %zu\n", host.list->size());

    // The cache the start-up reads, made once from the guide.
    {
        epg::EpgStore writer(dir.path());
        writer.set_source(argv[2]);
        writer.apply(writer.load_job()());
        std::error_code ec;
        std::printf("cache_MB %.1f\n", static_cast<double>(std::filesystem::file_size(dir / epg::EPG_CACHE_FILE, ec)) / 1e6);
    }
    Heartbeat beat;
    // The floor: the longest stall with nothing to do (a busy machine delays the beat by itself).
    beat.start();
    settle(1000);
    std::printf("idle_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    suite::GuideService guide(dir.path(), host, host.clock);
    bool ready = false;
    QObject::connect(&guide, &suite::GuideService::start_cache_ready, [&] { ready = true; });
    QElapsedTimer t;
    beat.start();
    settle(50);
    t.start();
    guide.start(1 << 30);
    while (!ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("startup_cache_read_ms %lld\n", static_cast<long long>(t.elapsed()));
    std::printf("startup_cache_read_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    std::printf("guide_programs %zu\n", guide.index()->program_count());

    // The same dialog over an empty list first: what any first dialog costs (fonts, style, the
    // window's surface) is paid there, as the main window has paid it in the program.
    {
        test::FakeHost empty;
        beat.start();
        settle(50);
        t.start();
        suite::EPGDialog dialog(guide, empty, empty.translator, {});
        dialog.resize(1080, 740);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) std::fputs("dialog not exposed\n", stderr);
        const qint64 open_ms = t.elapsed();
        settle(100);
        std::printf("empty_dialog_open_ms %lld\n", static_cast<long long>(open_ms));
        std::printf("empty_dialog_open_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    }

    beat.start();
    settle(50);
    t.start();
    suite::EPGDialog dialog(guide, host, host.translator, {});
    const qint64 construct_ms = t.elapsed();
    dialog.resize(1080, 740);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) std::fputs("dialog not exposed\n", stderr);
    const qint64 open_ms = t.elapsed();
    bool all_rows = dialog.model->rowCount() == static_cast<int>(host.list->size());
    if (!all_rows) {
        QObject::connect(&dialog, &suite::EPGDialog::filled, [&] { all_rows = true; });
        while (!all_rows) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 rows_ms = t.elapsed();
    settle(100);
    std::printf("dialog_construct_ms %lld\n", static_cast<long long>(construct_ms));
    std::printf("dialog_open_ms %lld\n", static_cast<long long>(open_ms));
    std::printf("dialog_all_rows_ms %lld\n", static_cast<long long>(rows_ms));
    std::printf("dialog_open_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    std::printf("dialog_rows %d\n", dialog.model->rowCount());

    beat.start();
    settle(50);
    t.start();
    bool filled = false;
    QObject::connect(&dialog, &suite::EPGDialog::filled, [&] { filled = true; });
    dialog.search_input->setText(QStringLiteral("c"));  // one keystroke: the widest search
    while (!filled) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 search_ms = t.elapsed();
    settle(100);
    std::printf("search_keystroke_ms %lld\n", static_cast<long long>(search_ms));
    std::printf("search_keystroke_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    std::printf("search_rows %d\n", dialog.model->rowCount());

    dialog.search_input->clear();
    settle(50);
    beat.start();
    settle(50);
    t.start();
    dialog.list->scrollToBottom();
    dialog.list->viewport()->repaint();
    const qint64 scroll_ms = t.elapsed();
    settle(100);
    std::printf("scroll_to_end_ms %lld\n", static_cast<long long>(scroll_ms));
    std::printf("scroll_to_end_stall_ms %.1f\n", beat.stop_worst_stall_ms());
    guide.shutdown();
    return 0;
}

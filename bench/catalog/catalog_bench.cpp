// Figures of the film and series catalogue on a generated provider list (gen_m3u.py --vod):
//   catalog_bench LIST.m3u [RUNS]   (QT_QPA_PLATFORM=offscreen)
// preparation of films and series off the window thread (median), the memory the prepared
// catalogue holds, the longest window-thread stall (16 ms heartbeat) while the catalogue opens,
// a search keystroke until the grid is repainted, and a page of 60 posters from loopback.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/catalog/catalog.h"
#include "core/logos.h"
#include "core/m3u_parser.h"
#include "core/storage.h"
#include "features/catalog/catalog_feature.h"
#include "features/catalog/media_catalog_dialog.h"
#include "features/catalog/poster_loader.h"
#include "support/fake_host.h"
#include "support/http_server.h"

namespace {

using namespace zelvo;

// For an even count this takes the upper of the two middle values. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads the VmRSS line of Linux's /proc/self/status, whose value is in kB. ignore skips the rest
// of each other line, and 0 means the line was not found.
long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// An estimate built from capacities: the item array, each item's three strings and its episode
// array, and the category strings. Any heap storage held inside an Episode is not counted.
std::size_t catalog_bytes(const catalog::Catalog& cat) {
    std::size_t n = cat.items.capacity() * sizeof(catalog::Item);
    for (const auto& item : cat.items) {
        n += item.display_title.capacity() + item.title_lower.capacity() + item.category_lower.capacity();
        n += item.episodes.capacity() * sizeof(catalog::Episode);
    }
    for (const auto& c : cat.categories) n += sizeof(std::string) + c.capacity();
    return n;
}

// Longest gap between 16 ms heartbeats while fn's condition is awaited.
struct Stall {
    QTimer beat;
    QElapsedTimer clock;
    double max_gap = 0;
    // Each heartbeat records the time since the previous one. A gap much above 16 ms means the
    // window thread was busy, and beats only fire while an event loop runs, as inside qWaitFor.
    Stall() {
        beat.setInterval(16);
        QObject::connect(&beat, &QTimer::timeout, [this] {
            max_gap = std::max(max_gap, static_cast<double>(clock.nsecsElapsed()) / 1e6);
            clock.restart();
        });
        clock.start();
        beat.start();
    }
};

std::string png() {
    QImage img(300, 450, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: catalog_bench LIST.m3u [RUNS]\n");
        return 2;
    }
    const auto data = std::filesystem::temp_directory_path() / ("catalog_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    // Set before QApplication and ensure_app_dirs, so the data folder is made under the temporary
    // folder.
    setenv("LOCALAPPDATA", data.c_str(), 1);
    QApplication app(argc, argv);
    storage::ensure_app_dirs();
    // Defaults to 5 runs per mode.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    std::ifstream in(argv[1], std::ios::binary);
    // Reads the whole list into memory before parsing.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto list = parse_m3u(text);
    std::printf("entries %zu\n", list->size());

    // Preparation on a thread of its own, as on the pool.
    for (auto mode : {catalog::Mode::Movies, catalog::Mode::Series}) {
        std::vector<double> times;
        std::size_t items = 0, bytes = 0;
        long rss_delta = 0;
        for (int r = 0; r < runs; ++r) {
            // Sampled before the thread starts. The growth is read inside the thread while the
            // prepared catalogue is still alive, and the largest growth over all runs is kept.
            const long before = rss_kb();
            // std::launch::async forces a new thread, and get blocks the main thread until the
            // preparation returns.
            auto done = std::async(std::launch::async, [&] {
                QElapsedTimer t;
                t.start();
                auto cat = catalog::prepare(list, mode);
                const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
                items = cat.items.size();
                bytes = catalog_bytes(cat);
                rss_delta = std::max(rss_delta, rss_kb() - before);
                return ms;
            });
            times.push_back(done.get());
        }
        const char* name = mode == catalog::Mode::Movies ? "movies" : "series";
        std::printf("prepare_%s_ms_median %.1f (items %zu)\n", name, median(times), items);
        std::printf("prepare_%s_catalogue_MB %.1f (rss growth while prepared %.1f MB)\n", name,
                    static_cast<double>(bytes) / (1024.0 * 1024.0), static_cast<double>(rss_delta) / 1024.0);
    }

    // Opening through the feature, as the button does, with a heartbeat on the window thread.
    test::FakeHost host;
    // The fake host declares the two action ids the feature hooks and carries the parsed list.
    host.declare(QStringLiteral("movies"));
    host.declare(QStringLiteral("series"));
    host.list = list;
    CatalogFeature feature(host.host());
    feature.start();
    for (const char* id : {"movies", "series"}) {
        double open_ms = 0, stall_ms = 0, key_ms = 0;
        QElapsedTimer wall;
        // A new Stall for each id, so each opening is measured on its own.
        Stall stall;
        wall.start();
        QTimer probe;
        probe.setInterval(1);
        // Checks every 1 ms for a visible catalogue window. The first time it appears, it records
        // the open time and the largest stall so far. 50 ms later it types one key, repaints at
        // once to time it, and closes the window.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* w = feature.window();
            // open_ms > 0 makes only the first sighting count; later probe ticks do nothing.
            if (!w || !w->isVisible() || open_ms > 0) return;
            open_ms = static_cast<double>(wall.nsecsElapsed()) / 1e6;
            stall_ms = stall.max_gap;
            QTimer::singleShot(50, w, [&, w] {
                auto* search = w->findChild<QLineEdit*>(QStringLiteral("catalog_search"));
                QElapsedTimer k;
                k.start();
                QTest::keyClick(search, Qt::Key_A);
                w->repaint();
                key_ms = static_cast<double>(k.nsecsElapsed()) / 1e6;
                w->reject();
            });
        });
        probe.start();
        // Opens the catalogue through the host's action, as the button does.
        host.action(QString::fromLatin1(id))->trigger();
        // Waits up to 120 s for the keystroke time. On timeout the figures still print, with zeros
        // where nothing was measured.
        if (!QTest::qWaitFor([&] { return key_ms > 0; }, 120000)) std::fprintf(stderr, "%s: did not open\n", id);
        std::printf("open_%s_ms %.1f max_window_stall_ms %.1f search_keystroke_repaint_ms %.1f\n", id, open_ms, stall_ms,
                    key_ms);
    }
    feature.shutdown();

    // A page of 60 posters from a loopback server.
    const std::string body = png();
    // Every request gets the same 300×450 PNG, so the time reflects fetching and showing rather
    // than image size.
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, body, {{"Content-Type", "image/png"}}));
    });
    std::vector<Channel> films;
    for (int i = 0; i < 60; ++i)
        films.push_back(Channel::make("Filme " + std::to_string(i), "Filmes", server.url("/p/" + std::to_string(i) + ".png"),
                                      "http://h/movie/" + std::to_string(i) + ".mp4"));
    // Sixty films whose poster URLs point at the loopback server.
    auto cat = std::make_shared<const catalog::Catalog>(
        catalog::prepare(std::make_shared<const std::vector<Channel>>(std::move(films)), catalog::Mode::Movies));
    test::FakeTranslator translator;
    {
        Stall stall;
        QElapsedTimer wall;
        wall.start();
        MediaCatalogDialog dialog(cat, translator, {}, QThreadPool::globalInstance());
        dialog.show();
        // Waits up to 60 s until every card in the dialog has its image.
        const bool all = QTest::qWaitFor(
            [&] {
                const auto cards = dialog.cards();
                return std::all_of(cards.begin(), cards.end(), [](auto* c) { return c->has_image(); });
            },
            60000);
        std::printf("posters_60_loopback_ms %.1f max_window_stall_ms %.1f%s\n", static_cast<double>(wall.nsecsElapsed()) / 1e6,
                    stall.max_gap, all ? "" : " (not all shown)");
    }
    // Lets the pool's poster tasks finish before the data folder is removed.
    QThreadPool::globalInstance()->waitForDone();
    std::filesystem::remove_all(data);
    return 0;
}

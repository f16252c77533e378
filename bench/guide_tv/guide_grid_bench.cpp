// The guide grid at its limits: 3000 guide channels × 7 days of programmes matched against a list of
// 200 000 entries. Prints one figure per line: opening (matching on the pool, then cached), the
// populate time of the log line, a search keystroke to repaint, the memory the open guide holds,
// and the paint time of every frame while moving through every row and the whole span by keys and
// by the wheel (median and worst).
//   guide_grid_bench [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/epg/epg_cache.h"
#include "features/complete_suite/guide_service.h"
#include "features/guide_tv/guide_dialog.h"
#include "features/guide_tv/guide_tv_feature.h"
#include "features/guide_tv/guide_view.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

using namespace zelvo;

namespace {

// Fixed epoch second used both as the host's clock and as the index load time, so every run sees
// the same "now".
constexpr qint64 kNow = 1'800'000'000;
constexpr int kChannels = 3000;
constexpr int kEntries = 200000;

// The second field of statm is resident pages; multiplying by 4 counts them as 4 KiB pages. A
// missing file leaves both fields at 0.
long rss_kb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

struct Stats {
    double median = 0;
    double worst = 0;
};
// Works on a copy so callers keep their order. For an even count the median is the upper middle
// value: 4 values give index 2. An empty input gives zeros.
Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

void print(const char* what, const Stats& s, std::size_t frames) {
    std::printf("%s: %zu quadros, mediana %.2f ms, pior %.2f ms\n", what, frames, s.median, s.worst);
}

// The guide: programmes of 30 to 120 minutes from yesterday to six days ahead.
std::unique_ptr<epg::EpgIndex> make_index() {
    auto index = std::make_unique<epg::EpgIndex>();
    std::uint32_t seed = 12345;
    // 32-bit linear congruential generator with a fixed seed, so the guide is the same on every
    // run. Callers shift away the low bits.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
    const double from = kNow - 86400;
    const double to = kNow + 6 * 86400;
    for (int c = 0; c < kChannels; ++c) {
        const std::string id = "canal" + std::to_string(c);
        // Programmes are laid back to back per channel, so there are no gaps. The last one can end
        // after `to`.
        for (double t = from; t < to;) {
            const double len = 1800.0 * (1 + (rnd() >> 16) % 4);
            index->append_program(id, t, t + len, "Programa " + std::to_string((rnd() >> 8) % 5000) + " de " + id,
                                  "Descrição do programa com algumas palavras a mais.");
            t += len;
        }
    }
    index->finish(true);
    index->loaded_at = kNow;
    return index;
}

std::shared_ptr<const std::vector<Channel>> make_list() {
    auto list = std::make_shared<std::vector<Channel>>();
    list->reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // Only every 60th entry is a live channel, and only while `i / 60 < 3000`. That gives
        // entries 0, 60, …, 179940; everything from 180000 to 199999 is a movie.
        if (i % 60 == 0 && i / 60 < kChannels) {
            const int c = i / 60;
            // The `% 7` test comes first, so channel 35 gets " [SD]", not " FHD".
            const char* quality = c % 7 == 0 ? " [SD]" : c % 5 == 0 ? " FHD" : " HD";
            // The tvg-id matches the guide ids built in `make_index`, so each of the 3000 live
            // entries has a guide channel.
            list->push_back(Channel::make("Canal " + std::to_string(c) + quality, "Grupo " + std::to_string(c % 40), "",
                                          "http://bench/live/u/p/" + std::to_string(i) + ".ts",
                                          {{"tvg-id", "canal" + std::to_string(c)}}));
        } else {
            list->push_back(Channel::make("Filme " + std::to_string(i), "Filmes | Ação", "",
                                          "http://bench/movie/u/p/" + std::to_string(i) + ".mp4",
                                          {{"tvg-type", "movie"}}));
        }
    }
    return list;
}

// Prints the caller's line and returns 1, for use as `return fail(__LINE__)` from `main`.
int fail(int line) {
    std::fprintf(stderr, "condicao nao atingida (linha %d)\n", line);
    return 1;
}

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Defaults to 3 rounds, and any value below 1 is raised to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::TempDir dir("guide-grid-bench");
    test::FakeHost host;
    host.clock.at = QDateTime::fromSecsSinceEpoch(kNow);
    host.declare(QStringLiteral("guide"));
    {
        const auto index = make_index();
        std::printf("guia: %zu programas em %d canais\n", index->program_count(), kChannels);
        std::filesystem::create_directories(dir / "complete_suite");
        epg::write_epg_cache(dir / "complete_suite" / epg::EPG_CACHE_FILE, *index);
    }
    host.list = make_list();
    suite::GuideService service(dir / "complete_suite", host, host.clock);
    service.start(std::numeric_limits<int>::max() / 2);
    // Waits up to 120 s for the cached guide to be read and non-empty before any window is opened.
    if (!QTest::qWaitFor([&] { return service.cache_read() && !service.index()->empty(); }, 120000)) {
        std::fputs("guia nao carregou\n", stderr);
        return 1;
    }
    GuideTvFeature feature(host.host(), service);
    feature.start();

    std::vector<double> first_open, cached_open, populate, keystroke, memory;
    Stats down{}, right{}, shift_wheel{}, wheel{};
    std::size_t n_down = 0, n_right = 0, n_shift = 0, n_wheel = 0;
    // Each round opens the guide twice. Pass 0 times an open that must match again, then closes.
    // Pass 1 times the cached open and runs every other measurement. The navigation figures are
    // overwritten each round, so the printed ones come from the last round.
    for (int round = 0; round < rounds; ++round) {
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0) host.list = std::make_shared<const std::vector<Channel>>(*host.list);  // a new list: match again
            // RSS before the open; the growth is the window's memory.
            const long before = rss_kb();
            QElapsedTimer t;
            t.start();
            host.action(QStringLiteral("guide"))->trigger();
            if (!QTest::qWaitFor([&] { return feature.window() && feature.window()->isVisible(); }, 120000)) return fail(__LINE__);
            auto* d = feature.window();
            d->resize(1500, 920);
            auto* v = d->view();
            // The open counts as done once the view has scrolled so its visible span starts half
            // an hour before `kNow`, within one second.
            if (!QTest::qWaitFor([&] { return std::abs(v->visible_span().first - (kNow - 1800)) < 1; }, 10000)) return fail(__LINE__);
            // A synchronous repaint, so the open time includes the first frame.
            v->viewport()->repaint();
            (pass == 0 ? first_open : cached_open).push_back(ms(t));
            // KiB difference converted to MiB.
            memory.push_back(static_cast<double>(rss_kb() - before) / 1024.0);
            if (pass == 0) {
                d->close();
                if (!QTest::qWaitFor([&] { return feature.window() == nullptr; }, 5000)) return fail(__LINE__);
                continue;
            }
            QElapsedTimer p;
            p.start();
            d->populate();
            populate.push_back(ms(p));

            // A keystroke in the search: the 250 ms pause, then the refill and the repaint.
            auto* search = d->findChild<QLineEdit*>(QStringLiteral("guide_search"));
            const std::size_t all_rows = v->rows().size();
            // A first filter narrows the rows. The timed keystroke then turns the text into "Canal
            // 12", so its refill starts from a filtered set.
            search->setText(QStringLiteral("Canal 1"));
            if (!QTest::qWaitFor([&] { return v->rows().size() != all_rows; }, 10000)) return fail(__LINE__);
            const std::size_t rows_before = v->rows().size();
            QElapsedTimer k;
            k.start();
            QTest::keyClick(search, Qt::Key_2);
            if (!QTest::qWaitFor([&] { return v->rows().size() != rows_before; }, 10000)) return fail(__LINE__);
            v->viewport()->repaint();
            keystroke.push_back(ms(k) - 250.0);
            search->clear();
            // Restores the full row set so the navigation below walks every row.
            if (!QTest::qWaitFor([&] { return v->rows().size() == all_rows; }, 10000)) return fail(__LINE__);

            std::vector<double> frames;
            // Each step repaints synchronously and records the view's own paint time, not the time
            // of the key handling.
            auto frame = [&] {
                v->viewport()->repaint();
                frames.push_back(v->last_paint_ms());
            };
            // Every row by the Down key.
            v->setFocus();
            // Starts from the first row so that each Down press moves one row, giving one frame
            // fewer than the row count.
            v->select(0, v->rows()[0].pick(kNow), true);
            frames.clear();
            for (std::size_t r = 1; r < v->rows().size(); ++r) {
                QTest::keyClick(v, Qt::Key_Down);
                frame();
            }
            down = stats(frames);
            n_down = frames.size();
            // The whole span of one row by the Right key.
            v->select(0, 0, true);
            frames.clear();
            // One frame per programme of the first row after the first, which covers the whole
            // span.
            for (std::size_t i = 1; i < v->rows()[0].progs->size(); ++i) {
                QTest::keyClick(v, Qt::Key_Right);
                frame();
            }
            right = stats(frames);
            n_right = frames.size();
            // The whole span by Shift + wheel, then every row by the wheel.
            auto wheel_once = [&](Qt::KeyboardModifiers mods) {
                // A notch of −120 at the middle of the viewport. With Shift it scrolls
                // horizontally; without it, vertically.
                const QPointF pos(v->viewport()->width() / 2.0, 300);
                QWheelEvent e(pos, v->viewport()->mapToGlobal(pos), {}, QPoint(0, -120), Qt::NoButton, mods,
                              Qt::NoScrollPhase, false);
                QApplication::sendEvent(v->viewport(), &e);
                frame();
            };
            v->horizontalScrollBar()->setValue(0);
            frames.clear();
            while (v->horizontalScrollBar()->value() < v->horizontalScrollBar()->maximum()) wheel_once(Qt::ShiftModifier);
            shift_wheel = stats(frames);
            n_shift = frames.size();
            v->verticalScrollBar()->setValue(0);
            frames.clear();
            while (v->verticalScrollBar()->value() < v->verticalScrollBar()->maximum()) wheel_once(Qt::NoModifier);
            wheel = stats(frames);
            n_wheel = frames.size();
            d->close();
            if (!QTest::qWaitFor([&] { return feature.window() == nullptr; }, 5000)) return fail(__LINE__);
        }
    }
    std::printf("abertura com casamento no pool (lista de %d entradas): mediana %.1f ms\n", kEntries, stats(first_open).median);
    std::printf("abertura com o casamento em cache: mediana %.1f ms\n", stats(cached_open).median);
    std::printf("populate (linha do log, 3000 linhas): mediana %.1f ms\n", stats(populate).median);
    std::printf("tecla na busca ate o repintar (sem a pausa de 250 ms): mediana %.1f ms\n", stats(keystroke).median);
    // Later openings reuse what the first one freed: its growth is the figure.
    std::printf("memoria da janela aberta (RSS, primeira abertura): %.1f MB\n", memory.front());
    print("Seta para baixo em todas as linhas", down, n_down);
    print("Seta para a direita no periodo inteiro", right, n_right);
    print("Shift + roda no periodo inteiro", shift_wheel, n_shift);
    print("roda em todas as linhas", wheel, n_wheel);
    // The feature is shut down before the service it was built on.
    feature.shutdown();
    service.shutdown();
    return 0;
}

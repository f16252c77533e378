// The catalogue as the user meets it: the openers' messages, the poster window with pages,
// filters and episodes, playing through the host, and posters from a loopback server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/logos.h"
#include "features/catalog/catalog_feature.h"
#include "features/catalog/media_catalog_dialog.h"
#include "features/catalog/poster_loader.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/modal_watch.h"
#include "support/queued_events.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// The default URL sits under /movie/ so classify files it as a film, and it is built from the name
// so every film has its own URL.
Channel film(const std::string& name, const std::string& group = "Filmes", const std::string& logo = "",
             const std::string& url = "") {
    return Channel::make(name, group, logo, url.empty() ? "http://127.0.0.1:9/movie/" + name + ".mp4" : url);
}

// The /series/ path makes classify file the record under Series whatever its name.
Channel episode(const std::string& name, const std::string& group = "Séries") {
    return Channel::make(name, group, "", "http://127.0.0.1:9/series/" + name + ".mkv");
}

ChannelList list_of(std::vector<Channel> records) {
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

// Encodes a solid-colour image as PNG in memory; the test server serves it, or it is written to
// disk as a valid poster.
std::string png_bytes(QColor colour, int w = 60, int h = 90) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out.toStdString();
}

// Runs step once on each modal window that opens, from the event loop.
class WhenModal : public QObject {
public:
    // Polls the active modal widget every 10 ms. The step runs from the timer, inside whatever
    // modal loop is running, so it can drive the window that loop belongs to.
    explicit WhenModal(std::function<void(QWidget*)> step) : step_(std::move(step)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            for (const auto& s : seen_)
                if (s == modal) return;
            // QPointer entries turn null when their widget is destroyed, so a new window created
            // at a freed address is not mistaken for one already handled.
            seen_.emplace_back(modal);
            step_(modal);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> step_;
    QTimer timer_;
    std::vector<QPointer<QWidget>> seen_;
};

// What the host was asked to play, with the origin.
struct Started {
    // context is the receiver of the connection, so the slot stops being called once this struct
    // is destroyed.
    explicit Started(host::HostEvents& events) {
        QObject::connect(&events, &host::HostEvents::channel_started, &context,
                         [this](std::shared_ptr<const Channel> c, host::PlayOrigin o) { plays.emplace_back(std::move(c), o); });
    }
    QObject context;
    std::vector<std::pair<std::shared_ptr<const Channel>, host::PlayOrigin>> plays;
};

class CatalogWindow : public ::testing::Test {
protected:
    // Starts the feature against the fake host after declaring the movies and series ids that
    // trigger fires. TearDown shuts it down and drains the global pool, so no background
    // preparation outlives the fixture.
    void SetUp() override {
        host.declare(QStringLiteral("movies"));
        host.declare(QStringLiteral("series"));
        feature = std::make_unique<CatalogFeature>(host.host());
        feature->start();
    }
    void TearDown() override {
        feature->shutdown();
        QThreadPool::globalInstance()->waitForDone();
    }
    // Fires the host action with this id, as a menu or button click would.
    void trigger(const char* id) { host.action(QString::fromLatin1(id))->trigger(); }

    test::FakeHost host;
    std::unique_ptr<CatalogFeature> feature;
};

// With no list, the box appears during trigger itself. Once a list is loaded, the box arrives only
// after background preparation, hence the waits. Switching the translator to "en" changes the
// text, and nothing is played.
TEST_F(CatalogWindow, ButtonsExplainWhyNothingOpens) {
    test::ModalWatch modals;
    trigger("movies");
    ASSERT_EQ(modals.boxes.size(), 1u) << "no list: the box comes at once";
    EXPECT_EQ(modals.boxes[0].title, QStringLiteral("ZELVO Stream Player"));
    EXPECT_EQ(modals.boxes[0].text, QStringLiteral("Carregue uma lista primeiro para visualizar Filmes e Séries."));

    host.list = list_of({Channel::make("Canal 1", "Esportes", "", "http://h/1.ts"), film("Matrix")});
    trigger("series");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.boxes.size() == 2; }, 10000));
    EXPECT_TRUE(modals.boxes[1].text.startsWith(QStringLiteral("Nenhum conteúdo de séries foi identificado nesta lista.\n\n"
                                                               "A lista está carregada, mas os grupos/URLs")));
    host.translator.lang = QStringLiteral("en");
    host.list = list_of({Channel::make("Canal 1", "Esportes", "", "http://h/1.ts")});
    trigger("movies");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.boxes.size() == 3; }, 10000));
    EXPECT_TRUE(modals.boxes[2].text.startsWith(QStringLiteral("No movies content was identified in this playlist.")));
    EXPECT_TRUE(host.played.empty());
}

// A 20000-film list keeps preparation running while the test triggers a second time and delivers a
// new list. The second trigger adds nothing, list_delivered clears busy and the cursor, and the
// late result then opens neither a catalogue nor a box.
TEST_F(CatalogWindow, SecondClickWaitsAndANewListDropsTheResult) {
    std::vector<Channel> many;
    for (int i = 0; i < 20000; ++i) many.push_back(film("F" + std::to_string(i)));
    host.list = list_of(std::move(many));
    test::ModalWatch modals;
    trigger("movies");
    ASSERT_TRUE(feature->busy());
    // Reads the override cursor only when one is set, so the check cannot dereference null.
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::BusyCursor);
    trigger("movies");  // nothing more
    emit host.events.list_delivered(QString());
    EXPECT_FALSE(feature->busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Waits for the worker to finish, then runs the events it queued so its late result is
    // actually delivered.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(test::queued_events_ran()) << "the preparation's result was delivered";
    EXPECT_TRUE(modals.dialogs.isEmpty()) << "the stale catalogue was dropped";
    EXPECT_TRUE(modals.boxes.empty());
}

// 61 films fill two pages of 60. The HBO record is live and is left out, so the count reads 61.
// The checks run inside the dialog's modal loop through WhenModal.
TEST_F(CatalogWindow, FilmPagesFiltersAndPlay) {
    std::vector<Channel> films;
    for (int i = 0; i < 60; ++i) films.push_back(film("Filme " + std::to_string(100 + i), "Ação"));
    films.push_back(film("Zorro", "Lançamentos 2024"));
    films.push_back(Channel::make("Canal", "CANAIS | HBO", "", "http://h/hbo.mp4"));
    host.list = list_of(std::move(films));
    Started started(host.events);

    bool checked = false;
    WhenModal inside([&](QWidget* modal) {
        auto* dialog = qobject_cast<MediaCatalogDialog*>(modal);
        if (!dialog) return;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Catálogo de Filmes"));
        auto* pager = dialog->findChild<QLabel*>(QStringLiteral("catalog_page_label"));
        auto* prev = dialog->findChild<QPushButton*>(QStringLiteral("catalog_prev_page"));
        auto* next = dialog->findChild<QPushButton*>(QStringLiteral("catalog_next_page"));
        auto* categories = dialog->findChild<QListWidget*>(QStringLiteral("catalog_category_list"));
        EXPECT_EQ(pager->text(), QStringLiteral("1 / 2   •   61"));
        EXPECT_EQ(dialog->cards().size(), 60u);
        EXPECT_FALSE(prev->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(pager->text(), QStringLiteral("2 / 2   •   61"));
        EXPECT_EQ(dialog->cards().size(), 1u);
        EXPECT_TRUE(prev->isEnabled());
        EXPECT_FALSE(next->isEnabled());
        // Categories: "Todos", then the release group before "Ação".
        ASSERT_EQ(categories->count(), 3);
        EXPECT_EQ(categories->item(1)->text(), QStringLiteral("Lançamentos 2024"));
        // Row 1 is "Lançamentos 2024", which holds only Zorro: one page, and the hero shows the
        // first match.
        categories->setCurrentRow(1);
        EXPECT_EQ(pager->text(), QStringLiteral("1 / 1   •   1"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("catalog_hero_title"))->text(), QStringLiteral("Zorro"));
        categories->setCurrentRow(0);
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("catalog_search"));
        // Matching ignores case, so "FILME 15" finds "Filme 150" through "Filme 159", ten films.
        QTest::keyClicks(search, QStringLiteral("FILME 15"));
        EXPECT_EQ(pager->text(), QStringLiteral("1 / 1   •   10"));
        // With "FILME 15x" nothing matches, so the hero shows the empty-result text and the watch
        // button is disabled.
        QTest::keyClicks(search, QStringLiteral("x"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("catalog_hero_title"))->text(),
                  QStringLiteral("Nenhum filme encontrado"));
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("catalog_watch"))->isEnabled());
        search->clear();
        // The narrowest window shows three columns.
        dialog->resize(dialog->minimumSize());
        // The column count is read in a later timer callback, after the event loop has handled the
        // resize.
        QTimer::singleShot(300, dialog, [dialog, &checked] {
            EXPECT_EQ(dialog->columns(), 3) << dialog->width() << " "
                                            << dialog->findChild<QScrollArea*>(QStringLiteral("catalog_grid"))->viewport()->width();
            checked = true;
            QTest::mouseClick(dialog->cards().front(), Qt::LeftButton);  // a film: close and play
        });
    });
    trigger("movies");
    // The play arrives only after the dialog closes, so the wait covers the whole modal sequence.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.plays.size() == 1; }, 15000));
    EXPECT_TRUE(checked);
    EXPECT_EQ(feature->window(), nullptr) << "the catalogue closed";
    const auto played = started.plays[0].first;
    EXPECT_EQ(started.plays[0].second, host::PlayOrigin::Catalog);
    EXPECT_EQ(played->name(), "Filme 100");
    ASSERT_TRUE(played->extra_value("kind"));
    // The played channel is marked with the extra value kind = "movie".
    EXPECT_EQ(*played->extra_value("kind"), "movie");
}

// The three Show episodes become one card, placed after "Outra". The first episode window is
// closed with its button while the catalogue stays open, and a poster click reopens it. The second
// time, a double click on row 2 plays S01E10 together with the queue of all three episodes.
TEST_F(CatalogWindow, SeriesEpisodesWindowAndPlayCarriesTheQueue) {
    host.list = list_of({episode("Show S01E10"), episode("Show S01E02"), episode("Show 1x03"), episode("Outra S02E01")});
    Started started(host.events);
    int episode_windows = 0;
    WhenModal inside([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<MediaCatalogDialog*>(modal)) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Catálogo de Séries"));
            ASSERT_EQ(dialog->cards().size(), 2u);
            EXPECT_EQ(dialog->cards()[1]->text(), QStringLiteral("Show"));
            // Selecting Show fills the hero details with its group, three episodes and one season.
            dialog->select_item(dialog->cards()[1]->item());
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("catalog_hero_details"))->text(),
                      QStringLiteral("Séries   •   3 episódios   •   1 temp."));
            // Posted so the episode window's modal loop starts after this step returns, not nested
            // inside it.
            QTimer::singleShot(0, dialog, [dialog] {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("catalog_watch")), Qt::LeftButton);
            });
            return;
        }
        if (modal->objectName() != QLatin1String("episode_window")) return;
        ++episode_windows;
        auto* list = modal->findChild<QListWidget*>(QStringLiteral("episode_list"));
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Show"));
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("S01E02  •  Show S01E02"));
        // The first episode in watching order is selected when the window opens.
        EXPECT_EQ(list->currentRow(), 0);
        if (episode_windows == 1) {
            // "Fechar catálogo" closes only the episode window.
            QTimer::singleShot(0, modal, [modal] {
                QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("episode_close")), Qt::LeftButton);
            });
            // Runs after the episode window has closed and checks that the catalogue is still
            // visible before clicking the Show poster.
            QTimer::singleShot(50, [this] {
                auto* dialog = feature->window();
                ASSERT_TRUE(dialog && dialog->isVisible());
                QTest::mouseClick(dialog->cards()[1], Qt::LeftButton);  // the poster opens it again
            });
            return;
        }
        QTimer::singleShot(100, modal, [list] {
            const QRect rect = list->visualItemRect(list->item(2));
            ASSERT_TRUE(rect.isValid());
            // A double click as the system delivers it: the first click, then the second as a double.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        });
    });
    trigger("series");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.plays.size() == 1; }, 15000));
    EXPECT_EQ(episode_windows, 2);
    EXPECT_EQ(feature->window(), nullptr);
    EXPECT_EQ(started.plays[0].second, host::PlayOrigin::Catalog);
    const auto played = started.plays[0].first;
    EXPECT_EQ(played->name(), "Show S01E10");
    const auto* queue = played->extra_value(CatalogFeature::kEpisodeQueueKey);
    ASSERT_TRUE(queue);
    // Index 2 is S01E10's place in watching order (2, 3, 10). Each queued entry carries the
    // episode name and its parsed _episode number.
    EXPECT_EQ((*queue)["index"], 2);
    ASSERT_EQ((*queue)["episodes"].size(), 3u);
    EXPECT_EQ((*queue)["episodes"][0]["name"], "Show S01E02");
    EXPECT_EQ((*queue)["episodes"][1]["_episode"], 3);
}

// The guard refuses any play from the catalogue: the window still closes and busy clears, but
// nothing reaches host.played.
TEST_F(CatalogWindow, PlayGuardsStillDecide) {
    host.list = list_of({film("Matrix")});
    host.add_play_guard([](const Channel&, host::PlayOrigin origin) { return origin != host::PlayOrigin::Catalog; });
    WhenModal inside([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<MediaCatalogDialog*>(modal))
            QTimer::singleShot(0, dialog, [dialog] { dialog->play_selected(); });
    });
    trigger("movies");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !feature->busy() && feature->window() == nullptr; }, 10000));
    // Runs any queued play request before host.played is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.played.empty());
}

// ---- posters ----

class Posters : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler counts requests in flight (active), the peak (max_active) and finished
        // responses (done). /slow/ paths pause for 4 seconds to keep transfers open, /big.png
        // sends 9 MiB, /empty.png sends an empty body, and every other path gets a red PNG.
        server = std::make_unique<test::TestHttpServer>([this](const test::TestRequest& req, test::TestConnection& c) {
            const int now = ++active;
            int seen = max_active.load();
            // compare_exchange_weak reloads seen on failure, so the loop ends once max_active is
            // at least now.
            while (now > seen && !max_active.compare_exchange_weak(seen, now)) {
            }
            if (req.target.rfind("/slow/", 0) == 0) c.pause_ms(4000);
            if (req.target == "/big.png")
                c.send(test::http_response(200, std::string(9 << 20, 'x'), {{"Content-Type", "image/png"}}));
            else if (req.target == "/empty.png")
                c.send(test::http_response(200, ""));
            else
                c.send(test::http_response(200, png_bytes(Qt::red), {{"Content-Type", "image/png"}}));
            --active;
            ++done;
        });
    }
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // Builds a film catalogue from the records and shows a dialog that loads posters on the global
    // pool; a default origin means no local files are allowed.
    std::unique_ptr<MediaCatalogDialog> window(std::vector<Channel> records, logos::Origin origin = {}) {
        auto cat = std::make_shared<const catalog::Catalog>(catalog::prepare(list_of(std::move(records)), catalog::Mode::Movies));
        auto w = std::make_unique<MediaCatalogDialog>(cat, translator, origin, QThreadPool::globalInstance());
        w->show();
        return w;
    }
    // Counts the server requests whose target equals path, repeats included.
    std::size_t requests_for(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.target == path;
        return n;
    }

    test::FakeTranslator translator;
    std::unique_ptr<test::TestHttpServer> server;
    std::atomic<int> active{0}, max_active{0}, done{0};
};

// Waits up to 10 seconds for the given card to exist and to hold an image.
bool shows_image(MediaCatalogDialog& w, std::size_t card) {
    return QTest::qWaitFor([&] { return w.cards().size() > card && w.cards()[card]->has_image(); }, 10000);
}

TEST_F(Posters, DownloadedOnceThenFromTheCache) {
    const std::string url = server->url("/p/1.png");
    // Removing the cached copy makes the first window fetch the poster from the server.
    fs::remove(logos::cache_path(url));
    {
        auto w = window({film("A", "Filmes", url)});
        ASSERT_TRUE(shows_image(*w, 0));
        EXPECT_EQ(w->cards()[0]->icon().availableSizes().front().height(), 184) << "scaled to the card";
        const auto req = server->requests().back();
        EXPECT_EQ(req.header("Referer"), "http://127.0.0.1/");
        EXPECT_EQ(req.header("Accept"), "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
    }
    // The first dialog has been destroyed here, and the poster file remains in the cache.
    EXPECT_TRUE(fs::exists(logos::cache_path(url)));
    auto w = window({film("A", "Filmes", url)});
    ASSERT_TRUE(shows_image(*w, 0));
    EXPECT_EQ(requests_for("/p/1.png"), 1u) << "a valid cached copy is used";
    // A corrupt cached copy is fetched again.
    test::write_file(logos::cache_path(url), "not an image");
    auto again = window({film("A", "Filmes", url)});
    ASSERT_TRUE(shows_image(*again, 0));
    EXPECT_EQ(requests_for("/p/1.png"), 2u);
}

// Five posters: an oversized one, an empty body, a data URL that is not base64, invalid base64,
// and one valid poster. done reaching 3 counts the three server responses, and loads_ended
// reaching 5 shows that every attempt, data URLs included, finished.
TEST_F(Posters, BadPostersLeaveTheCardBlank) {
    const std::string big = server->url("/big.png"), empty = server->url("/empty.png");
    fs::remove(logos::cache_path(big));
    fs::remove(logos::cache_path(empty));
    auto w = window({film("A", "Filmes", big), film("B", "Filmes", empty), film("C", "Filmes", "data:image/png,AAAA"),
                     film("D", "Filmes", "data:image/png;base64,!!!!"), film("E", "Filmes", server->url("/p/ok.png"))});
    ASSERT_TRUE(shows_image(*w, 4)) << "the good one arrives";
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load() == 3 && w->posters().loads_ended() == 5; }, 10000))
        << "every load ended";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(w->cards()[i]->has_image()) << i;
    EXPECT_FALSE(fs::exists(logos::cache_path(big))) << "nothing of a 9 MiB poster is cached";
    EXPECT_FALSE(fs::exists(logos::cache_path(empty)));
}

TEST_F(Posters, LocalPicturesOnlyForALocalList) {
    test::TempDir dir("posters");
    const auto file = dir.path() / "poster.png";
    test::write_file(file, png_bytes(Qt::blue));
    const std::string ref = "file://" + file.string();
    auto remote = window({film("A", "Filmes", ref)});
    auto local = window({film("A", "Filmes", ref)}, logos::Origin{"", "", true});
    ASSERT_TRUE(shows_image(*local, 0));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(remote->cards()[0]->has_image()) << "a downloaded list never opens a local file";
    EXPECT_TRUE(logos::local_path("file://server/share/x.png", {"", "", true}) == std::nullopt) << "no network share";
    EXPECT_TRUE(logos::local_path("\\\\server\\share\\x.png", {"", "", true}) == std::nullopt);
}

// 60 slow posters on one page keep four transfers open. The next page has no poster, so changing
// page drops the queued loads, and the request bound allows only a few more transfers after the
// first four.
TEST_F(Posters, AtMostFourTransfersAndAPageChangeCancelsTheRest) {
    std::vector<Channel> films;
    for (int i = 0; i < 60; ++i) {
        const auto url = server->url("/slow/" + std::to_string(i) + ".png");
        fs::remove(logos::cache_path(url));
        films.push_back(film("F" + std::to_string(100 + i), "Filmes", url));
    }
    films.push_back(film("Z", "Filmes"));  // the second page: no poster
    auto w = window(std::move(films));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active.load() == 4; }, 10000));
    // The shared pool stays free for list loads meanwhile.
    std::atomic<bool> ran{false};
    // A task given to the global pool still runs while four poster transfers are open.
    QThreadPool::globalInstance()->start([&] { ran = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 2000));
    w->next_page();
    ASSERT_EQ(w->cards().size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return active.load() == 0; }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_LE(max_active.load(), 4);
    EXPECT_LE(server->requests().size(), 8u) << "the queued posters were dropped";
    EXPECT_FALSE(w->cards()[0]->has_image());
    w.reset();  // closing with transfers gone: no crash
}

}  // namespace
}  // namespace zelvo

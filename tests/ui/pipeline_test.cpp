#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/favorites_store.h"
#include "core/playlist_loader.h"
#include "core/storage.h"
#include "media/engines.h"
#include "support/http_server.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_probe.h"
#include "ui/channel_view.h"
#include "ui/loading_overlay.h"
#include "ui/main_window/main_window.h"

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace zelvo {
namespace {
namespace fs = std::filesystem;

const std::string kIdA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kIdB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string make_list(const std::string& prefix, int n) {
    std::string s = "#EXTM3U\n";
    for (int i = 0; i < n; ++i)
        s += "#EXTINF:-1 group-title=\"" + std::string(i % 2 ? "Esportes" : "Filmes") + "\"," + prefix + " " +
             std::to_string(i) + "\nhttp://127.0.0.1:9/" + prefix + std::to_string(i) + "\n";
    return s;
}

template <typename T>
T* child(MainWindow& w, const char* name) {
    auto* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

std::size_t channel_count(MainWindow& w) {
    const auto list = w.host().channels.channels();
    return list ? list->size() : 0;
}

// Every background task has ended and the results it queued have reached the window.
bool background_settled() {
    if (!QTest::qWaitFor([] { return QThreadPool::globalInstance()->waitForDone(0); }, 15000)) return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        storage::ensure_app_dirs();
        for (const char* f :
             {storage::SETTINGS_FILE, storage::PLAYLISTS_FILE, storage::FAVORITES_FILE, "runtime_error.log"})
            fs::remove(storage::app_path(f));
        for (const auto& id : {kIdA, kIdB})
            for (const auto& p : {storage::playlist_cache_path(id), storage::playlist_parsed_cache_path(id),
                                  storage::playlist_snapshot_path(id)})
                fs::remove(p);
        fs::remove_all(storage::app_path("logo_cache"));
        MainWindow::close_watchdog_ms = 3'600'000;
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    }
    static void write_library(const json& entries, const std::string& active) {
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), entries);
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", active}});
    }
    // The text as the active saved list, read from a local file at start-up.
    void write_local_active_list(const std::string& text) {
        test::write_file(dir_ / "lista.m3u", text);
        const std::string url = "file://" + (dir_ / "lista.m3u").string();
        write_library(json::array({{{"id", kIdA}, {"name", "Local"}, {"url", url}}}), kIdA);
    }
    test::TempDir dir_{"pipeline"};
};

// Shows the window and waits until its active list is on screen.
testing::AssertionResult shows_active_list(MainWindow& w) {
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    if (delivered.wait(10000)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the active list did not load";
}

TEST_F(PipelineTest, SecondStartComesFromTheSnapshotWithoutARequest) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, make_list("Canal", 5)));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}}}), kIdA);
    {
        MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("5 canais atualizados e salvos localmente."));
        auto* groups = child<QListWidget>(w, "groupsList");
        ASSERT_EQ(groups->count(), 3);  // Todos os canais, Esportes, Filmes
        EXPECT_EQ(groups->item(0)->text(), QStringLiteral("Todos os canais\n5 canais"));
        EXPECT_EQ(groups->item(1)->text(), QStringLiteral("Esportes\n2 canais"));
        auto* overlay = w.findChild<LoadingOverlay*>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->percent_text(), QStringLiteral("100%"));
        EXPECT_EQ(child<QLabel>(w, "active_playlist_label")->text(), QStringLiteral("Lista ativa: A"));
    }
    {
        MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("5 canais restaurados da snapshot local."));
        EXPECT_EQ(channel_count(w), 5u);
        auto* overlay = w.findChild<LoadingOverlay*>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 5000)) << "hidden after \"Lista pronta\"";
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PipelineTest, OnlyTheLastStartedLoadIsApplied) {
    std::atomic<bool> a_answered{false};
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        c.pause_ms(800);
        c.send(test::http_response(200, make_list("A", 3)));
        a_answered = true;
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}}}), "");
    test::write_file(dir_ / "outra.m3u", make_list("T", 4));
    MainWindow w;
    QSignalSpy started(&w, &MainWindow::startup_load_started);
    w.show();
    ASSERT_TRUE(started.wait(5000));  // nothing active: the start-up step loads nothing
    const json settings_before = MainWindowProbe::settings(w);
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    auto* combo = child<QComboBox>(w, "saved_playlist_combo");
    combo->setCurrentIndex(combo->findData(QString::fromStdString(kIdA)));  // the slow list
    EXPECT_FALSE(combo->isEnabled()) << "the selector waits for the load";
    test::ModalWatch modals;
    modals.choose_file(QString::fromStdString((dir_ / "outra.m3u").string()));
    QTest::mouseClick(child<QPushButton>(w, "btn_open_file_top"), Qt::LeftButton);  // a temporary list meanwhile
    ASSERT_TRUE(delivered.wait(10000));
    // A's reply comes later and must be dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a_answered.load(); }, 10000));
    ASSERT_TRUE(background_settled());
    ASSERT_EQ(delivered.count(), 1);
    EXPECT_EQ(delivered.at(0).at(0).toString(), QString());
    EXPECT_EQ(channel_count(w), 4u);
    EXPECT_EQ(child<QLabel>(w, "active_playlist_label")->text(), QStringLiteral("Arquivo temporário: outra.m3u"));
    EXPECT_EQ(MainWindowProbe::settings(w), settings_before) << "A never became the active list";
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(modals.boxes.empty());
}

TEST_F(PipelineTest, RefreshWithServerDownUsesTheSavedCopyAndWarns) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(500, "erro"));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}}}), kIdA);
    test::write_file(storage::playlist_cache_path(kIdA), make_list("Salvo", 2));
    test::ModalWatch modals;
    MainWindow w;
    ASSERT_TRUE(shows_active_list(w));  // start-up: from the raw copy, no box
    EXPECT_TRUE(modals.boxes.empty());
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    QTest::mouseClick(child<QPushButton>(w, "btn_refresh_top"), Qt::LeftButton);
    ASSERT_TRUE(delivered.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.boxes.empty(); }, 5000));
    ASSERT_EQ(modals.boxes.size(), 1u);
    EXPECT_EQ(modals.boxes[0].title, QStringLiteral("Usando cópia salva"));
    EXPECT_EQ(modals.boxes[0].text, QString::fromStdString(std::string(playlist_loader::kRefreshWarning)));
    EXPECT_EQ(channel_count(w), 2u);
    EXPECT_GE(server.requests().size(), 1u);
}

TEST_F(PipelineTest, FailedFirstLoadKeepsTheWindowAndSaysWhyWithoutTheSecret) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(404, "x"));
    });
    const std::string url =
        "http://usuario:segredo@127.0.0.1:" + std::to_string(server.port()) + "/a.m3u?password=abc123";
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", url}}}), kIdA);
    test::ModalWatch modals;
    MainWindow w;
    QSignalSpy failed(&w, &MainWindow::playlist_failed);
    w.show();
    ASSERT_TRUE(failed.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.boxes.empty(); }, 5000));
    ASSERT_EQ(modals.boxes.size(), 1u);
    EXPECT_EQ(modals.boxes[0].title, QStringLiteral("Erro ao carregar lista"));
    EXPECT_TRUE(modals.boxes[0].text.startsWith(QStringLiteral("A lista não pôde ser carregada")));
    for (const char* secret : {"abc123", "segredo"}) {
        EXPECT_FALSE(modals.boxes[0].text.contains(QLatin1String(secret))) << secret;
        EXPECT_FALSE(w.statusBar()->currentMessage().contains(QLatin1String(secret))) << secret;
    }
    EXPECT_FALSE(w.findChild<LoadingOverlay*>()->isVisible());
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith(QStringLiteral("Não foi possível carregar a lista ativa: ")));
    EXPECT_TRUE(w.isVisible());

    // The error report names the program and the step, and keeps the secrets out too.
    const std::string report = test::read_file(storage::app_path("runtime_error.log"));
    EXPECT_EQ(report.rfind("ZELVO Stream Player v2.1.50\nEtapa: carregamento da playlist\n\n", 0), 0u) << report;
    EXPECT_NE(report.find("std::runtime_error: "), std::string::npos) << report;
    EXPECT_EQ(report.find("segredo"), std::string::npos) << report;
    EXPECT_EQ(report.find("abc123"), std::string::npos) << report;
}

TEST_F(PipelineTest, StartWithoutActiveListSaysNone) {
    MainWindow w;
    QSignalSpy load(&w, &MainWindow::startup_load_started);
    w.show();
    ASSERT_TRUE(load.wait(5000));
    EXPECT_EQ(child<QLabel>(w, "active_playlist_label")->text(), QStringLiteral("Lista ativa: nenhuma"));
}

TEST_F(PipelineTest, TemporaryLocalListKeepsTheLaterOfTwoEqualUrls) {
    test::write_file(dir_ / "minha.m3u", "#EXTM3U\n#EXTINF:-1,Primeiro\nhttp://127.0.0.1:9/x\n"
                                         "#EXTINF:-1,Segundo\nhttp://127.0.0.1:9/x\n");
    storage::save_json(storage::app_path(storage::FAVORITES_FILE), json::array({"http://127.0.0.1:9/x"}));
    MainWindow w;
    w.show();
    const json settings_before = MainWindowProbe::settings(w);
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    test::ModalWatch modals;
    modals.choose_file(QString::fromStdString((dir_ / "minha.m3u").string()));
    QTest::mouseClick(child<QPushButton>(w, "btn_open_file_top"), Qt::LeftButton);
    ASSERT_TRUE(delivered.wait(5000));
    EXPECT_EQ(delivered.at(0).at(0).toString(), QString());
    EXPECT_EQ(child<QLabel>(w, "active_playlist_label")->text(), QStringLiteral("Arquivo temporário: minha.m3u"));
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("2 canais carregados do arquivo local."));
    EXPECT_EQ(channel_count(w), 2u);
    EXPECT_EQ(MainWindowProbe::url_index(w, "http://127.0.0.1:9/x"), 1);
    // One favourite address, however many rows carry it.
    EXPECT_EQ(child<QPushButton>(w, "favoriteNavButton")->toolTip(), QStringLiteral("Favoritos (1)"));
    EXPECT_EQ(MainWindowProbe::settings(w), settings_before) << "a temporary list changes no setting";
}

// --- browsing ------------------------------------------------------------------------------

std::string numbered_list(int n, const std::string& group) {
    std::string s = "#EXTM3U\n";
    for (int i = 0; i < n; ++i)
        s += "#EXTINF:-1 group-title=\"" + group + "\",Canal " + std::to_string(i) + "\nhttp://127.0.0.1:9/" +
             std::to_string(i) + "\n";
    return s;
}

void click_row(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

TEST_F(PipelineTest, GroupSearchAndCounts) {
    write_local_active_list("#EXTM3U\n#EXTINF:-1 group-title=\"ESPORTES\",Um\nhttp://127.0.0.1:9/u1\n"
                            "#EXTINF:-1 group-title=\"Filmes\",Dois\nhttp://127.0.0.1:9/u2\n"
                            "#EXTINF:-1,Tres\nhttp://127.0.0.1:9/u3\n"
                            "#EXTINF:-1 group-title=\"Filmes\",Quatro\nhttp://127.0.0.1:9/u4\n");
    MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
    auto* groups = child<QListWidget>(w, "groupsList");
    auto* search = child<QLineEdit>(w, "search_input");
    auto* rows = child<QListView>(w, "channel_list");
    auto* title = child<QLabel>(w, "list_title_label");
    ASSERT_EQ(groups->count(), 4);
    EXPECT_EQ(groups->item(1)->text(), QStringLiteral("ESPORTES\n1 canal"));
    EXPECT_EQ(groups->item(3)->text(), QStringLiteral("Ungrouped\n1 canal"));  // the parser's group for none
    EXPECT_EQ(groups->item(0)->sizeHint().height(), 66);

    search->setText(QStringLiteral("esp"));  // filtered once typing pauses
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups->count() == 1; }, 5000));
    EXPECT_EQ(groups->item(0)->data(Qt::UserRole).toString(), QStringLiteral("ESPORTES"));

    search->setText(QStringLiteral("filmes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return groups->count() == 1 && groups->item(0)->text().startsWith(QStringLiteral("Filmes")); }, 5000));
    click_row(groups, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("CANAIS • Filmes"); }, 5000));
    EXPECT_EQ(rows->model()->rowCount(), 0) << "names only on the channels page";
    search->setText(QStringLiteral("qua"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->model()->rowCount() == 1; }, 5000));
    EXPECT_EQ(w.host().channels.selected_channel()->name(), "Quatro");
    EXPECT_EQ(title->text(), QStringLiteral("CANAIS • Filmes"));
}

TEST_F(PipelineTest, RowHeightsFollowCodePoints) {
    EXPECT_EQ(group_row_height(QString(40, QLatin1Char('x'))), 110);
    EXPECT_EQ(group_row_height(QString()), 66);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xBA");  // one code point, two UTF-16 units
    EXPECT_EQ(channel_row_height(QString(38, QLatin1Char('a')) + emoji), 46);  // 39 code points: one line
    EXPECT_EQ(channel_row_height(QString(39, QLatin1Char('a')) + emoji), 64);  // 40: two lines
    ChannelListModel model;
    auto v = std::make_shared<std::vector<Channel>>();
    v->push_back(Channel::make(std::string(37, 'a') + "\xF0\x9F\x93\xBA", "G", "", "fav"));
    model.set_favorite_provider([](std::string_view url) { return url == "fav"; });
    model.set_channels(v, {0});
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString().left(2), QStringLiteral("★ "));
    EXPECT_EQ(model.data(model.index(0), Qt::SizeHintRole).toSize().height(), 64);  // "★ " + 38 = 40
}

TEST_F(PipelineTest, TwoThousandFavouritesShowFifteenHundredRows) {
    json favourites = json::array();
    for (int i = 0; i < 2000; ++i) favourites.push_back("http://127.0.0.1:9/" + std::to_string(i));
    storage::save_json(storage::app_path(storage::FAVORITES_FILE), favourites);
    write_local_active_list(numbered_list(2100, "G"));
    MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
    auto* nav = child<QPushButton>(w, "favoriteNavButton");
    auto* list = child<QListWidget>(w, "favorites_list");
    auto* title = child<QLabel>(w, "list_title_label");
    QTest::mouseClick(nav, Qt::LeftButton);
    EXPECT_EQ(list->count(), 1500);
    EXPECT_EQ(nav->toolTip(), QStringLiteral("Favoritos (2000)"));
    EXPECT_EQ(title->text(), QStringLiteral("FAVORITOS • 2000"));
    child<QLineEdit>(w, "search_input")->setText(QStringLiteral("canal 199"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 11; }, 5000));  // 199, 1990..1999
    EXPECT_EQ(title->text(), QStringLiteral("FAVORITOS • 2000"));

    list->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(w, "btn_favorite"), Qt::LeftButton);
    EXPECT_EQ(w.host().channels.favorites().size(), 1999u);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return storage::load_json(storage::app_path(storage::FAVORITES_FILE)).size() == 1999u; }, 5000));
    const auto saved = storage::load_json(storage::app_path(storage::FAVORITES_FILE));
    EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
}

TEST_F(PipelineTest, GroupClickIsGuardedWhileASwitchRuns) {
    write_local_active_list(numbered_list(10, "Noticias"));
    MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
    auto* groups = child<QListWidget>(w, "groupsList");
    ASSERT_EQ(groups->count(), 2);
    click_row(groups, 1);
    click_row(groups, 0);  // ignored: a switch is running
    EXPECT_FALSE(groups->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups->isEnabled(); }, 5000));
    EXPECT_EQ(child<QLabel>(w, "list_title_label")->text(), QStringLiteral("CANAIS • Noticias"));
    EXPECT_EQ(child<QListView>(w, "channel_list")->model()->rowCount(), 10);
}

TEST_F(PipelineTest, HundredThousandRowsInOneModel) {
    ChannelListView view;
    view.resize(300, 600);
    auto v = std::make_shared<std::vector<Channel>>();
    v->reserve(100000);
    for (int i = 0; i < 100000; ++i)
        v->push_back(Channel::make("Canal " + std::to_string(i), "G", "", "http://127.0.0.1:9/" + std::to_string(i)));
    std::vector<std::size_t> rows(v->size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    view.model_()->set_channels(v, std::move(rows));
    view.show();
    EXPECT_EQ(view.count(), 100000);
    view.setCurrentRow(99999);
    // Batched layout reaches the last rows over a few turns.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view.visualRect(view.model_()->index(99999)).intersects(view.viewport()->rect()); }, 10000));
    EXPECT_EQ(view.currentChannel()->name(), "Canal 99999");
    EXPECT_EQ(view.model_()->find_row_by_url("http://127.0.0.1:9/5"), 5);
}

// --- logos ---------------------------------------------------------------------------------

std::string png_bytes(QColor color) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out.toStdString();
}

// The logo cache file of a resolved address: SHA-256 of its bytes in hex, ".img".
fs::path logo_cache_file(const std::string& url) {
    const auto hex = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256).toHex();
    return storage::app_path("logo_cache") / (hex.toStdString() + ".img");
}

std::shared_ptr<const Channel> with_logo(const std::string& logo, const std::string& name = "Canal") {
    return std::make_shared<const Channel>(Channel::make(name, "G", logo, "http://127.0.0.1:9/" + name));
}

QColor logo_colour(QLabel* logo) {
    const QImage image = logo->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(PipelineTest, OnlyTheLastPlayedChannelsLogoIsShown) {
    const std::string red = png_bytes(Qt::red), blue = png_bytes(Qt::blue);
    std::atomic<bool> red_sent{false};
    test::TestHttpServer server([&](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target == "/a.png") {
            c.pause_ms(600);
            c.send(test::http_response(200, red));
            red_sent = true;
        } else {
            c.send(test::http_response(200, blue));
        }
    });
    MainWindow w;
    w.show();
    auto* logo = child<QLabel>(w, "logo_label");
    auto& playback = w.host().playback;
    ASSERT_TRUE(playback.play(with_logo(server.url("/a.png"), "A"), host::PlayOrigin::List));
    ASSERT_TRUE(playback.play(with_logo(server.url("/b.png"), "B"), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return red_sent.load(); }, 10000));
    ASSERT_TRUE(background_settled());
    ASSERT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(logo_colour(logo), QColor(Qt::blue));
    // Both landed in the cache.
    EXPECT_EQ(test::read_file(logo_cache_file(server.url("/a.png"))), red);
    EXPECT_EQ(test::read_file(logo_cache_file(server.url("/b.png"))), blue);
}

TEST_F(PipelineTest, CorruptCachedLogoIsFetchedAgain) {
    const std::string green = png_bytes(Qt::green);
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, green));
    });
    const std::string url = server.url("/logo.png");
    fs::create_directories(storage::app_path("logo_cache"));
    test::write_file(logo_cache_file(url), "not a picture");
    MainWindow w;
    w.show();
    auto* logo = child<QLabel>(w, "logo_label");
    ASSERT_TRUE(w.host().playback.play(with_logo(url), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logo->pixmap().isNull(); }, 10000));
    EXPECT_EQ(logo_colour(logo), QColor(Qt::green));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(test::read_file(logo_cache_file(url)), green);
    ASSERT_TRUE(w.host().playback.play(with_logo(url, "Outro"), host::PlayOrigin::List));
    EXPECT_FALSE(logo->pixmap().isNull()) << "now straight from the cache";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PipelineTest, LogoResolutionAndLocalPictures) {
    const std::string yellow = png_bytes(Qt::yellow);
    test::TestHttpServer server([&](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target == "/listas/a.m3u") c.send(test::http_response(200, make_list("Canal", 2)));
        else if (r.target == "/listas/img/a.png") c.send(test::http_response(200, yellow));
        else c.send(test::http_response(404, "x"));
    });
    test::write_file(dir_ / "b.m3u", make_list("Local", 2));
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/listas/a.m3u")}},
                               {{"id", kIdB}, {"name", "B"}, {"url", "file://" + (dir_ / "b.m3u").string()}}}),
                  kIdA);
    const fs::path picture = dir_ / "local.png";
    test::write_file(picture, png_bytes(Qt::red));
    const std::string local_logo = "file://" + picture.string();
    // A protocol-relative address becomes https; its picture is already in the cache.
    fs::create_directories(storage::app_path("logo_cache"));
    test::write_file(logo_cache_file("https://127.0.0.1:9/x.png"), png_bytes(Qt::cyan));

    MainWindow w;
    ASSERT_TRUE(shows_active_list(w));
    auto* logo = child<QLabel>(w, "logo_label");
    auto& playback = w.host().playback;
    auto shows = [&](const std::string& reference) {
        EXPECT_TRUE(playback.play(with_logo(reference), host::PlayOrigin::List));
        return !logo->pixmap().isNull();
    };
    EXPECT_TRUE(shows(" \"//127.0.0.1:9/x.png\" "));
    EXPECT_EQ(logo_colour(logo), QColor(Qt::cyan));
    EXPECT_FALSE(shows(""));
    EXPECT_EQ(logo->text(), QStringLiteral("TELA PRINCIPAL"));
    // Relative to the list's own address.
    shows("img/a.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logo->pixmap().isNull(); }, 10000));
    EXPECT_EQ(logo_colour(logo), QColor(Qt::yellow));
    EXPECT_EQ(server.requests().back().target, "/listas/img/a.png");
    // A list fetched over the network cannot make the player open local or network-share files.
    EXPECT_FALSE(shows(local_logo));

    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    auto* combo = child<QComboBox>(w, "saved_playlist_combo");
    combo->setCurrentIndex(combo->findData(QString::fromStdString(kIdB)));
    ASSERT_TRUE(delivered.wait(10000));
    EXPECT_TRUE(shows(local_logo)) << "a local list may show local pictures";
    EXPECT_EQ(logo_colour(logo), QColor(Qt::red));
    EXPECT_FALSE(shows("file://servidor/share/x.png"));
}

}  // namespace
}  // namespace zelvo

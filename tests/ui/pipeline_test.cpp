#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/channel_cache.h"
#include "core/playlist_loader.h"
#include "core/storage.h"
#include "media/engines.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "ui/channel_view.h"
#include "ui/loading_overlay.h"
#include "ui/main_window/main_window.h"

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

// Closes every modal box as it opens and keeps its title and text.
struct BoxCatcher {
    std::vector<std::pair<QString, QString>> boxes;
    QTimer timer;
    BoxCatcher() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.emplace_back(box->windowTitle(), box->text());
                box->accept();
            }
        });
        timer.start();
    }
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        storage::ensure_app_dirs();
        for (const char* f : {storage::SETTINGS_FILE, storage::PLAYLISTS_FILE, storage::FAVORITES_FILE})
            fs::remove(storage::app_path(f));
        for (const auto& id : {kIdA, kIdB})
            for (const auto& p : {storage::playlist_cache_path(id), storage::playlist_parsed_cache_path(id),
                                  storage::playlist_snapshot_path(id)})
                fs::remove(p);
        MainWindow::close_watchdog_ms = 3'600'000;
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    }
    static void write_library(const json& entries, const std::string& active) {
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), entries);
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", active}});
    }
};

TEST_F(PipelineTest, SecondStartComesFromTheSnapshotWithoutARequest) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, make_list("Canal", 5)));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}}}), kIdA);
    {
        MainWindow w;
        QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
        w.show();
        ASSERT_TRUE(delivered.wait(10000));
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("5 canais atualizados e salvos localmente."));
        ASSERT_EQ(w.groups_list->count(), 3);  // Todos os canais, Esportes, Filmes
        EXPECT_EQ(w.groups_list->item(0)->text(), QStringLiteral("Todos os canais\n5 canais"));
        EXPECT_EQ(w.groups_list->item(1)->text(), QStringLiteral("Esportes\n2 canais"));
        EXPECT_EQ(w.loading_overlay->percent_text(), QStringLiteral("100%"));
        EXPECT_EQ(w.active_playlist_label->text(), QStringLiteral("Lista ativa: A"));
    }
    {
        MainWindow w;
        QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
        w.show();
        ASSERT_TRUE(delivered.wait(10000));
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("5 canais restaurados da snapshot local."));
        EXPECT_EQ(w.channels->size(), 5u);
        QTest::qWait(300);
        EXPECT_FALSE(w.loading_overlay->isVisible());  // hidden 220 ms after "Lista pronta"
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PipelineTest, OnlyTheLastPickedListIsApplied) {
    test::TestHttpServer server([](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target == "/a.m3u") c.pause_ms(800);
        c.send(test::http_response(200, make_list(r.target == "/a.m3u" ? "A" : "B", r.target == "/a.m3u" ? 3 : 4)));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}},
                               {{"id", kIdB}, {"name", "B"}, {"url", server.url("/b.m3u")}}}),
                  "");
    MainWindow w;
    QSignalSpy started(&w, &MainWindow::startup_load_started);
    w.show();
    ASSERT_TRUE(started.wait(5000));  // nothing active: the start-up step loads nothing
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    ASSERT_TRUE(w.load_saved_playlist(kIdA));
    ASSERT_TRUE(w.load_saved_playlist(kIdB));
    EXPECT_FALSE(w.load_saved_playlist("cccccccccccccccccccccccccccccccc"));
    ASSERT_TRUE(delivered.wait(10000));
    QTest::qWait(1500);  // A's reply arrives meanwhile and must be dropped
    ASSERT_EQ(delivered.count(), 1);
    EXPECT_EQ(delivered.at(0).at(0).toString(), QString::fromStdString(kIdB));
    EXPECT_EQ(w.channels->size(), 4u);
    EXPECT_EQ(w.settings["active_playlist_id"], kIdB);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PipelineTest, RefreshWithServerDownUsesTheSavedCopyAndWarns) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(500, "erro"));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u")}}}), kIdA);
    test::write_file(storage::playlist_cache_path(kIdA), make_list("Salvo", 2));
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(delivered.wait(10000));  // start-up: from the raw copy, no box
    BoxCatcher catcher;
    w.refresh_active_playlist();
    ASSERT_TRUE(delivered.wait(10000));
    QTest::qWait(100);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].first, QStringLiteral("Usando cópia salva"));
    EXPECT_EQ(catcher.boxes[0].second, QString::fromStdString(std::string(playlist_loader::kRefreshWarning)));
    EXPECT_EQ(w.channels->size(), 2u);
}

TEST_F(PipelineTest, FailedFirstLoadKeepsTheWindowAndSaysWhy) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(404, "x"));
    });
    write_library(json::array({{{"id", kIdA}, {"name", "A"}, {"url", server.url("/a.m3u?password=abc123")}}}), kIdA);
    BoxCatcher catcher;
    MainWindow w;
    QSignalSpy failed(&w, &MainWindow::playlist_failed);
    w.show();
    ASSERT_TRUE(failed.wait(10000));
    QTest::qWait(100);
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].first, QStringLiteral("Erro ao carregar lista"));
    EXPECT_TRUE(catcher.boxes[0].second.startsWith(QStringLiteral("A lista não pôde ser carregada")));
    EXPECT_FALSE(catcher.boxes[0].second.contains(QStringLiteral("abc123")));
    EXPECT_FALSE(w.loading_overlay->isVisible());
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith(QStringLiteral("Não foi possível carregar a lista ativa: ")));
}

TEST_F(PipelineTest, StartWithoutActiveListSaysNone) {
    MainWindow w;
    QSignalSpy load(&w, &MainWindow::startup_load_started);
    w.show();
    ASSERT_TRUE(load.wait(5000));
    EXPECT_EQ(w.active_playlist_label->text(), QStringLiteral("Lista ativa: nenhuma"));
}

TEST_F(PipelineTest, TemporaryLocalListKeepsTheLaterOfTwoEqualUrls) {
    test::TempDir dir;
    test::write_file(dir / "minha.m3u", "#EXTM3U\n#EXTINF:-1,Primeiro\nhttp://127.0.0.1:9/x\n"
                                        "#EXTINF:-1,Segundo\nhttp://127.0.0.1:9/x\n");
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.open_local_playlist(QString::fromStdString((dir / "minha.m3u").string()));
    ASSERT_TRUE(delivered.wait(5000));
    EXPECT_EQ(w.active_playlist_label->text(), QStringLiteral("Arquivo temporário: minha.m3u"));
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("2 canais carregados do arquivo local."));
    ASSERT_EQ(w.channel_by_url.size(), 1u);
    EXPECT_EQ(w.channel_by_url.begin()->second, 1u);
    EXPECT_EQ(w.settings.value("active_playlist_id", std::string()), "");  // a temporary list changes no setting
}

// --- browsing ------------------------------------------------------------------------------

std::shared_ptr<std::vector<Channel>> records(int n, const std::string& group = "G") {
    auto v = std::make_shared<std::vector<Channel>>();
    v->reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v->push_back(Channel::make("Canal " + std::to_string(i), group, "", "http://127.0.0.1:9/" + std::to_string(i)));
    return v;
}

void show_list(MainWindow& w, ChannelList list) {
    w.channels = std::move(list);
    w.group_counts = build_group_counts(*w.channels);
    w.group_index.clear();
    w.show_groups_view();
}

TEST_F(PipelineTest, GroupSearchAndCounts) {
    MainWindow w;
    auto v = std::make_shared<std::vector<Channel>>();
    v->push_back(Channel::make("Um", "ESPORTES", "", "u1"));
    v->push_back(Channel::make("Dois", "Filmes", "", "u2"));
    v->push_back(Channel::make("Tres", "", "", "u3"));
    v->push_back(Channel::make("Quatro", "Filmes", "", "u4"));
    show_list(w, v);
    ASSERT_EQ(w.groups_list->count(), 4);
    EXPECT_EQ(w.groups_list->item(1)->text(), QStringLiteral("ESPORTES\n1 canal"));
    EXPECT_EQ(w.groups_list->item(3)->text(), QStringLiteral("Sem grupo\n1 canal"));
    EXPECT_EQ(w.groups_list->item(0)->sizeHint().height(), 66);
    w.search_input->setText(QStringLiteral("esp"));
    QTest::qWait(250);  // the filter runs 180 ms after the last key
    ASSERT_EQ(w.groups_list->count(), 1);
    EXPECT_EQ(w.groups_list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("ESPORTES"));

    w.search_input->setText(QStringLiteral("filmes"));  // names only on the channels page
    w.select_group(QStringLiteral("Filmes"));
    EXPECT_EQ(w.channel_view->count(), 0);
    w.search_input->setText(QStringLiteral("qua"));
    QTest::qWait(250);
    ASSERT_EQ(w.channel_view->count(), 1);
    EXPECT_EQ(w.list_title_label->text(), QStringLiteral("CANAIS • Filmes"));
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
    model.set_channels(v, {0}, {"fav"});
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString().left(2), QStringLiteral("★ "));
    EXPECT_EQ(model.data(model.index(0), Qt::SizeHintRole).toSize().height(), 64);  // "★ " + 38 = 40
}

TEST_F(PipelineTest, TwoThousandFavouritesShowFifteenHundredRows) {
    MainWindow w;
    auto v = records(2100);
    for (int i = 0; i < 2000; ++i) w.favorites.insert("http://127.0.0.1:9/" + std::to_string(i));
    show_list(w, v);
    w.show_favorites_view();
    EXPECT_EQ(w.favorites_list->count(), 1500);
    EXPECT_EQ(w.btn_nav_favorites->toolTip(), QStringLiteral("Favoritos (2000)"));
    EXPECT_EQ(w.list_title_label->text(), QStringLiteral("FAVORITOS • 2000"));
    w.search_input->setText(QStringLiteral("canal 199"));
    w.apply_filters();
    EXPECT_EQ(w.favorites_list->count(), 11);  // 199, 1990..1999
    EXPECT_EQ(w.list_title_label->text(), QStringLiteral("FAVORITOS • 2000"));

    w.favorites_list->setCurrentRow(0);
    w.toggle_favorite();
    const auto saved = storage::load_json(storage::app_path(storage::FAVORITES_FILE));
    ASSERT_EQ(saved.size(), 1999u);
    EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
}

TEST_F(PipelineTest, GroupClickIsGuardedWhileASwitchRuns) {
    MainWindow w;
    show_list(w, records(10, "Noticias"));
    w._open_group_item(w.groups_list->item(1));
    w._open_group_item(w.groups_list->item(0));  // ignored: a switch is running
    QTest::qWait(150);
    EXPECT_EQ(w.active_group, QStringLiteral("Noticias"));
    EXPECT_EQ(w.channel_view->count(), 10);
    EXPECT_TRUE(w.groups_list->isEnabled());
    EXPECT_EQ(w.group_index.size(), 1u);  // only the opened group is indexed
}

TEST_F(PipelineTest, HundredThousandRowsInOneModel) {
    ChannelListView view;
    view.resize(300, 600);
    auto v = records(100000);
    std::vector<std::size_t> rows(v->size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    view.model_()->set_channels(v, std::move(rows), {});
    view.show();
    EXPECT_EQ(view.count(), 100000);
    view.setCurrentRow(99999);
    for (int i = 0; i < 100 && !view.visualRect(view.model_()->index(99999)).intersects(view.viewport()->rect()); ++i)
        QTest::qWait(20);  // batched layout reaches the last rows over a few turns
    EXPECT_EQ(view.currentChannel()->name(), "Canal 99999");
    EXPECT_EQ(view.model_()->find_row_by_url("http://127.0.0.1:9/5"), 5);
    EXPECT_TRUE(view.visualRect(view.model_()->index(99999)).intersects(view.viewport()->rect()));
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

TEST_F(PipelineTest, OnlyTheLastClickedChannelsLogoIsShown) {
    const std::string red = png_bytes(Qt::red), blue = png_bytes(Qt::blue);
    test::TestHttpServer server([&](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target == "/a.png") {
            c.pause_ms(600);
            c.send(test::http_response(200, red));
        } else {
            c.send(test::http_response(200, blue));
        }
    });
    MainWindow w;
    w.show();
    w._load_logo(server.url("/a.png"));
    w._load_logo(server.url("/b.png"));
    QTest::qWait(1200);
    ASSERT_FALSE(w.logo_label->pixmap().isNull());
    EXPECT_EQ(w.logo_label->pixmap().toImage().pixelColor(w.logo_label->pixmap().width() / 2, 1), QColor(Qt::blue));
    // Both landed in the cache under the SHA-256 of their address.
    EXPECT_TRUE(fs::exists(MainWindow::_logo_cache_path(server.url("/a.png"))));
}

TEST_F(PipelineTest, CorruptCachedLogoIsFetchedAgain) {
    const std::string green = png_bytes(Qt::green);
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, green));
    });
    const std::string url = server.url("/logo.png");
    test::write_file(MainWindow::_logo_cache_path(url), "not a picture");
    MainWindow w;
    w.show();
    w._load_logo(url);
    QTest::qWait(500);
    EXPECT_FALSE(w.logo_label->pixmap().isNull());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(test::read_file(MainWindow::_logo_cache_path(url)), green);
    w._load_logo(url);  // now from the cache
    EXPECT_FALSE(w.logo_label->pixmap().isNull());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PipelineTest, LogoResolution) {
    MainWindow w;
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), json::array());
    w.playlists = json::array({{{"id", kIdA}, {"name", "A"}, {"url", "http://127.0.0.1:9/listas/a.m3u"}}});
    w.settings["active_playlist_id"] = kIdA;
    EXPECT_EQ(w._resolve_logo_url(" \"//cdn.example/x.png\" "), "https://cdn.example/x.png");
    EXPECT_EQ(w._resolve_logo_url("img/a.png"), "http://127.0.0.1:9/listas/img/a.png");
    EXPECT_EQ(w._resolve_logo_url(""), "");
    // A list fetched over the network cannot make the player open local or network-share files.
    test::write_file(storage::app_path("local.png"), png_bytes(Qt::red));
    w._load_logo("file://" + storage::app_path("local.png").string());
    EXPECT_TRUE(w.logo_label->pixmap().isNull());
    w._list_is_local_file = true;
    w._load_logo("file://" + storage::app_path("local.png").string());
    EXPECT_FALSE(w.logo_label->pixmap().isNull());
    w._load_logo("file://servidor/share/x.png");
    EXPECT_TRUE(w.logo_label->pixmap().isNull());
}

}  // namespace
}  // namespace zelvo

// The guide in the window: the label under the channel, the EPG dialog, the start-up cache and
// load, loads that overlap or fail, the settings dialog's guide box, and zelvo-tool epg-match
// agreeing with the dialog's rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QLineEdit>
#include <QTableView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_errors.h"
#include "core/m3u_parser.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/complete_suite/suite_dialogs.h"
#include "core/version.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "ui/playlist_settings_dialog.h"

using namespace zelvo;
using suite::CompleteSuiteManager;

namespace {

// 2027-01-15 08:00:00 UTC, the fake clock's now.
constexpr qint64 kNow = 1'800'000'000;

// Builds one programme element whose start and stop get a +0000 offset appended; an empty stop
// leaves the attribute out, so that programme has no end time ("Jogo" on sports, whose stop the
// match tool reports as null).
std::string prog(const std::string& channel, const std::string& start, const std::string& stop, const std::string& title) {
    return "<programme channel=\"" + channel + "\" start=\"" + start + " +0000\"" +
           (stop.empty() ? std::string() : " stop=\"" + stop + " +0000\"") + "><title>" + title + "</title></programme>";
}

// Wraps a body in an XML declaration and a tv root; tests that want a load to fail write documents
// without this root, as "<rss/>" does to get NO_TV_ROOT.
std::string guide_doc(const std::string& body) { return "<?xml version=\"1.0\"?>\n<tv>" + body + "</tv>"; }

// Now on "news": Jornal (07:00-08:30), next Novela; "late" only has a programme tonight.
const std::string kGuide = guide_doc(
    "<channel id=\"news.br\"><display-name>News</display-name></channel>"
    "<channel id=\"sports\"><display-name> Sports  HD </display-name><display-name>Esporte</display-name></channel>"
    "<channel id=\"nothing\"><display-name>Nada</display-name></channel>" +
    prog("news.br", "20270115070000", "20270115083000", "Jornal") +
    prog("news.br", "20270115083000", "20270115090000", "Novela") +
    prog("sports", "20270115060000", "", "Jogo") +
    prog("prog.only", "20270115075000", "20270115081000", "Só programas") +
    prog("late", "20270115220000", "20270115230000", "Tarde"));

// Makes a shared channel in the "Canais" group; attributes such as tvg-id are what tie it to a
// guide channel, and a channel with none (as "Outro" below) gets no guide information.
std::shared_ptr<const Channel> channel(const std::string& name, const std::string& url, std::vector<Attr> attrs = {}) {
    return std::make_shared<const Channel>(Channel::make(name, "Canais", "", url, attrs));
}

// Holds a temporary data directory, a fake host whose clock is fixed at kNow, and the manager
// under test; start must run before label, guide calls or load_and_wait, which all go through the
// manager pointer.
struct Suite {
    test::TempDir data;
    test::FakeHost host;
    std::unique_ptr<CompleteSuiteManager> suite;
    Suite() {
        host.clock.at = QDateTime::fromSecsSinceEpoch(kNow);
        // These ids are declared on the fake host before the manager is built; the centre test
        // later binds "home" and expects its button to become enabled.
        for (const char* id : {"home", "search", "guide", "groups_overview", "mute", "details"}) host.declare(QLatin1String(id));
    }
    // Creates the directory first because the manager has not run yet, then writes a config
    // holding only the source.
    void write_config(const std::string& source) {
        std::filesystem::create_directories(data / "complete_suite");
        storage::save_json(data / "complete_suite" / epg::EPG_CONFIG_FILE, json{{"source", source}});
    }
    // Each call replaces the manager and starts it; start-up is where a cached guide is read or a
    // configured source is loaded, as the GuideStart tests check.
    CompleteSuiteManager& start() {
        suite = std::make_unique<CompleteSuiteManager>(host.host(), data.path());
        suite->start();
        return *suite;
    }
    // Empty when the manager has no label widget, so a missing label fails comparisons instead of
    // crashing.
    QString label() const { return suite->epg_label() ? suite->epg_label()->text() : QString(); }
    std::filesystem::path cache() const { return data / "complete_suite" / epg::EPG_CACHE_FILE; }
    // Runs one guide load and keeps the event loop turning until either callback runs, up to ten
    // seconds; returns true only if the success callback ran, and copies the failure message out
    // when asked.
    bool load_and_wait(QString* failure = nullptr) {
        bool finished = false, ok = false;
        suite->guide().load([&](qint64) { finished = ok = true; },
                            [&](const QString& m) {
                                finished = true;
                                if (failure) *failure = m;
                            });
        // qWaitFor processes events while it waits, which the load needs in order to report back
        // to this thread.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        return ok;
    }
};

}  // namespace

TEST(GuideLabel, FollowsTheChannelLoadsAndClear) {
    Suite s;
    test::write_file(s.data / "guia.xml", kGuide);
    auto& suite = s.start();
    // The started suite adds exactly one info item, the guide label, which shows the placeholder
    // while nothing is playing.
    ASSERT_EQ(s.host.info_items.size(), 1u);
    EXPECT_EQ(s.label(), "EPG: —");

    suite.guide().set_source(QString::fromStdString((s.data / "guia.xml").string()));
    s.host.playing = channel("News", "http://h/live/news.ts", {{"tvg-id", "news.br"}});
    suite.tick();  // a new URL refreshes the label
    // The tick shows an empty-guide label before the load, so later changes are known to come from
    // the load itself.
    EXPECT_EQ(s.label(), "EPG: sem informação");  // nothing loaded yet
    ASSERT_TRUE(s.load_and_wait());
    // At the fixed clock, 08:00, Jornal (07:00 to 08:30) is on air and Novela (from 08:30) is
    // next.
    EXPECT_EQ(s.label(), "Agora: Jornal\nPróximo: Novela");

    s.host.playing = channel("Late", "http://h/live/late.ts", {{"tvg-id", "late"}});
    suite.tick();
    // "late" has only a 22:00 programme, so nothing is on now but Tarde is next.
    EXPECT_EQ(s.label(), "Agora: —\nPróximo: Tarde");
    s.host.playing = channel("Outro", "http://h/live/x.ts");
    suite.tick();
    // Neither the name nor any attribute leads to a guide channel, so the label falls back to no
    // information.
    EXPECT_EQ(s.label(), "EPG: sem informação");

    // a failed load refreshes too (index kept), clear empties it
    s.host.playing = channel("News", "http://h/live/news.ts", {{"tvg-id", "news.br"}});
    suite.tick();
    // Replacing the file with a non-tv root makes the next load from the same source fail.
    test::write_file(s.data / "guia.xml", "<rss/>");
    QString failure;
    EXPECT_FALSE(s.load_and_wait(&failure));
    EXPECT_EQ(failure.toStdString(), epg::msg::NO_TV_ROOT);
    // The failed load has left the earlier index in place, so the label still shows the programmes
    // loaded before.
    EXPECT_EQ(s.label(), "Agora: Jornal\nPróximo: Novela");
    suite.guide().clear();
    EXPECT_EQ(s.label(), "EPG: sem informação");
    // clear removes the cache file as well as the loaded guide, and the status reads as never
    // loaded.
    EXPECT_FALSE(std::filesystem::exists(s.cache()));
    EXPECT_EQ(suite.guide().status_text(), "EPG não carregado");
}

// With a cache already on disk, start-up reads it and makes no request to the configured server.
TEST(GuideStart, CacheAtStartMeansNoRequest) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, kGuide, {{"Content-Type", "text/xml"}}));
    });
    Suite s;
    s.write_config(server.url("/epg.xml"));
    {
        // a guide cached days earlier
        epg::EpgStore earlier(s.data / "complete_suite");
        // A local copy of the guide is loaded by a separate store pointed at the same
        // complete_suite directory the suite reads.
        test::write_file(s.data / "old.xml", kGuide);
        earlier.set_source((s.data / "old.xml").string());
        // The load job runs inline here and its result is applied at once, which leaves a cache
        // behind before the suite starts.
        earlier.apply(earlier.load_job()());
    }
    // The config is written again after the store has been used, so it names the server URL when
    // the suite starts.
    s.write_config(server.url("/epg.xml"));
    auto& suite = s.start();
    QSignalSpy ready(&suite.guide(), &suite::GuideService::start_cache_ready);
    ASSERT_TRUE(ready.wait(5000));
    // kGuide has five programme elements, counting those for "prog.only" and "late", which have no
    // channel element.
    EXPECT_EQ(suite.guide().status_text(), "5 programas");
    EXPECT_FALSE(suite.guide().startup_load_pending());
    // No request reached the server, so the cache alone produced the status.
    EXPECT_TRUE(server.requests().empty());
}

// Without a cache, start-up loads the configured source; the pending flag is true while that load
// runs, and load_finished carries success as its first argument.
TEST(GuideStart, SourceWithoutCacheLoadsOnce) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, kGuide, {{"Content-Type", "text/xml"}}));
    });
    Suite s;
    s.write_config(server.url("/epg.xml"));
    auto& suite = s.start();
    QSignalSpy finished(&suite.guide(), &suite::GuideService::load_finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return suite.guide().startup_load_pending(); }, 5000));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    // Exactly one request: start-up did not load the source twice.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(suite.guide().status_text(), "5 programas");
    EXPECT_TRUE(std::filesystem::exists(s.cache()));
}

// The first source is delayed by the server so that a second load overtakes it; only the second
// may reach the callbacks, the index and the cache.
TEST(GuideLoad, SlowEarlierSourceNeverWins) {
    const std::string guide_a = guide_doc(prog("a", "20270115070000", "", "Guia A"));
    const std::string guide_b = guide_doc(prog("b", "20270115070000", "", "Guia B"));
    test::TestHttpServer server([&](const test::TestRequest& r, test::TestConnection& c) {
        // pause_ms returns false when the peer has gone, and then no reply is sent at all.
        if (r.target == "/a.xml" && !c.pause_ms(1500)) return;
        c.send(test::http_response(200, r.target == "/a.xml" ? guide_a : guide_b, {{"Content-Type", "text/xml"}}));
    });
    Suite s;
    auto& suite = s.start();
    auto& guide = suite.guide();
    int a_done = 0, b_done = 0;
    guide.set_source(QString::fromStdString(server.url("/a.xml")));
    guide.load([&](qint64) { ++a_done; });
    // Waiting for the first request to arrive makes sure the two loads really overlap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    guide.set_source(QString::fromStdString(server.url("/b.xml")));
    guide.load([&](qint64) { ++b_done; });
    // Also waiting for no running loads means the slow first load has finished and been handled
    // before the checks that it lost.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b_done == 1 && guide.running_loads() == 0; }, 10000));
    EXPECT_EQ(a_done, 0);
    EXPECT_NE(guide.index()->find_programs("b"), nullptr);
    EXPECT_EQ(guide.index()->find_programs("a"), nullptr);
    // The cache on disk is read back, so the file, not just the index in memory, must hold only
    // the second guide.
    const auto cached = epg::read_epg_cache(s.cache());
    EXPECT_NE(cached->find_programs("b"), nullptr);
    EXPECT_EQ(cached->find_programs("a"), nullptr);
}

TEST(GuideLoad, HtmlReplyKeepsTheOldGuide) {
    test::TestHttpServer server([](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target == "/html")
            c.send(test::http_response(200, "<!DOCTYPE html><html>login</html>", {{"Content-Type", "text/html"}}));
        else
            c.send(test::http_response(200, kGuide, {{"Content-Type", "text/xml"}}));
    });
    Suite s;
    auto& suite = s.start();
    suite.guide().set_source(QString::fromStdString(server.url("/epg.xml")));
    ASSERT_TRUE(s.load_and_wait());
    // The shared index pointer is kept so identity, not just content, can be compared after the
    // failed load.
    const auto before = suite.guide().index();
    const std::string cached = test::read_file(s.cache());
    suite.guide().set_source(QString::fromStdString(server.url("/html")));
    QString failure;
    EXPECT_FALSE(s.load_and_wait(&failure));
    EXPECT_EQ(failure.toStdString(), epg::msg::HTML);
    EXPECT_EQ(suite.guide().index(), before);
    // The cache file is byte-for-byte unchanged after the HTML reply.
    EXPECT_EQ(test::read_file(s.cache()), cached);
    EXPECT_TRUE(std::filesystem::exists(s.data / "complete_suite" / epg::EPG_ERROR_LOG));
    // an empty source fails at once, without a task
    suite.guide().set_source(QString());
    // With an empty source the failure callback runs inside load itself, so the flag is already
    // set on the next line without any wait.
    bool failed_now = false;
    suite.guide().load({}, [&](const QString& m) { failed_now = m.toStdString() == epg::msg::NO_SOURCE; });
    EXPECT_TRUE(failed_now);
    EXPECT_EQ(suite.guide().running_loads(), 0);
}

// A numeric source reads as no source, so start-up schedules no load; a string auto_reconnect
// leaves it true and a numeric key leaves it empty.
TEST(GuideLoad, MistypedConfigReadsAsNoSource) {
    Suite s;
    std::filesystem::create_directories(s.data / "complete_suite");
    test::write_file(s.data / "complete_suite" / epg::EPG_CONFIG_FILE, R"({"source": 42})");
    test::write_file(s.data / "complete_suite" / "suite_settings.json", R"({"auto_reconnect": "yes", "tmdb_api_key": 7})");
    auto& suite = s.start();
    EXPECT_EQ(suite.guide().source(), "");
    EXPECT_TRUE(suite.settings().auto_reconnect);
    EXPECT_EQ(suite.settings().tmdb_api_key, "");
    EXPECT_FALSE(suite.guide().startup_load_pending());
}

namespace {

// The settings dialog's guide hooks over the guide the suite provides (as the window's are).
class GuideBoxHost final : public PlaylistSettingsHost {
public:
    // Forwards the dialog's guide hooks to the guide and stubs the playlist hooks; the referenced
    // guide must outlive this host.
    explicit GuideBoxHost(host::Guide& g) : g_(g) {}
    json& playlists() override { return lists_; }
    json& settings() override { return map_; }
    bool save_playlists() override { return true; }
    bool save_settings() override { return true; }
    void refresh_saved_playlist_combo(const std::string&) override {}
    bool load_saved_playlist(const std::string&, bool) override { return false; }
    void clear_pip_playlist_cache() override {}
    void reset_pip_list(bool) override {}
    // Translation returns the text unchanged, so the tests can compare the Portuguese strings
    // literally.
    QString t(const QString& text) const override { return text; }
    // Collects status-bar messages so the test can check what the dialog reported there.
    void show_status(const QString& text) override { statuses << text; }
    void translate_widget_tree(QWidget*) override {}
    std::optional<QString> guide_source() const override { return g_.source(); }
    std::optional<QString> guide_status_text() const override { return g_.status_text(); }
    std::optional<QString> set_guide_source(const QString& s) override { return g_.set_source(s); }
    // Always reports that a load was started and hands both callbacks to the guide.
    bool load_guide(std::function<void(qint64)> done, std::function<void(const QString&)> failed) override {
        g_.load(std::move(done), std::move(failed));
        return true;
    }
    void clear_guide_source() override { g_.clear(); }
    QStringList statuses;

private:
    host::Guide& g_;
    json lists_ = json::array();
    json map_ = json::object();
};

// Returns the first descendant push button whose text matches exactly, or nullptr when none does.
QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

TEST(GuideSettingsBox, TestLoadsAndRemoveDeletesTheCache) {
    Suite s;
    std::string big;
    // 12345 programmes, each on its own channel, so the count shows its thousands separator as
    // "12,345".
    for (int i = 0; i < 12345; ++i) big += prog("c" + std::to_string(i), "20270115070000", "", "P");
    test::write_file(s.data / "big.xml", guide_doc(big));
    auto& suite = s.start();
    ASSERT_EQ(s.host.guide, &suite.guide());
    GuideBoxHost box_host(*s.host.guide);
    PlaylistSettingsDialog dialog(box_host);
    // The watch is held by a unique_ptr so it can be dropped before the removal step, where the
    // test answers the confirmation itself.
    auto owned_watch = std::make_unique<test::ModalWatch>();
    auto& watch = *owned_watch;
    dialog.epg_input->setText(QString::fromStdString((s.data / "big.xml").string()));
    // The click starts the load; the test then waits for the result box rather than for the load.
    button(&dialog, QStringLiteral("↻ Testar / Atualizar EPG"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.boxes.empty(); }, 10000));
    EXPECT_EQ(dialog.epg_status->text(), "EPG carregado com sucesso: 12,345 programas.");
    EXPECT_EQ(watch.boxes.back().text, "EPG carregado com sucesso.\n\n12,345 programas encontrados.");
    EXPECT_TRUE(box_host.statuses.contains("EPG atualizado: 12,345 programas."));
    ASSERT_TRUE(std::filesystem::exists(s.cache()));

    // a failure shows the end of its text
    test::write_file(s.data / "bad.xml", "{\"not\": \"xml\"}");
    dialog.epg_input->setText(QString::fromStdString((s.data / "bad.xml").string()));
    // Boxes already recorded are counted first, so the wait sees only the one this failure raises.
    const auto seen = watch.boxes.size();
    button(&dialog, QStringLiteral("↻ Testar / Atualizar EPG"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.boxes.size() > seen; }, 10000));
    EXPECT_EQ(dialog.epg_status->text(), "Falha ao carregar a lista EPG.");
    EXPECT_EQ(watch.boxes.back().text, QStringLiteral("Não foi possível carregar a lista EPG.\n\n") + epg::msg::JSON);
    EXPECT_TRUE(std::filesystem::exists(s.cache()));  // the earlier guide stays

    // "Remover EPG" asks, then the source, the index and the cache go
    owned_watch.reset();
    QString asked;
    // The zero-delay timer fires once the confirmation's modal loop is running; the click on
    // "Remover EPG" blocks in that box until Yes is pressed, so asked is set when click returns.
    QTimer::singleShot(0, [&asked] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    button(&dialog, QStringLiteral("Remover EPG"))->click();
    EXPECT_EQ(asked, "Deseja remover a configuração da lista EPG?");
    EXPECT_EQ(suite.guide().source(), "");
    EXPECT_EQ(suite.guide().status_text(), "EPG não carregado");
    EXPECT_FALSE(std::filesystem::exists(s.cache()));
}

namespace {

// Eight entries that cover the matching rules against kGuide: id, display name with other case and
// spacing, no attributes, an id known only from programmes, that id in another case, a channel
// with no programmes, and a name and tvg-name that both match.
const char* kList =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"news.br\",News\nhttp://h/live/1.ts\n"
    "#EXTINF:-1 tvg-name=\" SPORTS  hd \",Esportes\nhttp://h/live/2.ts\n"
    "#EXTINF:-1,Filmes 24h\nhttp://h/live/3.ts\n"
    "#EXTINF:-1 tvg-id=\"prog.only\",Programas\nhttp://h/live/4.ts\n"
    "#EXTINF:-1 tvg-id=\"PROG.ONLY\",Outra caixa\nhttp://h/live/5.ts\n"
    "#EXTINF:-1 tvg-id=\"nothing\",Nada\nhttp://h/live/6.ts\n"
    "#EXTINF:-1 tvg-id=\"late\",Late\nhttp://h/live/7.ts\n"
    "#EXTINF:-1 tvg-name=\"esporte\" tvg-id=\"none\",News\nhttp://h/live/8.ts\n";

// Exit code starts at -1, which is what stays if the process never ran.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the tool's epg-match command with the given arguments and collects exit code, standard
// output and standard error after waiting up to thirty seconds.
ToolRun run_tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZELVO_TOOL_PATH), QStringList{QStringLiteral("epg-match")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Gives the placeholder for a null entry, otherwise the programme's title from the tool's JSON.
QString program_title(const nlohmann::json& p, const char* none) {
    return p.is_null() ? QString::fromUtf8(none) : QString::fromStdString(p["title"].get<std::string>());
}

}  // namespace

TEST(EpgMatchTool, AgreesWithTheDialogRows) {
    Suite s;
    test::write_file(s.data / "lista.m3u", kList);
    test::write_file(s.data / "guia.xml", kGuide);
    // The same parsed list feeds the dialog, so its rows line up index by index with the tool's
    // rows.
    s.host.list = parse_m3u(kList);
    auto& suite = s.start();
    suite.guide().set_source(QString::fromStdString((s.data / "guia.xml").string()));
    ASSERT_TRUE(s.load_and_wait());
    suite.open_epg();
    auto* dialog = suite.epg_dialog();
    ASSERT_NE(dialog, nullptr);
    // No row filter here, so all eight list entries appear.
    ASSERT_EQ(dialog->model->rowCount(), 8);

    // The tool is run on the raw XML and on the cache the load wrote; both must give the dialog's
    // rows.
    for (const auto& guide : {s.data / "guia.xml", s.cache()}) {
        const ToolRun run = run_tool({QString::fromStdString((s.data / "lista.m3u").string()),
                                      QString::fromStdString(guide.string()), QStringLiteral("--at"),
                                      QStringLiteral("2027-01-15T08:00:00Z")});
        ASSERT_EQ(run.code, 0) << run.err;
        const auto rows = nlohmann::json::parse(run.out);
        ASSERT_EQ(rows.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            const auto& r = rows[static_cast<std::size_t>(i)];
            EXPECT_EQ(r["index"], i);
            // Each expected row is built from the tool's output in the dialog's own format, so any
            // difference in matching shows up as a row mismatch.
            const QString expected = QString::fromUtf8(std::string((*s.host.list)[static_cast<std::size_t>(i)].name())) +
                                     "\nAgora: " + program_title(r["now"], "Sem informação") +
                                     " | Próximo: " + program_title(r["next"], "—");
            EXPECT_EQ(dialog->model->index(i).data().toString(), expected) << "row " << i;
        }
        const auto id = [&](int i) { return rows[static_cast<std::size_t>(i)]["guide_channel"]; };
        EXPECT_EQ(id(0), "news.br");
        EXPECT_EQ(id(1), "sports");  // display name in another case and spacing
        EXPECT_TRUE(id(2).is_null());
        EXPECT_EQ(id(3), "prog.only");
        EXPECT_TRUE(id(4).is_null());  // programme ids match exactly only
        EXPECT_EQ(id(5), "nothing");   // the first candidate when none has programmes
        EXPECT_TRUE(rows[5]["now"].is_null());
        // The current programme for News starts one hour before 08:00 and stops half an hour after
        // it, which is Jornal.
        EXPECT_EQ(rows[0]["now"]["start"], 1800000000 - 3600);
        EXPECT_EQ(rows[0]["now"]["stop"], 1800000000 + 1800);
        EXPECT_TRUE(rows[1]["now"]["stop"].is_null());
        EXPECT_EQ(id(7), "news.br");  // both match; guide channels are tried in document order
    }
    // the same moment as Unix seconds
    const ToolRun seconds = run_tool({QString::fromStdString((s.data / "lista.m3u").string()),
                                      QString::fromStdString((s.data / "guia.xml").string()), "--at", "1800000000"});
    // The same moment given as Unix seconds and as an ISO time must give identical output.
    const ToolRun iso = run_tool({QString::fromStdString((s.data / "lista.m3u").string()),
                                  QString::fromStdString((s.data / "guia.xml").string()), "--at", "2027-01-15T08:00:00Z"});
    EXPECT_EQ(seconds.out, iso.out);
}

// Usage and time errors exit with 2, failures to read the list or guide exit with 1, and in every
// case standard output stays empty.
TEST(EpgMatchTool, ArgumentErrors) {
    test::TempDir dir;
    test::write_file(dir / "l.m3u", kList);
    test::write_file(dir / "g.xml", kGuide);
    test::write_file(dir / "page.xml", "<html><body>x</body></html>");
    const QString l = QString::fromStdString((dir / "l.m3u").string());
    const QString g = QString::fromStdString((dir / "g.xml").string());
    // Each case holds the arguments, the expected exit code and a piece of text that standard
    // error must contain.
    struct Case {
        QStringList args;
        int code;
        std::string err;
    } cases[] = {
        {{}, 2, "uso:"},
        {{l}, 2, "uso:"},
        {{l, g, g}, 2, "uso:"},
        {{l, g, "--at"}, 2, "uso:"},
        {{l, g, "--at", "ontem"}, 2, "TEMPO invalido"},
        {{l, g, "--at", "2027-02-30T00:00:00Z"}, 2, "TEMPO invalido"},
        {{l, g, "--at", "2027-01-15 08:00:00"}, 2, "TEMPO invalido"},
        {{l, g, "--zz"}, 2, "uso:"},
        {{l, "http://127.0.0.1:9/epg.xml"}, 1, "http(s)"},
        {{l, QString::fromStdString((dir / "missing.xml").string())}, 1, epg::msg::FILE_NOT_FOUND},
        {{l, QString::fromStdString((dir / "page.xml").string())}, 1, epg::msg::HTML},
        {{QString::fromStdString((dir / "missing.m3u").string()), g}, 1, "missing.m3u"},
        {{l, QString::fromStdString((dir / "bad.json.gz").string())}, 1, "erro"},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(EpgDialog, SearchUpdateAndDoubleClick) {
    Suite s;
    test::write_file(s.data / "guia.xml", kGuide);
    s.host.list = parse_m3u(kList);
    // a parental filter hides "Late"
    s.host.add_row_filter([](const Channel& c) { return c.name() != "Late"; });
    // With the filter hiding "Late", the dialog lists seven of the eight channels.
    auto& suite = s.start();
    suite.open_epg();
    auto* dialog = suite.epg_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "EPG — Guia de Programação");
    EXPECT_EQ(dialog->status_label->text(), "EPG não carregado");
    EXPECT_EQ(dialog->model->rowCount(), 7);
    // Before any load a row shows the channel name and the no-information placeholders.
    EXPECT_EQ(dialog->model->index(0).data().toString(), "News\nAgora: Sem informação | Próximo: —");

    // "↻ Atualizar EPG" with an empty field does nothing; with a file it loads and refills
    dialog->source_input->setText("   ");
    // A field holding only spaces is treated as empty, so the status does not change.
    dialog->btn_update->click();
    EXPECT_EQ(dialog->status_label->text(), "EPG não carregado");
    dialog->source_input->setText(QString::fromStdString((s.data / "guia.xml").string()));
    dialog->btn_update->click();
    // The loading status is set during the click, before any result arrives.
    EXPECT_EQ(dialog->status_label->text(), "Carregando EPG...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->status_label->text() == "EPG carregado: 5 programas."; }, 10000));
    EXPECT_EQ(dialog->model->index(0).data().toString(), "News\nAgora: Jornal | Próximo: Novela");

    // search: normalised name holds the text and a programme is known
    QSignalSpy filled(dialog, &suite::EPGDialog::filled);
    // filled may already have been emitted by setText, so the count is checked before waiting.
    const auto search = [&](const char* text) {
        filled.clear();
        dialog->search_input->setText(QString::fromUtf8(text));
        EXPECT_TRUE(filled.count() > 0 || filled.wait(5000)) << text;
        return dialog->model->rowCount();
    };
    // Case and surrounding spaces are ignored; both entries named News match and both have
    // programmes through news.br.
    EXPECT_EQ(search("  NEWS "), 2);
    EXPECT_EQ(search("nada"), 0);  // matches by name, no programme
    EXPECT_EQ(search("late"), 0);  // hidden by the filter
    // Only "Programas" matches: its id has programmes, while "Outra caixa" does not contain the
    // text.
    EXPECT_EQ(search("prog"), 1);
    // keystrokes faster than the search: only the last one shows
    dialog->search_input->setText("n");
    // Clearing after the first keystroke means only the refills that follow are counted.
    filled.clear();
    dialog->search_input->setText("nada");
    dialog->search_input->setText("prog");
    ASSERT_TRUE(filled.wait(5000));
    QThreadPool::globalInstance()->waitForDone();  // every search has delivered...
    QCoreApplication::processEvents();             // ...and been looked at
    // Three searches were started but only one refill happened, so earlier results were dropped.
    EXPECT_EQ(filled.count(), 1);
    ASSERT_EQ(dialog->model->rowCount(), 1);

    // a double-click closes the dialog and plays through the suite's path
    QPointer<suite::EPGDialog> guard(dialog);
    const QModelIndex first = dialog->model->index(0);
    // The signal is emitted directly, not through a simulated click, and the only row is
    // "Programas".
    emit dialog->list->doubleClicked(first);
    ASSERT_EQ(s.host.played.size(), 1u);
    EXPECT_EQ(s.host.played[0]->name(), "Programas");
    // The dialog goes away only later, so the test waits for the guard to turn null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));

    // G and the toolbar's guide button open it again
    ASSERT_TRUE(s.host.keys.count(QKeySequence(Qt::Key_G)));
    // The G shortcut registered on the host opens the dialog again.
    s.host.keys[QKeySequence(Qt::Key_G)]->trigger();
    ASSERT_NE(suite.epg_dialog(), nullptr);
    suite.epg_dialog()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return suite.epg_dialog() == nullptr; }, 2000));
    QPushButton* guide_button = nullptr;
    // The guide button is found among the toolbar buttons by object name.
    for (auto* b : s.host.toolbar_buttons)
        if (b->objectName() == "btn_guide_top") guide_button = b;
    ASSERT_NE(guide_button, nullptr);
    EXPECT_EQ(guide_button->toolTip(), "EPG / Guia de programação");
    guide_button->click();
    EXPECT_NE(suite.epg_dialog(), nullptr);
}

TEST(GuideLoad, ClosingCancelsARunningDownload) {
    std::atomic<bool> peer_gone{false};
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        // The header and an open tv element are sent raw, then up to 3000 blocks of 4096 spaces
        // with 20 ms pauses, so the download is still running when the window closes.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<tv>");
        for (int i = 0; i < 3000; ++i) {
            // A failed send or pause means the client dropped the connection, which is what the
            // test waits for.
            if (!c.send(std::string(4096, ' ')) || !c.pause_ms(20)) {
                peer_gone = true;
                return;
            }
        }
    });
    Suite s;
    auto& suite = s.start();
    suite.guide().set_source(QString::fromStdString(server.url("/lento.xml")));
    bool called = false;
    suite.guide().load([&](qint64) { called = true; }, [&](const QString&) { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    // The host's closing signal is emitted by hand, as the window would when it closes.
    emit s.host.events.closing();
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer_gone.load(); }, 10000));
    // The cancelled load has ended and its answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return suite.guide().running_loads() == 0; }, 10000));
    EXPECT_FALSE(called);  // nothing reaches a closing window
}

TEST(SuiteTools, DiagnosticsAndCentre) {
    Suite s;
    auto& suite = s.start();
    // The URL path holds extra segments after live/, and the diagnostics must not show them.
    s.host.playing = channel("Canal Um", "http://h.example/live/joao/segredo/1.ts");
    const QString text = suite.player_diagnostics();
    const QStringList lines = text.split('\n');
    // Diagnostics are eleven lines in a fixed order.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "ZELVO Stream Player v" + QString::fromLatin1(APP_VERSION));
    EXPECT_EQ(lines[1], "Estado VLC: ?");
    EXPECT_EQ(lines[2], "Canal: Canal Um");
    EXPECT_TRUE(lines[3].startsWith("URL: http://h.example/live/")) << lines[3].toStdString();
    EXPECT_FALSE(text.contains("segredo"));
    EXPECT_FALSE(text.contains("joao"));
    EXPECT_EQ(lines[4], "Tempo: 00:00 / 00:00");
    EXPECT_EQ(lines[5], "Resolução: ('?', '?')");
    EXPECT_EQ(lines[6], "Volume: 80%");
    EXPECT_EQ(lines[7], "Formato: auto");
    EXPECT_EQ(lines[8], "Perfil: Padrão");
    EXPECT_EQ(lines[9], "Auto-reconexão: True");
    EXPECT_EQ(lines[10], "EPG: EPG não carregado");

    suite.open_center();
    auto* centre = qobject_cast<suite::CenterDialog*>(suite.last_dialog());
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->windowTitle(), "ZELVO Complete Center");
    // The centre's fourteen buttons in the order they must appear.
    const char* order[] = {"🏠 Home / Continuar", "📅 EPG / Guia", "⌕ Busca global", "🎛 Player+",
                           "★ Pastas de favoritos", "🔒 Controle parental", "👤 Perfis", "☁ Sincronização",
                           "🌐 Provedor Xtream", "Δ Mudanças da lista", "↻ Atualização automática",
                           "ⓘ Detalhes atual", "ⓘ Diagnóstico", "★ Novidades R32"};
    ASSERT_EQ(centre->buttons.size(), 14u);
    QStringList enabled;
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(centre->buttons[i]->text(), QString::fromUtf8(order[i]));
        if (centre->buttons[i]->isEnabled()) enabled << centre->buttons[i]->text();
    }
    // only what is built works; the rest waits for its feature
    EXPECT_EQ(enabled, (QStringList{"📅 EPG / Guia", "🎛 Player+", "ⓘ Diagnóstico"}));
    // Button 12 is "Diagnóstico", which opens with the centre as its parent.
    centre->buttons[12]->click();
    auto* diagnostics = suite.last_dialog();
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_EQ(diagnostics->windowTitle(), "Diagnóstico");
    EXPECT_EQ(diagnostics->parent(), centre);  // opened over the centre
    // Button 1 is the guide, which also opens over the centre.
    centre->buttons[1]->click();
    ASSERT_NE(suite.epg_dialog(), nullptr);
    EXPECT_EQ(suite.epg_dialog()->parent(), centre);
    // a feature that binds its action enables its button
    s.host.bind_action("home", [] {});
    // The centre is closed and opened again so the new binding is seen when its buttons are built.
    centre->close();
    suite.open_center();
    EXPECT_TRUE(qobject_cast<suite::CenterDialog*>(suite.last_dialog())->buttons[0]->isEnabled());
}

TEST(EpgDialog, ListsEveryChannelBeyondAThousand) {
    Suite s;
    std::string text = "#EXTM3U\n";
    // 2500 channels without guide attributes, to check the dialog lists them all.
    for (int i = 0; i < 2500; ++i) text += "#EXTINF:-1,Canal " + std::to_string(i) + "\nhttp://h/live/" + std::to_string(i) + ".ts\n";
    s.host.list = parse_m3u(text);
    auto& suite = s.start();
    suite.open_epg();
    ASSERT_NE(suite.epg_dialog(), nullptr);
    EXPECT_EQ(suite.epg_dialog()->model->rowCount(), 2500);
    // The last row carries the placeholders, since no guide was loaded.
    EXPECT_EQ(suite.epg_dialog()->model->index(2499).data().toString(), "Canal 2499\nAgora: Sem informação | Próximo: —");
}

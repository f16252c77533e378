// Profiles, history, child mode, folders and the library dialogs over the fake host: the stores and
// their bad input, the lock through the dialog, the PIN lock-out and TMDb on a loopback TLS peer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <deque>
#include <filesystem>

#include "core/profiles/content_type.h"
#include "core/profiles/history_store.h"
#include "core/profiles/personal.h"
#include "core/security.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/profiles/library_dialogs.h"
#include "features/profiles/parental_dialog.h"
#include "features/profiles/profiles_feature.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// Answers modal windows as a user would: PIN boxes and text prompts get the next queued answer
// (none: cancel), message boxes are read and closed.
struct Answers : QObject {
    // Queued answers are taken from the front, one for each PIN or text prompt that is shown.
    std::deque<QString> texts;
    std::vector<std::pair<QString, QString>> boxes;  // title, text
    // A 5 ms poll can answer modal windows because exec() runs a nested event loop that still
    // fires this timer.
    QTimer timer;
    Answers() {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            // Message boxes are recorded by title and text, then accepted, so tests can inspect
            // them after the call that raised them.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.emplace_back(box->windowTitle(), box->text());
                box->accept();
            } else if (auto* pin = qobject_cast<PinDialog*>(modal)) {
                if (texts.empty()) return pin->reject();
                pin->input->setText(texts.front());
                texts.pop_front();
                pin->accept();
            } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
                if (texts.empty()) return input->reject();
                input->setTextValue(texts.front());
                texts.pop_front();
                input->accept();
            }
        });
        timer.start();
    }
    // Matches a substring of a box's text, not its title.
    bool saw(const QString& text) const {
        return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.second.contains(text); });
    }
};

// A double click as the system delivers it: the first click, then the second as a double.
void dclick(QListWidget* list, QListWidgetItem* item) {
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

Channel ch(std::string name, std::string group, std::string url, std::vector<Attr> attrs = {}) {
    return Channel::make(name, group, "", url, attrs);
}

struct Rig {
    test::TempDir data;
    std::unique_ptr<test::FakeHost> host;
    std::unique_ptr<suite::CompleteSuiteManager> suite;
    std::unique_ptr<ProfilesFeature> f;
    profiles::TmdbEndpoints tmdb;
    // Favourites live at a fixed application path shared by all tests, so it is removed to keep
    // earlier tests from leaking into this one.
    explicit Rig(profiles::TmdbEndpoints ends = {}) : tmdb(std::move(ends)) {
        fs::remove(storage::app_path(storage::FAVORITES_FILE));
        start();
    }
    // A fresh window side and feature over the same folders; the clock goes on.
    void start(const test::FakeClock* clock = nullptr) {
        host = std::make_unique<test::FakeHost>();
        // Copies the time so lock-out waits measured on the fake clock carry over a restart.
        if (clock) host->clock.at = clock->at;
        // Declares every action the feature binds, and gives groups_overview an empty handler.
        for (const char* id : {"home", "search", "details", "favorite_folders", "parental", "profiles", "groups_overview"})
            host->declare(id);
        host->bind_action("groups_overview", [] {});
        // Indexes used below: 0 is the kids channel, 1 is the fight channel in the Adulto group, 2
        // is the news channel with an empty group, and 3 is a series episode.
        std::vector<Channel> list{ch("Desenhos", "Infantil", "http://h/kids"), ch("Luta", "Adulto", "http://h/fight"),
                                  ch("Notícias", "", "http://h/news"), ch("Filme S01E02", "Séries", "http://h/series/1")};
        host->list = std::make_shared<const std::vector<Channel>>(std::move(list));
        host->counts = build_group_counts(*host->list);
        // The suite starts before the feature is built, because the feature takes the suite and
        // its folder.
        suite = std::make_unique<suite::CompleteSuiteManager>(host->host(), data.path());
        suite->start();
        f = std::make_unique<ProfilesFeature>(host->host(), *suite, suite->suite_dir(), tmdb);
        f->start();
    }
    void stop() {
        // The feature is shut down and destroyed before the suite it was built with.
        f->shutdown();
        f.reset();
        suite->shutdown();
        suite.reset();
    }
    void restart() {
        // The clock is copied before stop() because start() replaces the host that owns it.
        const test::FakeClock clock = host->clock;
        stop();
        start(&clock);
    }
    ~Rig() { stop(); }
    // Returns a shared copy, so callers that keep the channel are not tied to the host's list.
    std::shared_ptr<const Channel> at(std::size_t i) { return std::make_shared<const Channel>((*host->list)[i]); }
    fs::path file(const char* name) { return suite->suite_dir() / name; }
    bool keeps_group(const char* g) { return host->keeps_group(g); }
};

}  // namespace

// ---- rules ----

TEST(ContentType, TableOfCases) {
    using profiles::_content_type;
    using T = profiles::ContentType;
    struct Case {
        Channel c;
        T want;
    };
    const Case cases[] = {
        {ch("Show S02E05", "Variedades", "http://h/1"), T::Series},
        {ch("Show s1 e10", "X", "http://h/2"), T::Series},
        {ch("Show 1x02", "X", "http://h/3"), T::Series},
        {ch("Show ab1x02cd", "X", "http://h/4"), T::Live},  // not a whole word
        {ch("Filme", "Canais", "http://h/movie/u/p/1.ts"), T::Movie},
        {ch("Plain", "Canais filmes", "http://h/x"), T::Live},  // rule 5 before rule 7
        {ch("Plain", "X", "http://h/v.mkv?token=abc"), T::Movie},
        {ch("Plain", "Ação e aventura", "http://h/y"), T::Movie},
        {ch("Plain", "Episódios", "http://h/z"), T::Series},
        {ch("Plain", "X", "http://h/w", {{"tvg-type", "VOD"}}), T::Movie},
        {ch("Plain", "X", "http://h/q"), T::Live},
    };
    // Episode marks such as S02E05, s1 e10 or 1x02 count only as whole words. A /movie/ path or a
    // video extension before the query marks a movie, and group words decide next. tvg-type VOD
    // marks a movie, and anything else is live.
    for (const auto& c : cases) EXPECT_EQ(_content_type(c.c), c.want) << c.c.name() << " / " << c.c.group();
}

TEST(History, ContinueWatchingThresholds) {
    struct Case {
        std::string type;
        std::int64_t pos, len;
        bool in;
    };
    // 100 minutes is 6,000,000 ms. The rows show that a movie at 20 s is out and one at 40 min is
    // in. A series at 96 of 100 min is out near its end, an unknown length of 0 still counts, and
    // live never does.
    const std::int64_t m100 = 100 * 60'000;
    for (const auto& c : {Case{"movie", 20'000, m100, false}, Case{"movie", 40 * 60'000, m100, true},
                          Case{"series", 96 * 60'000, m100, false}, Case{"series", 60'000, 0, true},
                          Case{"live", 40 * 60'000, m100, false}}) {
        profiles::HistoryEntry e;
        e.type = c.type;
        e.position_ms = c.pos;
        e.length_ms = c.len;
        EXPECT_EQ(profiles::continues(e), c.in) << c.type << " " << c.pos;
    }
}

TEST(Stores, BadInputReadsAsDefaultsAndIgnoresWrongValues) {
    test::TempDir dir;
    // profiles: wrong types
    auto doc = profiles::normalise_profiles(json{{"active", "Nobody"}, {"profiles", json::array()}}, {"b", "a"});
    EXPECT_EQ(doc.active, "Padrão");
    EXPECT_EQ(doc.profiles.at("Padrão"), (std::vector<std::string>{"a", "b"}));
    // Non-string favourites are dropped and the strings are kept.
    doc = profiles::normalise_profiles(json{{"active", "Ana"}, {"profiles", {{"Ana", {{"favorites", {"x", 3, nullptr}}}}}}}, {});
    EXPECT_EQ(doc.profiles.at("Ana"), (std::vector<std::string>{"x"}));
    // history: negative and non-numeric positions read 0
    const auto h = profiles::history_from_json(
        json{{"P", {{"u", {{"position_ms", -5}, {"length_ms", "x"}, {"play_count", 2}, {"channel", {{"name", "N"}, {"url", "u"}}}}},
                    {"bad", 7}}},
             {"Q", "not an object"}});
    ASSERT_EQ(h.at("P")->size(), 1u);
    const auto& e = *h.at("P")->at("u");
    EXPECT_EQ(e.position_ms, 0);
    EXPECT_EQ(e.length_ms, 0);
    EXPECT_EQ(e.play_count, 2);
    EXPECT_EQ(e.record().name(), "N");
    EXPECT_TRUE(h.at("Q")->empty());
    // parental: non-lists and non-strings ignored; a damaged hash keeps the lock on
    test::write_file(dir / "parental.json",
                     R"({"pin_hash":"pbkdf2$x$y","hidden_groups":"Adulto","blocked_channels":["http://h/fight",5]})");
    profiles::Parental p(dir / "parental.json");
    EXPECT_TRUE(p.hidden_groups.empty());
    EXPECT_EQ(p.blocked_channels, (std::set<std::string>{"http://h/fight"}));
    // The damaged hash still counts as a set PIN, so the lock stays on while no PIN can verify
    // against it.
    EXPECT_TRUE(p.lock_active());
    EXPECT_FALSE(security::verify_pin("1234", p.pin_hash));
    EXPECT_TRUE(p.is_channel_hidden(ch("Luta", "Adulto", "http://h/fight")));
    // folders
    const auto c = profiles::collections_from_json(json{{"A", {"u1", 2, "u1", "u2"}}, {"B", 3}});
    EXPECT_EQ(c.at("A"), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(c.at("B").empty());
}

TEST(Stores, SearchRulesAndCaps) {
    std::vector<Channel> list;
    for (int i = 0; i < 700; ++i) list.push_back(ch("Canal  Esporte " + std::to_string(i), "Esportes", "u" + std::to_string(i)));
    list.push_back(ch("AÇÃO Total", "Filmes", "ux"));
    // A one-letter query returns nothing.
    EXPECT_TRUE(profiles::search_channels(list, "e", nullptr).empty());
    // Matches 700 channels but returns 600, and the double space in the names matches the single
    // space in the query.
    EXPECT_EQ(profiles::search_channels(list, "canal esporte", nullptr).size(), 600u);  // blanks collapse
    // Capital accented letters match their lower-case forms, and words may come from both the name
    // and the group. Index 700 is the only match.
    EXPECT_EQ(profiles::search_channels(list, "ação total filmes", nullptr), std::vector<std::size_t>{700});
    // The third argument hides channels; returning true for all leaves nothing.
    EXPECT_TRUE(profiles::search_channels(list, "ação", [](const Channel&) { return true; }).empty());
    // A trailing parenthesised year and the blanks around it are stripped. A year without
    // parentheses stays, and so does a parenthesised 1899.
    EXPECT_EQ(profiles::tmdb_title("Matrix (1999)"), "Matrix");
    EXPECT_EQ(profiles::tmdb_title("Duna (2021) "), "Duna");
    EXPECT_EQ(profiles::tmdb_title("Blade Runner 2049"), "Blade Runner 2049");
    EXPECT_EQ(profiles::tmdb_title("Old (1899)"), "Old (1899)");
}

TEST(HistoryStore, WritesOnThePoolCoalescedAndSurvivesRestart) {
    test::TempDir dir;
    QThreadPool pool;
    const auto file = dir / "history.json";
    {
        profiles::HistoryStore store(file, &pool);
        QSignalSpy written(&store, &profiles::HistoryStore::written);
        const Channel film = ch("Filme", "Filmes", "http://h/movie/1.mp4");
        store.record_start("A", film, 100);
        // Twenty progress updates follow one start, all well inside the coalescing window.
        for (int i = 1; i <= 20; ++i) store.record_progress("A", film, i * 1000, 60'000, 100 + i);
        store.record_start("B", film, 300);
        // The first write lands within 5 s, and no second one follows in twice the window, so all
        // 22 calls share one write.
        ASSERT_TRUE(written.wait(5000));
        EXPECT_FALSE(written.wait(2 * profiles::HistoryStore::kCoalesceMs));  // one burst, one write
        EXPECT_EQ(store.writes_done(), 1);
        const json on_disk = storage::load_json(file);
        // The last progress was 20 × 1000 ms. The play count stays 1 because only starts add
        // plays, and the /movie/ address gives type "movie".
        EXPECT_EQ(on_disk["A"]["http://h/movie/1.mp4"]["position_ms"], 20000);
        EXPECT_EQ(on_disk["A"]["http://h/movie/1.mp4"]["play_count"], 1);
        EXPECT_EQ(on_disk["A"]["http://h/movie/1.mp4"]["type"], "movie");
        EXPECT_EQ(on_disk["B"]["http://h/movie/1.mp4"]["last_played"], 300);
        // Negative position and length are stored as 0 while last_played still moves to 400. The
        // pending write happens when the store is destroyed.
        store.record_progress("A", film, -4, -1, 400);
        // closing writes what is pending
    }
    profiles::HistoryStore again(file, &pool);
    const auto e = again.entry("A", "http://h/movie/1.mp4");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->position_ms, 0);
    EXPECT_EQ(e->length_ms, 0);
    EXPECT_EQ(e->last_played, 400);
    // A damaged file reads empty and is kept aside before anything overwrites it.
    test::write_file(dir / "broken.json", "{\"A\": {");
    profiles::HistoryStore broken(dir / "broken.json", &pool);
    EXPECT_TRUE(broken.table("A").empty());
    // The damaged file is copied aside with a .corrupt suffix, so a later save cannot destroy what
    // was in it.
    EXPECT_TRUE(fs::exists(dir / "broken.json.corrupt"));
}

// ---- profiles ----

TEST(Profiles, SwitchReplacesFavouritesAndDeleteDropsHistory) {
    Rig rig;
    Answers answers;
    auto& favs = rig.host->favorites();
    favs.add("http://h/kids");
    // Surrounding blanks are trimmed, and names come back sorted.
    rig.f->create_profile(QStringLiteral("  Ana "));
    EXPECT_EQ(rig.f->profile_names(), (std::vector<std::string>{"Ana", "Padrão"}));
    // Records history for the profile active at that moment, which is the default one.
    rig.f->_record_start(*rig.at(0));
    // Switching saves the current favourites into the old profile, loads the new profile's empty
    // list, and rewrites the shared favourites file.
    rig.f->switch_profile(QStringLiteral("Ana"));
    EXPECT_EQ(rig.host->statuses.back(), "Perfil ativo: Ana");
    EXPECT_EQ(favs.size(), 0u);
    EXPECT_EQ(storage::load_json(storage::app_path(storage::FAVORITES_FILE)), json::array());
    favs.add("http://h/news");
    rig.f->_record_start(*rig.at(2));
    // Switching back restores the kids entry, while the news favourite stays stored under the
    // other profile in profiles.json.
    rig.f->switch_profile(QStringLiteral("Padrão"));
    EXPECT_EQ(favs.urls(), std::vector<std::string>{"http://h/kids"});
    EXPECT_EQ(storage::load_json(storage::app_path(storage::FAVORITES_FILE)), json::array({"http://h/kids"}));
    EXPECT_EQ(storage::load_json(rig.file("profiles.json"))["profiles"]["Ana"]["favorites"], json::array({"http://h/news"}));
    // the active one is refused, another goes with its history
    rig.f->delete_profile(QStringLiteral("Padrão"));
    // The refusal appears as a message box that may come after the call returns, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.saw("Troque de perfil antes de excluir o perfil ativo."); }, 3000));
    EXPECT_EQ(rig.f->profile_names().size(), 2u);
    EXPECT_TRUE(rig.f->history().entry("Ana", "http://h/news"));
    // Deleting a non-active profile also drops its history entries.
    rig.f->delete_profile(QStringLiteral("Ana"));
    EXPECT_EQ(rig.f->profile_names(), std::vector<std::string>{"Padrão"});
    EXPECT_FALSE(rig.f->history().entry("Ana", "http://h/news"));
    // History writes are coalesced on the pool, so flush before reading the file.
    rig.f->history().flush();
    EXPECT_FALSE(storage::load_json(rig.file("history.json")).contains("Ana"));
}

// The player ended inside the 6-s sync: the favourites file is newer than the profile's copy, and the
// next start keeps it instead of applying the older profile over it.
TEST(Profiles, FavouritesSavedAfterTheLastSyncSurviveTheNextStart) {
    Rig rig;
    rig.host->favorites().add("http://h/kids");
    const test::FakeClock clock = rig.host->clock;
    const auto profiles_file = rig.file("profiles.json");
    // Stopping syncs the kids favourite into the profile before the file is edited behind its
    // back.
    rig.stop();  // the profile now holds kids
    const auto fav_file = storage::app_path(storage::FAVORITES_FILE);
    storage::save_json(fav_file, json::array({"http://h/kids", "http://h/news"}));
    // The favourites file is set 2 s newer than profiles.json, so the next start adopts the file
    // and copies it into the profile.
    fs::last_write_time(fav_file, fs::last_write_time(profiles_file) + std::chrono::seconds(2));
    rig.start(&clock);
    const std::vector<std::string> both{"http://h/kids", "http://h/news"};
    EXPECT_EQ(rig.host->favorites().urls(), both);
    EXPECT_EQ(storage::load_json(rig.file("profiles.json"))["profiles"]["Padrão"]["favorites"], json(both));
    // An older favourites file gives way to the profile, as at any start.
    storage::save_json(fav_file, json::array());
    fs::last_write_time(fav_file, fs::last_write_time(rig.file("profiles.json")) - std::chrono::seconds(2));
    rig.restart();
    EXPECT_EQ(rig.host->favorites().urls(), both);
}

TEST(Profiles, DialogButtons) {
    Rig rig;
    Answers answers;
    rig.host->action("profiles")->trigger();
    // last_dialog is read through data() and isNull(), and other tests wait for it to become null
    // when the dialog closes.
    auto* dialog = qobject_cast<ProfilesDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(dialog);
    // The active profile is marked with a check mark before its name.
    EXPECT_EQ(dialog->list->item(0)->text(), "✓ Padrão");
    // Queued before the click, because Add opens a modal name prompt that the timer answers.
    answers.texts = {QStringLiteral("Bia")};
    QTest::mouseClick(dialog->btn_add, Qt::LeftButton);
    ASSERT_EQ(dialog->list->count(), 2);
    dialog->list->setCurrentRow(0);  // "Bia"
    QTest::mouseClick(dialog->btn_use, Qt::LeftButton);
    EXPECT_EQ(rig.f->active_profile(), "Bia");
    EXPECT_EQ(dialog->list->item(0)->text(), "✓ Bia");
    // Row 1 is now the default profile, which is no longer active, so deleting it succeeds.
    dialog->list->setCurrentRow(1);
    QTest::mouseClick(dialog->btn_delete, Qt::LeftButton);
    EXPECT_EQ(dialog->list->count(), 1);
}

// ---- child mode ----

TEST(Parental, ThroughTheDialogAGroupDisappearsEverywhere) {
    Rig rig;
    Answers answers;
    rig.host->favorites().add("http://h/fight");
    rig.f->_record_start(*rig.at(1));
    // No PIN: a listed group hides nothing.
    rig.f->parental().hidden_groups = {"Adulto"};
    rig.f->parental().refresh_cache();
    EXPECT_TRUE(rig.keeps_group("Adulto"));
    // Cleared so the dialog starts with nothing hidden.
    rig.f->parental().hidden_groups.clear();

    rig.host->action("parental")->trigger();
    auto* dialog = qobject_cast<ParentalDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->summary->text(), "MODO CRIANÇA ATIVO  •  0 grupo(s) oculto(s)  •  0 canal(is) oculto(s)");
    // groups: sorted case-insensitively, the empty one as "Sem grupo"
    QStringList groups;
    for (int i = 0; i < dialog->group_list->count(); ++i) groups << dialog->group_list->item(i)->text();
    EXPECT_EQ(groups, (QStringList{"Adulto", "Infantil", "Sem grupo", "Séries"}));
    EXPECT_EQ(dialog->channel_info->text(), "4 canal(is) encontrado(s).");
    // Filtering to one group lets the block button act on just that row.
    dialog->group_search->setText("adu");
    ASSERT_EQ(dialog->group_list->count(), 1);
    QTest::mouseClick(dialog->btn_block_groups, Qt::LeftButton);
    EXPECT_EQ(rig.f->parental().hidden_groups, (std::set<std::string>{"Adulto"}));
    dialog->channel_search->setText("notícias");
    ASSERT_EQ(dialog->channel_list->count(), 1);
    QTest::mouseClick(dialog->btn_block_channels, Qt::LeftButton);
    // save without a PIN asks for one first
    answers.texts = {QStringLiteral("4321")};
    QTest::mouseClick(dialog->btn_save, Qt::LeftButton);
    EXPECT_TRUE(answers.saw("Defina um PIN antes de salvar e ocultar os grupos/canais."));
    // The dialog closes after a successful save, and the status line comes after that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.f->last_dialog.isNull(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !rig.host->statuses.empty() &&
               rig.host->statuses.back() == "Modo Criança ativo: grupos e canais selecionados foram ocultados.";
    }, 3000));
    EXPECT_TRUE(rig.f->parental_lock_active());
    // The stored hash verifies the PIN chosen through the prompt.
    EXPECT_TRUE(security::verify_pin("4321", storage::load_json(rig.file("parental.json"))["pin_hash"].get<std::string>()));

    // groups page, rows, favourites, search, Home: gone
    EXPECT_FALSE(rig.keeps_group("Adulto"));
    EXPECT_TRUE(rig.keeps_group("Infantil"));
    // Index 1 is hidden by its group and index 2 by its blocked address.
    EXPECT_FALSE(rig.host->kept((*rig.host->list)[1]));
    EXPECT_FALSE(rig.host->kept((*rig.host->list)[2]));  // blocked by URL
    // The fight favourite and its history entry are filtered out of the favourites and recent
    // lists.
    EXPECT_TRUE(rig.f->favorite_channels().empty());
    EXPECT_TRUE(rig.f->recent_entries().empty());
    rig.host->action("search")->trigger();
    auto* search = qobject_cast<GlobalSearchDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(search);
    // Typing two letters triggers a single refill after the last key, and "lu" matches only the
    // hidden channel, so nothing is listed.
    QSignalSpy refilled(search, &GlobalSearchDialog::refilled);
    QTest::keyClicks(search->input, "lu");
    ASSERT_TRUE(refilled.wait(2000));
    EXPECT_EQ(refilled.count(), 1);  // once, after the last key
    EXPECT_EQ(search->list->count(), 0);
    EXPECT_EQ(search->info->text(), "0 resultado(s) exibidos.");
    search->close();

    // a folder's double-click on it: refused, the box after the call returned
    rig.f->collections()["Geral"] = {"http://h/fight", "http://h/kids"};
    rig.host->action("favorite_folders")->trigger();
    auto* folders = qobject_cast<CollectionsDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->members->count(), 2);
    const auto played = rig.host->played.size();
    auto* item = folders->members->item(1);
    ASSERT_TRUE(item->text().startsWith("Luta"));
    dclick(folders->members, item);
    // The refusal box is shown after the double click has returned, hence the wait, and nothing is
    // played.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.saw("Este conteúdo está oculto pelo Controle Parental."); }, 3000));
    EXPECT_EQ(answers.boxes.back().first, "Modo Criança");
    EXPECT_EQ(rig.host->played.size(), played);
    // every origin but a local file is refused
    for (auto origin : {host::PlayOrigin::List, host::PlayOrigin::Catalog, host::PlayOrigin::Feature,
                        host::PlayOrigin::Resume, host::PlayOrigin::Suite})
        EXPECT_FALSE(rig.host->play(rig.at(1), origin));
    EXPECT_TRUE(rig.host->play(rig.at(1), host::PlayOrigin::LocalFile));
    folders->close();

    // a list loaded later: its locked group and blocked URL stay hidden, before and after delivery
    rig.host->list = std::make_shared<const std::vector<Channel>>(
        std::vector<Channel>{ch("Outra luta", "Adulto", "http://h/fight2"), ch("Notícias", "Jornal", "http://h/news"),
                             ch("Livre", "Jornal", "http://h/free")});
    // Checked before and after list_delivered, so the filter holds whether or not the feature has
    // seen the new list.
    for (int delivered = 0; delivered < 2; ++delivered) {
        EXPECT_FALSE(rig.host->kept((*rig.host->list)[0]));
        EXPECT_FALSE(rig.host->kept((*rig.host->list)[1]));
        EXPECT_TRUE(rig.host->kept((*rig.host->list)[2]));
        emit rig.host->events.list_delivered(QString());
    }

    // a restart keeps the lock; the right PIN lifts it until the next save
    rig.restart();
    EXPECT_FALSE(rig.keeps_group("Adulto"));
    answers.texts = {QStringLiteral("4321")};
    EXPECT_TRUE(rig.f->unlock_parental());
    EXPECT_TRUE(rig.keeps_group("Adulto"));
}

TEST(Parental, SavingHidesWhatPlaysNow) {
    Rig rig;
    Answers answers;
    ASSERT_TRUE(rig.host->play(rig.at(1), host::PlayOrigin::List));
    // A PIN is set and marked unlocked in memory, so activating asks for no PIN.
    rig.f->parental().pin_hash = security::hash_pin("1");
    rig.f->parental().unlocked = true;
    rig.host->action("parental")->trigger();
    auto* dialog = qobject_cast<ParentalDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(dialog);
    dialog->group_search->setText("Adulto");
    QTest::mouseClick(dialog->btn_block_groups, Qt::LeftButton);
    // Snapshot of the stop count, since activation stops the hidden channel that is playing.
    const int stops = rig.host->stops;
    QTest::mouseClick(dialog->btn_activate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.host->stops > stops; }, 3000));
    EXPECT_EQ(rig.host->current_channel(), nullptr);
}

TEST(Parental, LegacyDigestUnlocksAndIsRewritten) {
    Rig rig;
    Answers answers;
    rig.f->parental().pin_hash = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";  // "1234"
    rig.f->parental().hidden_groups = {"Adulto"};
    rig.f->parental().refresh_cache();
    // The stored digest counts as a PIN, so the group is hidden before unlocking.
    EXPECT_FALSE(rig.keeps_group("Adulto"));
    answers.texts = {QStringLiteral("1234")};
    ASSERT_TRUE(rig.f->unlock_parental());
    const std::string stored = storage::load_json(rig.file("parental.json"))["pin_hash"].get<std::string>();
    // rfind at position 0 checks the prefix. After a successful unlock the stored hash is in
    // pbkdf2 form and still verifies the same PIN.
    EXPECT_EQ(stored.rfind("pbkdf2$", 0), 0u);
    EXPECT_TRUE(security::verify_pin("1234", stored));
    EXPECT_TRUE(rig.keeps_group("Adulto"));
}

TEST(Parental, WrongPinsEarnAGrowingWaitThatSurvivesARestart) {
    Rig rig;
    Answers answers;
    rig.f->parental().pin_hash = security::hash_pin("2468");
    rig.f->parental().save();
    const QString wait30 = "Muitas tentativas incorretas. Tente novamente em 30 s.";
    // Five wrong PINs, each answered with "PIN incorreto.".
    for (int i = 0; i < 5; ++i) {
        answers.texts = {QStringLiteral("0000")};
        EXPECT_FALSE(rig.f->unlock_parental());
    }
    EXPECT_EQ(answers.boxes.back().second, "PIN incorreto.");
    // the sixth try: no PIN box, the wait
    answers.texts = {QStringLiteral("2468")};
    EXPECT_FALSE(rig.f->unlock_parental());
    EXPECT_EQ(answers.boxes.back(), (std::pair<QString, QString>{"PIN", wait30}));
    // The queued PIN was never taken, proving that no PIN prompt was shown during the wait.
    EXPECT_EQ(answers.texts.size(), 1u);
    answers.texts.clear();
    // 31 s moves past the 30 s wait. One more wrong PIN doubles the next wait to 60 s, and that
    // wait survives the restart through parental_attempts.json.
    rig.host->clock.at = rig.host->clock.at.addSecs(31);
    answers.texts = {QStringLiteral("0000")};
    EXPECT_FALSE(rig.f->unlock_parental());
    rig.restart();
    EXPECT_FALSE(rig.f->unlock_parental());
    EXPECT_EQ(answers.boxes.back().second, "Muitas tentativas incorretas. Tente novamente em 60 s.");
    rig.host->clock.at = rig.host->clock.at.addSecs(61);
    answers.texts = {QStringLiteral("2468")};
    // After the 60 s pass, the right PIN unlocks and the failure count is reset both in memory and
    // on disk.
    EXPECT_TRUE(rig.f->unlock_parental());
    EXPECT_EQ(rig.f->attempts().failures(), 0);
    EXPECT_EQ(storage::load_json(rig.file("parental_attempts.json"))["failures"], 0);
    // the longest wait is 15 minutes
    profiles::PinAttempts a(rig.data / "a.json");
    // Twenty failures at time 0 are capped at a 900 s wait.
    for (int i = 0; i < 20; ++i) a.failed(0);
    EXPECT_EQ(a.wait_seconds(0), 900);
}

TEST(Parental, AFailedSaveIsReportedAndTheLockStays) {
    Rig rig;
    Answers answers;
    fs::remove(rig.file("parental.json"));
    // A directory at the file's path makes every save fail.
    fs::create_directories(rig.file("parental.json"));  // a folder in its place: the write fails
    rig.host->action("parental")->trigger();
    auto* dialog = qobject_cast<ParentalDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(dialog);
    answers.texts = {QStringLiteral("9999")};
    // Setting the PIN reports the failed save and never shows the success message.
    QTest::mouseClick(dialog->btn_pin, Qt::LeftButton);
    ASSERT_TRUE(answers.saw("Não foi possível salvar o Controle Parental.\n\n"));
    EXPECT_FALSE(answers.saw("PIN salvo."));
    dialog->group_search->setText("Adulto");
    QTest::mouseClick(dialog->btn_block_groups, Qt::LeftButton);
    const auto boxes = answers.boxes.size();
    QTest::mouseClick(dialog->btn_save, Qt::LeftButton);
    EXPECT_GT(answers.boxes.size(), boxes);
    EXPECT_EQ(answers.boxes.back().first, "Controle parental");
    EXPECT_TRUE(answers.boxes.back().second.startsWith("Não foi possível salvar o Controle Parental."));
    // The lock and the hidden group stay in place, and no activation status is shown.
    EXPECT_TRUE(rig.f->parental_lock_active());
    EXPECT_FALSE(rig.keeps_group("Adulto"));
    for (const auto& s : rig.host->statuses) EXPECT_FALSE(s.startsWith("Modo Criança ativo"));
}

// ---- library ----

TEST(Library, HomeListsAndResume) {
    Rig rig;
    auto film = std::make_shared<const Channel>(ch("Filme (2019)", "Filmes", "http://h/movie/7.mp4"));
    // 40 of 100 minutes puts the film in the continue list. The kids channel, recorded next, is
    // live and appears only under recent.
    rig.f->_record_start(*film);
    rig.f->_record_progress(*film, 40 * 60'000, 100 * 60'000);
    rig.f->_record_start(*rig.at(0));
    rig.host->favorites().add("http://h/kids");
    rig.host->action("home")->trigger();
    auto* home = qobject_cast<HomeDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(home);
    ASSERT_EQ(home->continue_list->count(), 1);
    // Each entry shows name, then group and the saved position as mm:ss.
    EXPECT_EQ(home->continue_list->item(0)->text(), "Filme (2019)\nFilmes • 40:00");
    EXPECT_EQ(home->recent_list->count(), 2);
    EXPECT_EQ(home->favorites_list->count(), 1);
    // The now list shows a placeholder when the channel has no guide data.
    EXPECT_EQ(home->now_list->item(0)->text(), "Desenhos\nAgora: Sem EPG  |  Próximo: —");
    auto* item = home->continue_list->item(0);
    // A double click resumes the film and closes the Home dialog.
    dclick(home->continue_list, item);
    ASSERT_FALSE(rig.host->played.empty());
    EXPECT_EQ(rig.host->played.back()->url(), "http://h/movie/7.mp4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.f->last_dialog.isNull(); }, 2000));
}

TEST(Library, DetailsAndTmdbOnLoopbackTls) {
    // Guards status and reply, which the server thread reads while the test changes them.
    std::mutex mu;
    int status = 200;
    std::string reply = R"({"results":[{"name":"Filme","first_air_date":"2019-05-01","vote_average":7.5,
        "overview":"Uma sinopse.","poster_path":"/p.png"}]})";
    // A 4×4 PNG served as the poster image.
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
    }
    test::TestHttpServer server(
        [&](const test::TestRequest& r, test::TestConnection& c) {
            std::lock_guard lock(mu);
            // Poster paths get the image. Other paths get JSON, with an error body when status is
            // 400 or above.
            if (r.target.rfind("/t/p/w500/", 0) == 0) c.send(test::http_response(200, png.toStdString()));
            else c.send(test::http_response(status, status >= 400 ? R"({"status_message":"bad key"})" : reply));
        },
        true);
    // The API and image bases both point at the local server, and the CA file is passed so the
    // client accepts the test certificate.
    profiles::TmdbEndpoints ends{server.url(""), server.url(""), server.ca_file().string()};
    Rig rig(ends);
    Answers answers;
    rig.host->playing = std::make_shared<const Channel>(
        ch("Filme (2019)", "Filmes", "http://h/movie/7.mp4", {{"tvg-name", "F"}, {"group-title", "Filmes"}}));
    rig.f->_record_start(*rig.host->playing);
    rig.host->action("details")->trigger();
    auto* d = qobject_cast<MediaDetailsDialog*>(rig.f->last_dialog.data());
    ASSERT_TRUE(d);
    // Before a lookup, the details list the channel's M3U attributes in key order.
    EXPECT_EQ(d->text->toPlainText(), "Informações M3U:\ngroup-title: Filmes\ntvg-name: F");
    EXPECT_EQ(d->poster->text(), "Sem pôster");
    QSignalSpy done(d, &MediaDetailsDialog::lookup_finished);
    // The key prompt is answered from the queue.
    answers.texts = {QStringLiteral("k3y-secret")};
    QTest::mouseClick(d->btn_tmdb, Qt::LeftButton);
    // The button stays disabled while the lookup runs and is enabled again when it finishes.
    EXPECT_FALSE(d->btn_tmdb->isEnabled());
    ASSERT_TRUE(done.wait(15000));
    EXPECT_TRUE(d->btn_tmdb->isEnabled());
    EXPECT_EQ(d->text->toPlainText(), "TMDb\nTítulo: Filme\nData: 2019-05-01\nAvaliação: 7.5\n\nUma sinopse.");
    ASSERT_FALSE(server.requests().empty());
    const std::string target = server.requests().front().target;
    // The year is stripped from the title, and the query carries the key and the pt-BR language.
    EXPECT_EQ(target, "/3/search/multi?api_key=k3y-secret&query=Filme&language=pt-BR");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->poster->pixmap().isNull(); }, 10000));
    // the key is stored protected
    const std::string stored = storage::load_json(rig.file("suite_settings.json"))["tmdb_api_key"].get<std::string>();
    EXPECT_NE(stored, "k3y-secret");
    EXPECT_EQ(rig.f->tmdb_key(), "k3y-secret");
    // 401: a warning without the key
    {
        std::lock_guard lock(mu);
        // A 401 gives a warning box whose text never contains the key.
        status = 401;
    }
    QTest::mouseClick(d->btn_tmdb, Qt::LeftButton);
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(answers.boxes.back().first, "TMDb");
    EXPECT_FALSE(answers.boxes.back().second.isEmpty());
    EXPECT_FALSE(answers.boxes.back().second.contains("k3y-secret"));
    {
        std::lock_guard lock(mu);
        status = 200;
        // An empty results list gives the "no results" message.
        reply = R"({"results":[]})";
    }
    QTest::mouseClick(d->btn_tmdb, Qt::LeftButton);
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(answers.boxes.back().second, "Nenhum resultado encontrado.");
    {
        std::lock_guard lock(mu);
        // A reply without a results key gives an error that mentions the results.
        reply = R"({"page":1})";
    }
    QTest::mouseClick(d->btn_tmdb, Qt::LeftButton);
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(answers.boxes.back().first, "TMDb");
    EXPECT_TRUE(answers.boxes.back().second.contains("resultados"));
    // a closed dialog drops the reply
    QTest::mouseClick(d->btn_tmdb, Qt::LeftButton);
    d->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.f->last_dialog.isNull(); }, 2000));
    // The lookup ends on the pool and its queued reply finds no dialog: no box.
    const auto boxes = answers.boxes.size();
    // Waiting for the pool and then delivering posted events runs the late reply, and no box is
    // added.
    EXPECT_TRUE(rig.host->pool()->waitForDone(15000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers.boxes.size(), boxes);
}

TEST(Library, PlainTmdbKeyIsProtectedAtStart) {
    test::TempDir dir;
    fs::create_directories(dir / "complete_suite");
    // A settings file holding the key as plain text next to another setting.
    test::write_file(dir / "complete_suite" / "suite_settings.json", R"({"auto_reconnect":true,"tmdb_api_key":"plain"})");
    test::FakeHost host;
    suite::CompleteSuiteManager suite(host.host(), dir.path());
    // Only constructing the feature already rewrites the key in protected form and keeps the other
    // setting.
    ProfilesFeature f(host.host(), suite, suite.suite_dir());
    const json data = storage::load_json(dir / "complete_suite" / "suite_settings.json");
    EXPECT_NE(data["tmdb_api_key"], "plain");
    EXPECT_TRUE(data["auto_reconnect"].get<bool>());
    EXPECT_EQ(f.tmdb_key(), "plain");
}

// The R32 layer on a fake host: zapping, typed numbers, the last channel and its resume, the
// tray's absence, broken channels, the settings file and the automatic guide source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "core/app_log.h"
#include "core/channel_tester.h"
#include "core/r32_settings.h"
#include "core/storage.h"
#include "core/zapping.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/features_r32/r32_center_dialog.h"
#include "features/features_r32/r32_manager.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/queued_events.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"

using namespace zelvo;
using r32::R32Manager;

namespace {

namespace fs = std::filesystem;

// Channel i's address. Tests identify the playing channel by comparing against this string, so
// channel n is recognised by its number.
std::string live_url(int i) { return "http://127.0.0.1:9/live/u/p/" + std::to_string(i) + ".ts"; }

// Channels are numbered from 1, so row r of the list holds "Canal r+1" with live_url(r+1).
ChannelList make_list(int n) {
    std::vector<Channel> records;
    for (int i = 1; i <= n; ++i)
        records.push_back(Channel::make("Canal " + std::to_string(i), "Demo", "", live_url(i)));
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

// Builds a standalone channel in group "G" that belongs to no list, used for channels the R32
// layer cannot find among the rows.
std::shared_ptr<const Channel> record(std::string_view name, std::string_view url) {
    return std::make_shared<const Channel>(Channel::make(name, "G", "", url));
}

// Reads the whole file as bytes. A missing file yields an empty string, because the failed stream
// gives no characters.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test fixture holding a temporary data folder, a fake host and the manager. The host must be
// set up before start(), because the manager is created there.
struct Layer {
    test::TempDir data{"r32"};
    test::FakeHost host;
    std::unique_ptr<R32Manager> r32;

    // Declares the feature ids on the fake host before any manager exists; the host later exposes
    // actions by these ids, such as "channel_tester".
    explicit Layer(int channels = 20) {
        for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester", "mute", "home",
                               "search", "guide", "groups_overview", "details"})
            host.declare(QLatin1String(id));
        show_rows(make_list(channels));
    }
    // Maps screen position i to list row i for the whole list. A null list leaves no rows, which
    // is how EmptyListOnlySays empties the screen.
    void show_rows(ChannelList list) {
        host.list = std::move(list);
        host.current_rows.clear();
        for (std::size_t i = 0; host.list && i < host.list->size(); ++i) host.current_rows.push_back(i);
    }
    // Creates and starts the manager over the current host state. Tests that need a manager that
    // is not yet started construct it directly instead.
    R32Manager& start(r32::SuiteLinks links = {}) {
        r32 = std::make_unique<R32Manager>(host.host(), std::move(links), data.path());
        r32->start();
        return *r32;
    }
    QString status() const { return host.statuses.empty() ? QString() : host.statuses.back(); }
    std::string playing_url() const { return host.playing ? std::string(host.playing->url()) : std::string(); }
    // Keyboard tests need the parent window active. The ASSERT inside this void helper only aborts
    // the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void activate() {
        host.parent.show();
        host.parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.parent));
    }
    // Reads the settings file as written on disk, or an empty object when it is missing or
    // unreadable, to check what was actually saved.
    json stored() const { return storage::load_json(data / r32::kSettingsFile, json::object()); }
};

// ---- the rules ----

TEST(ZapRules, TargetWrapsAndStartsFromCurrentOrSelection) {
    struct Case {
        std::optional<std::size_t> current, selected;
        int step;
        std::size_t count, expected;
    };
    // Worked example: playing 4 of 5 with step 1 gives (4+1) mod 5 = 0. Position 9 is not below
    // count 5, so it counts as absent, and absent with no selection moving forward gives 0, the
    // first row.
    const Case cases[] = {
        {0, {}, -1, 5, 4},    // first, back: the last
        {4, {}, 1, 5, 0},     // last, forward: the first
        {2, 0, 1, 5, 3},      // the playing channel wins over the selection
        {{}, 3, 1, 5, 4},     // absent: from the selection
        {{}, 0, -1, 5, 4},
        {{}, {}, 1, 5, 0},    // absent, no selection: forward lands on the first
        {{}, {}, -1, 5, 4},   // and back on the last
        {{}, {}, 1, 1, 0},
        {0, {}, -1, 1, 0},
        {9, {}, 1, 5, 0},     // a stale position counts as absent
    };
    for (const auto& c : cases)
        EXPECT_EQ(r32::zap_target(c.current, c.selected, c.step, c.count), c.expected)
            << "step " << c.step << " current " << c.current.value_or(99) << " selected " << c.selected.value_or(99);
}

// push_digit keeps the last five digits, so "123456" leaves "23456". number_to_row is 1-based:
// "12" of 20 gives row 11. Zero, values above count, an empty string and an empty list give
// nothing.
TEST(ZapRules, DigitsAndNumbers) {
    std::string d;
    for (char c : std::string("123456")) d = r32::push_digit(d, c);
    EXPECT_EQ(d, "23456");
    EXPECT_EQ(r32::number_to_row("12", 20), 11u);
    EXPECT_EQ(r32::number_to_row("20", 20), 19u);
    EXPECT_FALSE(r32::number_to_row("21", 20));
    EXPECT_FALSE(r32::number_to_row("00", 20));
    EXPECT_FALSE(r32::number_to_row("0", 20));
    EXPECT_FALSE(r32::number_to_row("", 20));
    EXPECT_FALSE(r32::number_to_row("1", 0));
}

TEST(ZapRules, WhichChannelMayBeStoredAsLast) {
    // Only the plain http live address is storable. File URLs, absolute paths, drive letters of
    // either case, timeshift paths, a live address with utc/lutc query parameters and an empty
    // address are not.
    const std::pair<std::shared_ptr<const Channel>, bool> cases[] = {
        {record("Ao vivo", "http://h/live/u/p/1.ts"), true},
        {record("Arquivo", "file:///tmp/a.mkv"), false},
        {record("Caminho", "/x"), false},
        {record("Drive", "C:\\x\\a.mkv"), false},
        {record("Drive minusculo", "d:\\a.mkv"), false},
        {record("Catch-up", "http://h/timeshift/u/p/60/2027-01-15:07-00/1.ts"), false},
        // A catch-up copy whose address does not say so.
        {record("⏪ Jornal", "http://h/live/u/p/1.ts?utc=1800000000&lutc=1800003600"), false},
        {record("Sem endereço", ""), false},
    };
    for (const auto& [channel, storable] : cases) EXPECT_EQ(r32::storable_as_last(*channel), storable) << channel->name();
}

// ---- the settings file ----

TEST(R32SettingsFile, WrongTypesReadAsDefaultsAndUnknownKeysStay) {
    // Values of the wrong type read as defaults: "sim" for epg_auto gives true, 1 for hide_broken
    // gives false, "3" for the offset gives 0, and a last_channel without a url gives none. A
    // correctly typed false for resume_last_channel is kept.
    test::TempDir dir("r32s");
    const auto file = dir / r32::kSettingsFile;
    storage::save_json(file, json{{"epg_auto", "sim"},
                                  {"resume_last_channel", false},
                                  {"last_channel", json{{"name", "Sem url"}}},
                                  {"catchup_tz_offset_hours", "3"},
                                  {"hide_broken", 1},
                                  {"outra_chave", 7}});
    r32::R32Settings s(file);
    EXPECT_TRUE(s.epg_auto());
    EXPECT_FALSE(s.resume_last_channel());
    EXPECT_FALSE(s.last_channel());
    EXPECT_EQ(s.catchup_tz_offset_hours(), 0);
    EXPECT_FALSE(s.hide_broken());
    EXPECT_FALSE(s.tray_hint_shown());
    // flush writes back the unknown key "outra_chave", the new value and defaults for keys that
    // were absent, such as record_dir "".
    s.set("minimize_to_tray", true);
    ASSERT_TRUE(s.flush());
    const json back = storage::load_json(file);
    EXPECT_EQ(back["outra_chave"], 7);
    EXPECT_EQ(back["minimize_to_tray"], true);
    EXPECT_EQ(back["record_dir"], "");

    // Unparsable text reads as exactly the defaults, and a last_channel stored as a string instead
    // of an object reads as none.
    test::write_file(file, "{ corrompido");
    r32::R32Settings corrupt(file);
    EXPECT_EQ(corrupt.map(), r32::R32Settings::defaults());
    storage::save_json(file, json{{"last_channel", "http://h/1"}});
    EXPECT_FALSE(r32::R32Settings(file).last_channel());
}

TEST(R32SettingsFile, FailedSaveIsReportedOnceAndZappingGoesOn) {
    Layer l;
    // The data folder's place is taken by a regular file: every write fails.
    test::TempDir dir("r32blocked");
    // The data folder's path is a regular file, so the settings file under it can never be
    // written.
    test::write_file(dir / "blocked", "x");
    l.r32 = std::make_unique<R32Manager>(l.host.host(), r32::SuiteLinks{}, dir / "blocked");
    l.r32->start();
    // Messages from start() are cleared so that only the two saves below are counted.
    l.host.statuses.clear();
    l.r32->settings().set("hide_broken", true);
    EXPECT_FALSE(l.r32->save());
    EXPECT_FALSE(l.r32->save());
    const auto failures = std::count_if(l.host.statuses.begin(), l.host.statuses.end(),
                                        [](const QString& s) { return s.startsWith(QStringLiteral("Não foi possível salvar r32_settings.json")); });
    // Two failed saves produce one failure message, and zapping afterwards still plays and reports
    // normally.
    EXPECT_EQ(failures, 1);
    l.r32->zap(1);
    EXPECT_EQ(l.playing_url(), live_url(1));
    EXPECT_EQ(l.status(), QStringLiteral("1  Canal 1"));
}

// ---- zapping ----

TEST(Zapping, Table) {
    struct Case {
        const char* name;
        // These fields mirror the cases: 1-based channel playing (0 none, -1 a channel outside the
        // list), 0-based selection (-1 none), the step, and the expected 1-based channel.
        int playing;   // 1-based channel playing; 0 none; -1 one not in the list
        int selected;  // 0-based selection; -1 none
        int step;
        int expected;  // 1-based channel played and selected
    };
    const Case cases[] = {
        {"first back wraps to the last", 1, -1, -1, 20},
        {"last forward wraps to the first", 20, -1, 1, 1},
        {"middle forward", 7, 0, 1, 8},
        {"absent, selection forward", -1, 4, 1, 6},
        {"absent, selection back", -1, 4, -1, 4},
        {"absent, no selection forward", -1, -1, 1, 1},
        {"absent, no selection back", -1, -1, -1, 20},
        {"nothing playing, no selection back", 0, -1, -1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layer l;
        auto& r32 = l.start();
        // Plays a copy of the list's own record, so the layer can find it among the rows.
        if (c.playing > 0) l.host.play(std::make_shared<const Channel>((*l.host.list)[c.playing - 1]), host::PlayOrigin::List);
        if (c.playing < 0) l.host.play(record("Fora", "http://h/fora.ts"), host::PlayOrigin::List);
        l.host.current_selection = c.selected;
        // Clears plays made while setting up, so exactly one play must come from zap.
        l.host.played.clear();
        r32.zap(c.step);
        ASSERT_EQ(l.host.played.size(), 1u);
        EXPECT_EQ(l.playing_url(), live_url(c.expected));
        // Zapping also moves the selection to the played row, and the status shows "N  Canal N"
        // with two spaces.
        EXPECT_EQ(l.host.current_selection, c.expected - 1);
        EXPECT_EQ(l.status(), QStringLiteral("%1  Canal %1").arg(c.expected));
    }
}

TEST(Zapping, EmptyListOnlySays) {
    Layer l;
    l.show_rows(nullptr);
    auto& r32 = l.start();
    r32.zap(1);
    r32.zap(-1);
    // With no rows, both directions only report the message and play nothing.
    EXPECT_TRUE(l.host.played.empty());
    EXPECT_EQ(l.status(), QStringLiteral("Abra um grupo para trocar de canal com PgUp/PgDn."));
}

TEST(Zapping, FollowsTheRowsOnScreenAndTheKeys) {
    Layer l;
    // A favourites-like page: three records of the shared list, in its own order.
    l.host.current_rows = {5, 2, 9};
    auto& r32 = l.start();
    ASSERT_NO_FATAL_FAILURE(l.activate());
    l.host.play(std::make_shared<const Channel>((*l.host.list)[9]), host::PlayOrigin::List);
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::Key_PageDown), 6}, {QKeySequence(Qt::CTRL | Qt::Key_Down), 3},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), 6}, {QKeySequence(Qt::Key_PageUp), 10}};
    for (const auto& [key, channel] : keys) {
        QTest::keySequence(&l.host.parent, key);
        EXPECT_EQ(l.playing_url(), live_url(channel)) << key.toString().toStdString();
    }
    EXPECT_EQ(r32._visible_channels().size(), 3u);
}

// ---- typed numbers ----

TEST(TypedNumber, TwoDigitsThenThePause) {
    Layer l;
    auto& r32 = l.start();
    ASSERT_NO_FATAL_FAILURE(l.activate());
    QTest::keyClick(&l.host.parent, Qt::Key_1);
    // Each digit updates the status with a trailing "_" and plays nothing yet.
    EXPECT_EQ(l.status(), QStringLiteral("Canal nº 1_"));
    QTest::keyClick(&l.host.parent, Qt::Key_2);
    EXPECT_EQ(l.status(), QStringLiteral("Canal nº 12_"));
    EXPECT_TRUE(l.host.played.empty());
    // After the pause timer, which fires within 4 s, "12" plays row 11, selects it and clears the
    // typed digits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.host.played.empty(); }, 4000));
    EXPECT_EQ(l.playing_url(), live_url(12));
    EXPECT_EQ(l.host.current_selection, 11);
    EXPECT_EQ(l.status(), QStringLiteral("12  Canal 12"));
    EXPECT_TRUE(r32.digits().isEmpty());
}

TEST(TypedNumber, SixDigitsKeepFiveAndOutOfRangeSays) {
    Layer l;
    auto& r32 = l.start();
    // Six typed digits keep the last five. Committing "23456" reports that it is out of range with
    // the count of 20 channels, and "00" is reported as number 0; neither plays anything.
    for (char c : std::string("123456")) r32.type_digit(c);
    EXPECT_EQ(r32.digits(), QStringLiteral("23456"));
    r32._commit_digits();
    EXPECT_EQ(l.status(), QStringLiteral("Canal nº 23456 não existe nesta lista (20 canais)."));
    r32.set_digits(QStringLiteral("00"));
    r32._commit_digits();
    EXPECT_EQ(l.status(), QStringLiteral("Canal nº 0 não existe nesta lista (20 canais)."));
    EXPECT_TRUE(l.host.played.empty());
    // The remote's way: digits set, then committed.
    r32.set_digits(QStringLiteral("7"));
    r32._commit_digits();
    EXPECT_EQ(l.playing_url(), live_url(7));
}

// Counts the Return presses that reach a widget.
struct ReturnCounter : QObject {
    // Number of Return key presses seen by the filter.
    int seen = 0;
    // Only counts and always returns false, so it never consumes the event itself.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return) ++seen;
        return false;
    }
};

TEST(TypedNumber, EnterCommitsAtOnceAndIsConsumed) {
    Layer l;
    auto& r32 = l.start();
    auto* field = new QLineEdit(&l.host.parent);
    QSignalSpy returned(field, &QLineEdit::returnPressed);
    ASSERT_NO_FATAL_FAILURE(l.activate());
    ReturnCounter counter;
    l.host.parent.installEventFilter(&counter);
    l.host.parent.setFocus();
    QTest::keyClick(&l.host.parent, Qt::Key_3);
    QTest::keyClick(&l.host.parent, Qt::Key_Return);
    // Return with pending digits plays channel 3 at once, and the counter staying 0 shows the
    // press never reached the parent.
    EXPECT_EQ(l.playing_url(), live_url(3)) << "played without waiting for the timer";
    EXPECT_EQ(counter.seen, 0);
    EXPECT_TRUE(r32.digits().isEmpty());

    // Without digits, Enter reaches the focused field; digits typed there stay there.
    l.host.played.clear();
    // With focus in a text field and no pending digits, typed digits stay in the field and Return
    // reaches it, firing returnPressed once.
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, QStringLiteral("45"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("45"));
    EXPECT_EQ(returned.count(), 1);
    EXPECT_TRUE(r32.digits().isEmpty());
    // Lets queued handling run before checking that no typed number was started and nothing
    // played.
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_FALSE(l.status().startsWith(QStringLiteral("Canal nº 4")));
    EXPECT_TRUE(l.host.played.empty());
}

// ---- the last channel ----

TEST(LastChannel, StoredOnlyForLiveChannelsAndThePreviousKept) {
    Layer l;
    auto& r32 = l.start();
    // With no earlier channel, L only reports that there is none.
    r32.last_channel();
    EXPECT_EQ(l.status(), QStringLiteral("Ainda não há canal anterior."));
    EXPECT_TRUE(l.host.played.empty());

    const auto live = record("Ao vivo", "http://h/live/u/p/1.ts");
    l.host.play(live, host::PlayOrigin::List);
    ASSERT_TRUE(r32.save());
    EXPECT_EQ(l.stored()["last_channel"]["url"], "http://h/live/u/p/1.ts");
    EXPECT_EQ(l.stored()["last_channel"]["name"], "Ao vivo");
    // Each of these is refused as the stored last channel, yet still becomes the previous channel
    // when the next one plays. So the stored value and the in-memory previous channel are kept by
    // different rules.
    const std::shared_ptr<const Channel> not_stored[] = {
        record("Arquivo", "file:///tmp/a.mkv"), record("Caminho", "/x"), record("Drive", "C:\\x"),
        record("Catch-up", "http://h/timeshift/u/p/60/x/1.ts"), record("⏪ Jornal", "http://h/live/u/p/1.ts?utc=1")};
    std::string before = "http://h/live/u/p/1.ts";
    for (const auto& c : not_stored) {
        l.host.play(c, host::PlayOrigin::Feature);
        ASSERT_TRUE(r32.save());
        EXPECT_EQ(l.stored()["last_channel"]["url"], "http://h/live/u/p/1.ts") << c->name();
        ASSERT_TRUE(r32.previous_channel());
        EXPECT_EQ(r32.previous_channel()->url(), before);
        before = std::string(c->url());
    }
    // L goes back to the one before, and again L returns.
    l.host.play(live, host::PlayOrigin::List);
    // After the final live play, the previous channel is the utc copy. L switches to it, and L
    // again switches back, so two presses return to the start.
    r32.last_channel();
    EXPECT_EQ(l.playing_url(), "http://h/live/u/p/1.ts?utc=1");
    r32.last_channel();
    EXPECT_EQ(l.playing_url(), "http://h/live/u/p/1.ts");
}

TEST(LastChannel, KeyL) {
    Layer l;
    l.start();
    ASSERT_NO_FATAL_FAILURE(l.activate());
    l.host.play(record("A", "http://h/a"), host::PlayOrigin::List);
    l.host.play(record("B", "http://h/b"), host::PlayOrigin::List);
    // Playing A then B makes A the previous channel, and the L key returns to it.
    QTest::keyClick(&l.host.parent, Qt::Key_L);
    EXPECT_EQ(l.playing_url(), "http://h/a");
}

// ---- the resume ----

struct ResumeLayer : Layer {
    // Writes the settings file before start() so the manager reads a stored last channel named
    // "Guardado" with the given url and resume flag.
    void store_last(const std::string& url, bool enabled = true) {
        storage::save_json(data / r32::kSettingsFile,
                           json{{"resume_last_channel", enabled},
                                {"last_channel", json{{"name", "Guardado"}, {"group", "G"}, {"logo", ""}, {"url", url}, {"attrs", json::object()}}}});
    }
};

TEST(Resume, FirstLoadPlaysTheStoredChannelOnce) {
    ResumeLayer l;
    l.store_last(live_url(5));
    auto& r32 = l.start();
    QSignalSpy resumed(&r32, &R32Manager::resume_finished);
    // The first list delivery triggers the resume, and resume_finished reports true once the
    // channel plays.
    emit l.host.events.list_delivered(QString());
    ASSERT_TRUE(resumed.wait(5000));
    EXPECT_TRUE(resumed.at(0).at(0).toBool());
    EXPECT_EQ(l.playing_url(), live_url(5));
    // The list's own record for that url is played, named "Canal 5", not the stored copy named
    // "Guardado".
    EXPECT_EQ(l.host.played.back()->name(), "Canal 5") << "the record of the loaded list plays";
    EXPECT_TRUE(std::find(l.host.statuses.begin(), l.host.statuses.end(), QStringLiteral("Retomando: Canal 5")) !=
                l.host.statuses.end());
    emit l.host.events.list_delivered(QString());
    // A second list delivery does not start another resume.
    EXPECT_FALSE(r32.resume_pending()) << "a later load does not resume";
}

TEST(Resume, NothingWhenOffEmptyPlayingOrMissing) {
    test::TempDir logs("r32log");
    // Sends the log to a temporary app.log so the message about a missing channel can be found
    // afterwards.
    app_log::reopen_for_tests(logs / "app.log", false);
    struct Case {
        const char* name;
        std::string url;
        bool enabled, user_plays;
    };
    const Case cases[] = {{"off", live_url(5), false, false},
                          {"nothing stored", "", true, false},
                          {"user already plays", live_url(5), true, true},
                          {"not in the list", "http://h/sumiu.ts", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeLayer l;
        if (!c.url.empty()) l.store_last(c.url, c.enabled);
        auto& r32 = l.start();
        if (c.user_plays) l.host.play(record("Escolhido", "http://h/escolhido"), host::PlayOrigin::List);
        QSignalSpy resumed(&r32, &R32Manager::resume_finished);
        emit l.host.events.list_delivered(QString());
        ASSERT_TRUE(resumed.wait(5000));
        EXPECT_FALSE(resumed.at(0).at(0).toBool());
        // Only the "user already plays" case has a play, and that play is the user's own.
        EXPECT_EQ(l.host.played.size(), c.user_plays ? 1u : 0u);
    }
    // Switches the log to another file before app.log is read.
    app_log::reopen_for_tests(logs / "end.log", false);
    EXPECT_NE(read_text(logs / "app.log").find("Ultimo canal nao esta na lista ativa; retomada ignorada."), std::string::npos);
}

// ---- tray ----

TEST(Tray, WithoutATrayNothingHides) {
    // Needs an environment without a system tray; with one, this test stops here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this test runs where no tray exists";
    Layer l;
    auto& r32 = l.start();
    EXPECT_EQ(r32.tray(), nullptr);
    r32.settings().set("minimize_to_tray", true);
    ASSERT_NO_FATAL_FAILURE(l.activate());
    l.host.parent.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.host.parent.isMinimized(); }, 2000));
    ASSERT_TRUE(test::queued_events_ran());
    // With no tray, minimize_to_tray does not hide the window, and the tray hint is never marked
    // as shown.
    EXPECT_TRUE(l.host.parent.isVisible());
    EXPECT_FALSE(r32.settings().tray_hint_shown());
}

// ---- broken channels ----

TEST(BrokenChannels, BadgeAndHideBroken) {
    Layer l;
    auto& r32 = l.start();
    const Channel& ok = (*l.host.list)[0];
    const Channel& broken = (*l.host.list)[1];
    EXPECT_EQ(l.host.badge(broken), QString());
    EXPECT_TRUE(l.host.kept(broken));
    r32.set_hide_broken(true);
    // Hiding broken channels with an empty health store keeps every channel.
    EXPECT_TRUE(l.host.kept(broken)) << "an empty store hides nothing";
    r32.health().set(std::string(broken.url()), false);
    r32.health().set(std::string(ok.url()), true);
    // After the store marks channel 2 broken and channel 1 working, only channel 2 shows the badge
    // and is dropped while hiding is on.
    EXPECT_EQ(l.host.badge(broken), QStringLiteral("⚠ "));
    EXPECT_EQ(l.host.badge(ok), QString());
    EXPECT_FALSE(l.host.kept(broken));
    EXPECT_TRUE(l.host.kept(ok));
    const int refreshes = l.host.refreshes;
    r32.set_hide_broken(false);
    // Turning hiding off causes exactly one host refresh, brings channel 2 back and stores false
    // at once.
    EXPECT_EQ(l.host.refreshes, refreshes + 1);
    EXPECT_TRUE(l.host.kept(broken));
    EXPECT_EQ(l.stored()["hide_broken"], false);
}

TEST(BrokenChannels, TesterActionBadgeScopesAndSelfChecks) {
    Layer l;
    {
        // Writes health results to the data folder before the manager exists, so it loads them at
        // construction: channel 1 broken, channel 2 working.
        channel_tester::HealthStore store(l.data / "channel_health.json");
        store.set(live_url(1), false);
        store.set(live_url(2), true);
        ASSERT_TRUE(store.save());
    }
    l.host.favorites().add(live_url(2));
    l.r32 = std::make_unique<R32Manager>(l.host.host(), r32::SuiteLinks{}, l.data.path());
    auto checks = l.r32->self_checks();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].name, QStringLiteral("Recursos R32"));
    EXPECT_EQ(checks[1].name, QStringLiteral("Teste de canais"));
    // Both self checks fail before start(); they pass after start() and fail again after
    // shutdown().
    EXPECT_FALSE(checks[0].run().ok) << "nothing installed before start";
    EXPECT_FALSE(checks[1].run().ok) << "nothing bound before start";
    l.r32->start();
    EXPECT_TRUE(l.host.action(QStringLiteral("channel_tester"))->isEnabled());
    const auto r32_check = checks[0].run();
    EXPECT_TRUE(r32_check.ok) << r32_check.detail.toStdString();
    const auto tester = checks[1].run();
    EXPECT_TRUE(tester.ok);
    // The tester check's detail starts with the number of stored results, 2 here.
    EXPECT_TRUE(tester.detail.startsWith(QStringLiteral("2 resultados em "))) << tester.detail.toStdString();
    EXPECT_EQ(l.host.badge((*l.host.list)[0]), QStringLiteral("⚠ "));
    EXPECT_EQ(l.host.badge((*l.host.list)[1]), QString());
    EXPECT_EQ(l.host.badge((*l.host.list)[2]), QString()) << "untested is never broken";

    l.host.current_rows = {2};
    // Scope 0 gives the visible rows (row 2, channel 3), scope 1 the favourites (channel 2), and
    // scope 2 all 20 channels.
    EXPECT_EQ(l.r32->tester_urls(0), std::vector<std::string>{live_url(3)});
    EXPECT_EQ(l.r32->tester_urls(1), std::vector<std::string>{live_url(2)});
    EXPECT_EQ(l.r32->tester_urls(2).size(), 20u);
    l.r32->shutdown();
    EXPECT_FALSE(checks[0].run().ok);
    EXPECT_FALSE(checks[1].run().ok);
}

TEST(BrokenChannels, TesterCheckBoxStoresAndRefreshes) {
    Layer l;
    auto& r32 = l.start();
    test::ModalWatch modals;
    bool checked_at_open = true;
    // Returning true takes over the dialog. The zero-delay timer runs once the dialog's own loop
    // is running: it records the box's state, clicks it and rejects the dialog.
    modals.on_dialog = [&](QDialog* d) {
        auto* box = d->findChild<QCheckBox*>();
        if (!box) return false;
        QTimer::singleShot(0, d, [d, box, &checked_at_open] {
            checked_at_open = box->isChecked();
            box->click();
            d->reject();
        });
        return true;
    };
    const int refreshes = l.host.refreshes;
    l.host.action(QStringLiteral("channel_tester"))->trigger();
    EXPECT_TRUE(modals.dialogs.contains(QStringLiteral("zelvo::ChannelTesterDialog")));
    // The box opens unchecked and its click is stored as hide_broken true, even though the dialog
    // was rejected, and the list is refreshed.
    EXPECT_FALSE(checked_at_open);
    EXPECT_TRUE(r32.settings().hide_broken());
    EXPECT_EQ(l.stored()["hide_broken"], true);
    EXPECT_GT(l.host.refreshes, refreshes);
}

// ---- menu and centre ----

TEST(Center, OptionsStoreAtOnceAndUnbuiltLaunchersSaySo) {
    Layer l;
    auto& r32 = l.start();
    // Entry 4 is the last-channel action labelled with L. Entry 0, recording, is disabled, entry
    // 3, the tester, is enabled, and entry 5 opens the centre dialog.
    ASSERT_EQ(l.host.menu_entries.size(), 6u);
    EXPECT_EQ(l.host.menu_entries[4]->text(), QStringLiteral("↩ Último canal\tL"));
    EXPECT_FALSE(l.host.menu_entries[0]->isEnabled()) << "recording is not built";
    EXPECT_TRUE(l.host.menu_entries[3]->isEnabled()) << "the tester is";
    test::ModalWatch modals;
    bool seen = false;
    modals.on_dialog = [&](QDialog* d) {
        auto* center = qobject_cast<r32::R32CenterDialog*>(d);
        if (!center) return false;
        // Inside the running dialog: checks the button states and the checked guide option, then
        // clicks two options and closes.
        QTimer::singleShot(0, d, [center, &seen] {
            seen = true;
            EXPECT_EQ(center->windowTitle(), QStringLiteral("Novidades R32"));
            EXPECT_FALSE(center->buttons[0]->isEnabled());
            EXPECT_FALSE(center->buttons[0]->toolTip().isEmpty());
            EXPECT_TRUE(center->buttons[3]->isEnabled());
            EXPECT_TRUE(center->buttons[4]->isEnabled());
            EXPECT_TRUE(center->epg_auto->isChecked());
            center->epg_auto->click();
            center->minimize_to_tray->click();
            QTest::mouseClick(center->btn_close, Qt::LeftButton);
        });
        return true;
    };
    l.host.menu_entries[5]->trigger();
    EXPECT_TRUE(seen);
    // Both clicks are already stored after a plain close, and the manager's settings reflect the
    // change.
    EXPECT_EQ(l.stored()["epg_auto"], false);
    EXPECT_EQ(l.stored()["minimize_to_tray"], true);
    EXPECT_FALSE(r32.settings().epg_auto());
}

// ---- automatic guide source ----

const std::string kGuide =
    "<?xml version=\"1.0\"?><tv><channel id=\"a\"><display-name>A</display-name></channel>"
    "<programme channel=\"a\" start=\"20270115070000 +0000\" stop=\"20270115080000 +0000\"><title>T</title></programme>"
    "<programme channel=\"a\" start=\"20270115080000 +0000\"><title>U</title></programme></tv>";

// A fixed playlist id, used both for the cached playlist file and for the playlist entry.
constexpr const char* kListId = "0123456789abcdef0123456789abcd18";

// Adds a local HTTP server that serves kGuide at /guide.xml always and at /xmltv.php only while
// serve_xmltv is true. A started CompleteSuiteManager supplies the guide and playback.
struct Detection : Layer {
    test::TestHttpServer server{[this](const test::TestRequest& r, test::TestConnection& c) {
        if (r.target.starts_with("/guide.xml") || (r.target.starts_with("/xmltv.php") && serve_xmltv))
            c.send(test::http_response(200, kGuide, {{"Content-Type", "text/xml"}}));
        else
            c.send(test::http_response(404, "no"));
    }};
    bool serve_xmltv = true;
    std::unique_ptr<suite::CompleteSuiteManager> suite;

    Detection() {
        storage::ensure_app_dirs();
        suite = std::make_unique<suite::CompleteSuiteManager>(host.host(), data.path());
        suite->start();
    }
    ~Detection() {
        // Shuts down the R32 layer before the suite whose guide and callbacks it was given.
        if (r32) r32->shutdown();
        suite->shutdown();
    }
    R32Manager& start_layer() {
        auto* s = suite.get();
        // The R32 layer plays, pauses and reads the guide through the suite; the fourth link is
        // left empty.
        return start({[s](const std::shared_ptr<const Channel>& c) { return s->play_channel(c); },
                      [s] { s->toggle_pause(); }, &s->guide(), {}});
    }
    void list(const std::string& header, const std::string& url) {
        // Caches a playlist whose first line is the given header, followed by one channel, and
        // registers it under kListId with the given address.
        test::write_file(storage::playlist_cache_path(kListId), header + "\n#EXTINF:-1,A\nhttp://h/a.ts\n");
        host.playlists().replace_all({{kListId, "Lista", url}});
    }
    // Runs one detection; true when it started a load.
    bool detect() {
        QSignalSpy done(r32.get(), &R32Manager::auto_epg_finished);
        // Delivering kListId starts one detection, and the flag carried by auto_epg_finished says
        // whether a load was started.
        emit host.events.list_delivered(QString::fromLatin1(kListId));
        EXPECT_TRUE(done.wait(5000));
        return !done.isEmpty() && done.at(0).at(0).toBool();
    }
    bool loaded() {
        // True once the guide has no running loads, waiting up to 15 s.
        return QTest::qWaitFor([&] { return suite->guide().running_loads() == 0; }, 15000);
    }
    std::size_t requests() const { return server.requests().size(); }
};

TEST(AutoEpg, HeaderSourceIsSetLoadedAndAnnounced) {
    Detection d;
    d.list("#EXTM3U url-tvg=\"" + d.server.url("/guide.xml") + "\"", "http://h/lista.m3u");
    d.start_layer();
    // The url-tvg header is set as the guide source and stored as epg_auto_source. The status
    // announces it, and then reports the two programmes of kGuide.
    EXPECT_TRUE(d.detect());
    ASSERT_TRUE(d.loaded());
    EXPECT_EQ(d.suite->guide().source().toStdString(), d.server.url("/guide.xml"));
    EXPECT_EQ(d.stored()["epg_auto_source"], d.server.url("/guide.xml"));
    const auto has = [&](const QString& text) {
        return std::find(d.host.statuses.begin(), d.host.statuses.end(), text) != d.host.statuses.end();
    };
    EXPECT_TRUE(has(QStringLiteral("EPG automático encontrado (cabeçalho da lista (url-tvg)). Carregando guia...")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return has(QStringLiteral("EPG automático: 2 programas carregados.")); }, 5000));
    // Equal source with a loaded guide: nothing more.
    const auto before = d.requests();
    // The same source with a guide already loaded starts nothing and sends no request.
    EXPECT_FALSE(d.detect());
    EXPECT_EQ(d.requests(), before);
}

TEST(AutoEpg, OffOrUsersOwnSourceSendsNothing) {
    {
        Detection d;
        d.list("#EXTM3U url-tvg=\"" + d.server.url("/guide.xml") + "\"", "http://h/lista.m3u");
        // With automatic guide turned off, detection sends no request and sets no source.
        d.start_layer().settings().set("epg_auto", false);
        EXPECT_FALSE(d.detect());
        EXPECT_EQ(d.requests(), 0u);
        EXPECT_EQ(d.suite->guide().source(), QString());
    }
    {
        Detection d;
        d.list("#EXTM3U url-tvg=\"" + d.server.url("/guide.xml") + "\"", "http://h/lista.m3u");
        // A source the user set before start is kept, and nothing is requested.
        d.suite->guide().set_source(QStringLiteral("/home/user/meu_guia.xml"));
        d.start_layer();
        EXPECT_FALSE(d.detect());
        EXPECT_EQ(d.requests(), 0u);
        EXPECT_EQ(d.suite->guide().source(), QStringLiteral("/home/user/meu_guia.xml"));
    }
}

TEST(AutoEpg, XtreamListAddressGivesItsGuide) {
    Detection d;
    const std::string list_url = d.server.url("/get.php?username=ana&password=s3nha&type=m3u_plus");
    d.list("#EXTM3U", list_url);
    d.start_layer();
    EXPECT_TRUE(d.detect());
    ASSERT_TRUE(d.loaded());
    // The get.php address of the list gives xmltv.php with the same username and password; the
    // type parameter is dropped.
    EXPECT_EQ(d.suite->guide().source().toStdString(), d.server.url("/xmltv.php?username=ana&password=s3nha"));
    EXPECT_EQ(d.suite->guide().status_text(), QStringLiteral("2 programas"));
}

TEST(AutoEpg, DetectedGetPhpStillCountsAsAutomatic) {
    Detection d;
    // xmltv.php answers 404 at first, so the first load leaves the guide empty.
    d.serve_xmltv = false;  // the first load fails: the guide stays empty
    const std::string named = d.server.url("/get.php?username=ana&password=s3nha");
    d.list("#EXTM3U x-tvg-url=\"" + named + "\"", "http://h/lista.m3u");
    d.start_layer();
    EXPECT_TRUE(d.detect());
    ASSERT_TRUE(d.loaded());
    EXPECT_EQ(d.suite->guide().source().toStdString(), d.server.url("/xmltv.php?username=ana&password=s3nha"));
    // The guide loads from the xmltv.php form, while the settings keep the get.php text as it was
    // found.
    EXPECT_EQ(d.stored()["epg_auto_source"], named) << "the detected text is kept";
    // The next load finds the same source with an empty guide: one load, no new source.
    d.serve_xmltv = true;
    QSignalSpy finished(&d.suite->guide(), &suite::GuideService::load_finished);
    // The same source with an empty guide counts as automatic again: detection loads once more,
    // and exactly one load finishes, this time successfully.
    EXPECT_TRUE(d.detect());
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(d.suite->guide().status_text(), QStringLiteral("2 programas"));
}

TEST(AutoEpg, MissingCachedListFallsBackToTheAddress) {
    Detection d;
    d.host.playlists().replace_all({{kListId, "Lista", d.server.url("/get.php?username=u&password=p")}});
    // With the cached playlist file removed, detection falls back to the playlist's own address
    // and derives xmltv.php from it.
    std::filesystem::remove(storage::playlist_cache_path(kListId));
    d.start_layer();
    EXPECT_TRUE(d.detect());
    ASSERT_TRUE(d.loaded());
    EXPECT_EQ(d.suite->guide().source().toStdString(), d.server.url("/xmltv.php?username=u&password=p"));
}

}  // namespace

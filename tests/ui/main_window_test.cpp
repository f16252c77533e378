/*
 * Tests MainWindow inside this process, then the whole-process close paths in child processes. The
 * fixture sets up silent engines and empties the stored data before each test, and can write
 * settings or a saved, active local list. Helpers find children by object name, read the status
 * bar, compare button icons as pixels and capture Qt messages. The in-process tests cover start-up
 * timing, settings normalisation, style sheets, shortcut uniqueness, translation, feature badges
 * and filters, layout churn and the close sequence. The EXPECT_EXIT tests check that every close
 * way ends the process, that the watchdog logs and exits on a hang, and that transfers are
 * cancelled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "core/app_log.h"
#include "core/channel_tester.h"
#include "core/http.h"
#include "core/storage.h"
#include "media/engines.h"
#include "support/http_server.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "support/window_probe.h"
#include "ui/app_paths.h"
#include "ui/main_window/main_window.h"
#include "ui/player_main.h"
#include "ui/theme.h"

// Failures show texts as texts.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// The same id goes into the playlists file and into active_playlist_id, which is what makes the
// list active at start.
constexpr const char* kListId = "0123456789abcdef0123456789abcdef";

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::prepare_window_test();
        test::clear_window_data();
    }
    // The text is written unchanged, so malformed values reach the window as a user might leave
    // them. The temporary stream is flushed and closed at the end of the statement.
    static void write_settings(const char* text) { std::ofstream(storage::app_path(storage::SETTINGS_FILE)) << text; }
    // A saved local list, active at start: a channel named like a table phrase in the group
    // Esportes, and a group named like one.
    void write_active_list() {
        test::write_file(dir_ / "lista.m3u",
                         "#EXTM3U\n#EXTINF:-1 group-title=\"Esportes\",Filmes\nhttp://127.0.0.1:9/filmes\n"
                         "#EXTINF:-1 group-title=\"Filmes\",Jornal\nhttp://127.0.0.1:9/jornal\n");
        const std::string url = "file://" + (dir_ / "lista.m3u").string();
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE),
                           json::array({{{"id", kListId}, {"name", "Casa"}, {"url", url}}}));
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", kListId}});
    }
    // A member, so the folder and the list in it are removed after each test.
    test::TempDir dir_{"main-window"};
};

template <typename T>
T* child(MainWindow& w, const char* name) {
    // A missing child fails the current test with its name and yields null.
    auto* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString status_of(MainWindow& w) { return w.statusBar()->currentMessage(); }

// The button shows this asset's icon (compared as drawn).
bool shows_icon(QAbstractButton* button, const char* file) {
    // Both icons are rendered at 18×18 and compared as images. An asset that does not load gives a
    // null image, which returns false rather than matching.
    const QImage expected = QIcon(app_paths::asset(QLatin1String(file))).pixmap(18, 18).toImage();
    return !expected.isNull() && button->icon().pixmap(18, 18).toImage() == expected;
}

// Set only while StyleSheetsParseWithoutWarnings has capture installed. While it is null, capture
// keeps nothing.
std::vector<std::string>* captured_warnings = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Keeps every message whose QtMsgType value is at least QtWarningMsg.
    if (captured_warnings && type >= QtWarningMsg) captured_warnings->push_back(message.toStdString());
}

TEST_F(MainWindowTest, ValidatorStartShowsReadyAndLoadsNothing) {
    ::setenv("ZELVO_VALIDATOR", "1", 1);
    // A validator start shows the ready message at show() and must never emit
    // startup_load_started. The second window's load serves as the time limit for that.
    MainWindow w;
    QSignalSpy load(&w, &MainWindow::startup_load_started);
    w.show();
    EXPECT_EQ(status_of(w), QStringLiteral("Player pronto. Carregando lista salva..."));
    ::unsetenv("ZELVO_VALIDATOR");
    // A normal window made afterwards schedules its start-up load later than the first one would
    // have; once that load begins, the first window's moment has passed.
    MainWindow later;
    QSignalSpy later_load(&later, &MainWindow::startup_load_started);
    later.show();
    ASSERT_TRUE(later_load.wait(5000));
    EXPECT_EQ(load.count(), 0);
}

TEST_F(MainWindowTest, NormalStartLoadsAfterThePaint) {
    MainWindow w;
    QSignalSpy load(&w, &MainWindow::startup_load_started);
    w.show();
    EXPECT_EQ(load.count(), 0);  // never inside the constructor
    EXPECT_TRUE(load.wait(5000));
    EXPECT_EQ(load.count(), 1);
}

TEST_F(MainWindowTest, ConstructionStateAndNormalisedSettings) {
    // Out-of-range stored values are normalised: volume 150 becomes 100, language es falls back to
    // pt and display mode zoom to auto, while muted is kept.
    write_settings(R"({"volume": 150, "language": "es", "video_display_mode": "zoom", "muted": true})");
    MainWindow w;
    EXPECT_EQ(child<QSlider>(w, "volume_slider")->value(), 100);
    EXPECT_EQ(child<QLabel>(w, "volume_label")->text(), QStringLiteral("100%"));
    EXPECT_EQ(w.host().translator.language(), QStringLiteral("pt"));
    EXPECT_EQ(child<QComboBox>(w, "language_combo")->currentData().toString(), QStringLiteral("pt"));
    EXPECT_EQ(child<QComboBox>(w, "screen_mode_combo")->currentData().toString(), QStringLiteral("auto"));
    EXPECT_TRUE(child<QAction>(w, "action_mode_auto")->isChecked());
    auto* mute = child<QPushButton>(w, "btn_mute");
    EXPECT_TRUE(shows_icon(mute, "volume_muted.svg"));
    EXPECT_FALSE(shows_icon(mute, "volume_high.svg"));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZELVO Stream Player Native v") + QLatin1String(APP_VERSION));
    EXPECT_NE(w.host().playback.main_player(), nullptr);
    EXPECT_EQ(w.host().playback.current_channel(), nullptr);
    EXPECT_EQ(child<QLabel>(w, "list_title_label")->text(), QStringLiteral("GRUPOS"));
    EXPECT_TRUE(fs::is_directory(storage::app_path("logo_cache")));
    EXPECT_EQ(child<QLabel>(w, "name_label")->text(), QStringLiteral("Nenhum canal selecionado"));
    EXPECT_TRUE(child<QPushButton>(w, "btn_golive")->isHidden());
    EXPECT_FALSE(child<QPushButton>(w, "btn_pause")->isEnabled());

    // The rewrite drops muted, and a non-numeric volume falls back to 80, so the mute button shows
    // sound on.
    write_settings(R"({"volume": "abc"})");
    MainWindow w2;
    EXPECT_EQ(child<QSlider>(w2, "volume_slider")->value(), 80);
    EXPECT_TRUE(shows_icon(child<QPushButton>(w2, "btn_mute"), "volume_high.svg"));
}

TEST_F(MainWindowTest, StyleSheetsParseWithoutWarnings) {
    std::vector<std::string> warnings;
    captured_warnings = &warnings;
    // Returns the handler already in place, so it can be put back once the window is gone.
    auto previous = qInstallMessageHandler(capture);
    {
        EXPECT_FALSE(APP_STYLE().isEmpty());
        MainWindow w;
        w.show();
        QApplication::processEvents();
        w.grab();  // polishes and paints every widget with its style
    }
    qInstallMessageHandler(previous);
    captured_warnings = nullptr;
    // Only messages that mention parse fail the test; other warnings are ignored.
    for (const auto& warning : warnings) EXPECT_EQ(warning.find("parse"), std::string::npos) << warning;
}

TEST_F(MainWindowTest, EachShortcutIsBoundOnce) {
    MainWindow w;
    std::map<QString, int> bound;
    // Counts each key sequence bound through a QShortcut or a QAction anywhere in the window.
    // Every key must appear exactly once, and the five listed keys must be present.
    for (auto* shortcut : w.findChildren<QShortcut*>()) ++bound[shortcut->key().toString()];
    for (auto* action : w.findChildren<QAction*>())
        for (const auto& key : action->shortcuts()) ++bound[key.toString()];
    for (const char* key : {"F11", "Esc", "Ctrl+Q", "Ctrl+T", "Ctrl+G"})
        EXPECT_EQ(bound[QString::fromLatin1(key)], 1) << key;
    for (const auto& [key, count] : bound) EXPECT_EQ(count, 1) << key.toStdString();

    auto& chrome = w.host().chrome;
    EXPECT_EQ(chrome.action(QStringLiteral("close_app"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(chrome.action(QStringLiteral("fullscreen"))->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(chrome.action(QStringLiteral("exit_fullscreen"))->shortcut(), QKeySequence(Qt::Key_Escape));
    // The channel tester is a feature: Ctrl+T reaches its action, which the feature has bound.
    QAction* tester = chrome.action(QStringLiteral("channel_tester"));
    ASSERT_NE(tester, nullptr);
    EXPECT_EQ(tester->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_TRUE(tester->isEnabled());
    // A key keeps its one binding.
    EXPECT_FALSE(chrome.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), chrome.action(QStringLiteral("about"))));
    EXPECT_EQ(chrome.action(QStringLiteral("about"))->shortcut(), QKeySequence());
}

TEST_F(MainWindowTest, LanguageTranslatesAtOnceButNotListRows) {
    write_active_list();
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    // The list has two channels, one in group Esportes and one in group Filmes. The three group
    // rows are the all-channels row, then Esportes, then Filmes.
    ASSERT_TRUE(delivered.wait(10000));
    auto* groups = child<QListWidget>(w, "groupsList");
    ASSERT_EQ(groups->count(), 3);
    const QString film_row = groups->item(2)->text();
    EXPECT_EQ(film_row, QStringLiteral("Filmes\n1 canal"));
    QSignalSpy announced(&w.host().translator, &host::Translator::language_changed);
    QSignalSpy told(&w.host().events, &host::HostEvents::language_changed);

    auto* language = child<QComboBox>(w, "language_combo");
    // Choosing English applies at once: translator, stored setting and status text change, and
    // each language signal fires once.
    language->setCurrentIndex(language->findData(QStringLiteral("en")));
    EXPECT_EQ(w.host().translator.language(), QStringLiteral("en"));
    EXPECT_EQ(MainWindowProbe::settings(w).value("language", ""), "en");
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("en"));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(status_of(w), QStringLiteral("Language changed to English."));
    EXPECT_EQ(child<QMenu>(w, "menu_file")->title(), QStringLiteral("File"));
    EXPECT_EQ(w.host().chrome.action(QStringLiteral("close_app"))->text(), QStringLiteral("Close application"));
    EXPECT_EQ(child<QComboBox>(w, "screen_mode_combo")->itemText(4), QStringLiteral("Classic 4:3"));
    bool screen_label = false;
    for (auto* label : w.findChildren<QLabel*>()) screen_label |= label->text() == QStringLiteral("Screen:");
    EXPECT_TRUE(screen_label);
    EXPECT_EQ(child<QPushButton>(w, "btn_play")->text(), QStringLiteral("▶ Play"));
    EXPECT_FALSE(child<QPushButton>(w, "closeButton")->text().contains(QStringLiteral("Fechar")));
    EXPECT_EQ(child<QLabel>(w, "active_playlist_label")->text(), QStringLiteral("Active list: Casa"));
    EXPECT_EQ(groups->item(2)->text(), film_row) << "list rows keep their names";

    // Texts the window writes later are in the chosen language at once.
    std::shared_ptr<const Channel> films;
    for (const auto& c : *w.host().channels.channels())
        if (c.name() == "Filmes") films = std::make_shared<const Channel>(c);
    ASSERT_TRUE(films);
    ASSERT_TRUE(w.host().playback.play(films, host::PlayOrigin::List));
    EXPECT_EQ(child<QLabel>(w, "name_label")->text(), QStringLiteral("Movies"));
    EXPECT_EQ(child<QLabel>(w, "group_label")->text(), QStringLiteral("Group: Esportes"));
    EXPECT_TRUE(status_of(w).startsWith(QStringLiteral("Playing: Filmes"))) << status_of(w).toStdString();
    // Clicking group row 1, Esportes, opens its channels. The title changes later, hence the wait.
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(1)).center());
    auto* title = child<QLabel>(w, "list_title_label");
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() != QStringLiteral("GROUPS"); }, 5000));
    EXPECT_EQ(title->text(), QStringLiteral("CHANNELS • Esportes"));
    EXPECT_EQ(child<QLineEdit>(w, "search_input")->placeholderText(), QStringLiteral("Search channel..."));
    auto* rows = child<QListView>(w, "channel_list");
    ASSERT_EQ(rows->model()->rowCount(), 1);
    EXPECT_EQ(rows->model()->index(0, 0).data().toString(), QStringLiteral("Filmes"));
    QTest::mouseClick(child<QPushButton>(w, "btn_stop"), Qt::LeftButton);
    EXPECT_EQ(status_of(w), QStringLiteral("Stopped"));

    // Switching back to Portuguese also turns back the labels set while English was active, and
    // announces a second change.
    language->setCurrentIndex(language->findData(QStringLiteral("pt")));
    EXPECT_EQ(child<QLabel>(w, "group_label")->text(), QStringLiteral("Grupo: Esportes"));
    EXPECT_EQ(child<QLabel>(w, "name_label")->text(), QStringLiteral("Filmes"));
    EXPECT_EQ(title->text(), QStringLiteral("CANAIS • Esportes"));
    EXPECT_EQ(child<QMenu>(w, "menu_file")->title(), QStringLiteral("Arquivo"));
    bool tela = false;
    for (auto* label : w.findChildren<QLabel*>()) tela |= label->text() == QStringLiteral("Tela:");
    EXPECT_TRUE(tela);
    EXPECT_EQ(announced.count(), 2);

    // A stored English applies on the first turn of the event loop.
    write_settings(R"({"language": "en"})");
    // The stored English only applies once the event loop turns after show, so the test waits for
    // the close button's text to change.
    MainWindow english;
    english.show();
    auto* close_button = child<QPushButton>(english, "closeButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !close_button->text().contains(QStringLiteral("Fechar")); }, 5000));
    EXPECT_TRUE(close_button->text().startsWith(QStringLiteral("✕")));
}

// The window's side of what features add to the rows: the channel tester's mark on a channel it
// found broken, and a feature's filter applied at once.
TEST_F(MainWindowTest, FeatureBadgesAndFiltersReachTheListRows) {
    write_active_list();
    // A broken record and a working one are saved before the window starts, so the window reads
    // them while loading the list.
    channel_tester::HealthStore health;
    health.set("http://127.0.0.1:9/jornal", false);
    health.set("http://127.0.0.1:9/filmes", true);
    ASSERT_TRUE(health.save());
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(delivered.wait(10000));
    auto* groups = child<QListWidget>(w, "groupsList");
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(0)).center());
    auto* title = child<QLabel>(w, "list_title_label");
    // Group row 0 opens every channel of the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("CANAIS • TODOS"); }, 5000));
    auto* rows = child<QListView>(w, "channel_list")->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Filmes"));
    // Only the broken channel gets the ⚠ prefix; a working record leaves the name unchanged.
    EXPECT_EQ(rows->index(1, 0).data().toString(), QStringLiteral("⚠ Jornal"));

    // A feature's filter takes effect at refresh_rows without any delay. visible_rows gives
    // channel indexes, here 0 for Filmes.
    w.host().channels.add_row_filter([](const Channel& c) { return c.name() != "Jornal"; });
    w.host().channels.refresh_rows();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Filmes"));
    EXPECT_EQ(w.host().channels.visible_rows(), std::vector<std::size_t>{0});
    // Empties the saved records so they do not reach later tests.
    health.clear();
}

class LayoutRequestCounter : public QObject {
public:
    int count = 0;
    // Installed on the application, it sees LayoutRequest events of every object. Returning false
    // lets each event through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST_F(MainWindowTest, TranslatingAgainLeavesUnchangedWidgetsAlone) {
    write_settings(R"({"language": "en"})");
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    LayoutRequestCounter counter;
    qApp->installEventFilter(&counter);
    // Settled: a whole pass of the event loop asks for no layout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            counter.count = 0;
            QApplication::processEvents();
            return counter.count == 0;
        },
        10000));
    for (int i = 0; i < 2; ++i) {
        w.host().translator.translate_tree(&w);
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(MainWindowTest, CloseButtonTwiceClosesOnceAndReleasesThePlayerBeforeItsSurface) {
    MainWindow w;
    w.show();
    int closing_messages = 0;
    // Counts the closing text as the status bar shows it, so a second close sequence would make it
    // 2.
    QObject::connect(w.statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (m == QStringLiteral("Fechando ZELVO Stream Player…")) ++closing_messages;
    });
    QSignalSpy closing(&w.host().events, &host::HostEvents::closing);
    auto& jobs = w.host().jobs;
    // A job token taken before closing must stop being current once the sequence runs.
    const auto token = jobs.next_token(QStringLiteral("teste"));
    QAction* tester = w.host().chrome.action(QStringLiteral("channel_tester"));
    ASSERT_TRUE(tester->isEnabled());
    auto* close_button = child<QPushButton>(w, "closeButton");
    // Delivered while the sequence processes events: it must not start a second sequence.
    QCoreApplication::postEvent(&w, new QCloseEvent);
    QTest::mouseClick(close_button, Qt::LeftButton);
    QTest::mouseClick(close_button, Qt::LeftButton);
    w.request_app_close();
    EXPECT_EQ(close_button->text(), QStringLiteral("Fechando…"));
    EXPECT_FALSE(close_button->isEnabled());
    EXPECT_EQ(closing_messages, 1);
    EXPECT_TRUE(jobs.closing());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(jobs.is_current(QStringLiteral("teste"), token)) << "late results are dropped";
    EXPECT_FALSE(tester->isEnabled()) << "the features were shut down";
    // No QTimer inside the window may still run. A failure names the timer's parent class and its
    // interval.
    for (auto* timer : w.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << timer->parent()->metaObject()->className() << " " << timer->interval();
    EXPECT_EQ(w.host().playback.main_player(), nullptr);
    EXPECT_NE(w.host().playback.video_surface(), nullptr);  // the surface outlives the player
    w.close();                                               // a later request finds the sequence done
    EXPECT_EQ(closing.count(), 1);
}

// ---- whole-process close paths (each runs in a child process) ----

enum class CloseWay { FileMenu, CtrlQ, WindowClose, CloseButton };

// This is the body of each child process. It builds a window with a 400 ms close watchdog and
// leaves a 60 s pool task running. It optionally hangs inside the closing signal, then triggers
// the chosen close way from the event loop. The process must end with code 0.
[[noreturn]] void run_close_child(CloseWay way, bool hang_in_shutdown) {
    media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    MainWindow::close_watchdog_ms = 400;
    auto* w = new MainWindow;
    w->show();
    w->activateWindow();
    // Keys reach the window's shortcuts only while it is the active window.
    if (!QTest::qWaitForWindowActive(w)) std::_Exit(5);
    // A task that ignores every cancellation: the process must not wait for it.
    QThreadPool::globalInstance()->start([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
    // A step of the close sequence that never returns.
    if (hang_in_shutdown)
        QObject::connect(&w->host().events, &host::HostEvents::closing, [] {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
    // Runs after exec starts, so the close goes through the event loop as it would in use.
    QTimer::singleShot(0, w, [w, way] {
        switch (way) {
        case CloseWay::FileMenu:
            for (QAction* a : w->findChild<QMenu*>(QStringLiteral("menu_file"))->actions())
                if (a->objectName() == QStringLiteral("action_close_app")) a->trigger();
            break;
        // Sent as a key event, which is why the window had to be active first.
        case CloseWay::CtrlQ: QTest::keySequence(w, QKeySequence(Qt::CTRL | Qt::Key_Q)); break;
        case CloseWay::WindowClose: w->close(); break;
        case CloseWay::CloseButton: w->findChild<QPushButton*>(QStringLiteral("closeButton"))->click(); break;
        }
    });
    const int code = finish_player(QApplication::exec());
    // A return here with code 0 becomes 7, so an ending that comes back through this line cannot
    // pass for the expected code 0.
    std::_Exit(code == 0 ? 7 : code);  // reached only when nothing was left running
}

class CloseWays : public ::testing::TestWithParam<CloseWay> {};

TEST_P(CloseWays, ProcessEndsWithinTheBound) {
    // With the threadsafe style, Google Test re-runs the test binary for the child instead of
    // forking this process, which already has Qt and pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(run_close_child(GetParam(), false), ::testing::ExitedWithCode(0), "");
    // 20 s bounds the whole child, including its start-up.
    EXPECT_LT(clock.elapsed(), 20000);
}

INSTANTIATE_TEST_SUITE_P(All, CloseWays,
                         ::testing::Values(CloseWay::FileMenu, CloseWay::CtrlQ, CloseWay::WindowClose,
                                           CloseWay::CloseButton));

TEST(CloseWatchdog, HangingShutdownStepStillEndsTheProcessAndSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from the start: it takes the log path the parent chose.
    const char* inherited = std::getenv("ZELVO_TEST_WATCHDOG_LOG");
    const std::string log = inherited ? inherited : (storage::app_dir() / "watchdog_app.log").string();
    ::setenv("ZELVO_TEST_WATCHDOG_LOG", log.c_str(), 1);
    // Removes a log from an earlier run so a match can only come from this child.
    std::filesystem::remove(log);
    // The closing handler never returns, so only the 400 ms watchdog can end the child. It must
    // still exit with 0 and write the warning searched for below.
    EXPECT_EXIT(
        {
            app_log::reopen_for_tests(log, false);
            run_close_child(CloseWay::CloseButton, true);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("ZELVO_TEST_WATCHDOG_LOG");
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("WARNING [close-watchdog] Fechamento excedeu o tempo limite; encerrando o processo"),
              std::string::npos)
        << text;
}

TEST(CloseTransfers, InFlightDownloadIsCancelledOnClose) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has a server that streams list lines forever, a pool task downloading them through
    // the shared client, and a window closed once bytes have arrived. finish_background_work must
    // report idle within 3 s, which needs closing to cancel the download. Exit 4 means no bytes
    // ever arrived, and exit 3 means work was still running.
    auto child_process = [] {
        test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            while (c.send("#EXTINF:-1,Canal\nhttp://127.0.0.1/x\n") && c.pause_ms(20)) {
            }
        });
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
        std::atomic<std::size_t> received{0};
        QThreadPool::globalInstance()->start([&] {
            http::Request request;
            request.url = server.url("/lista.m3u");
            try {
                // No token passed: closing the player cancels every transfer.
                http::shared_client().stream(request, nullptr, [&](std::string_view chunk) {
                    received += chunk.size();
                    return true;
                });
            } catch (const http::HttpError&) {
            }
        });
        auto* w = new MainWindow;
        w->show();
        if (!QTest::qWaitFor([&] { return received > 0; }, 10000)) std::_Exit(4);
        QTimer::singleShot(0, w, [w] { w->host().chrome.action(QStringLiteral("close_app"))->trigger(); });
        QApplication::exec();
        const bool idle = finish_background_work(std::chrono::milliseconds(3000));
        std::_Exit(idle ? 0 : 3);
    };
    EXPECT_EXIT(child_process(), ::testing::ExitedWithCode(0), "");
}

TEST(GuardedApplication, ErrorInAHandlerIsLoggedAndTheLoopGoesOn) {
    auto log_file = storage::app_path("app.log");
    app_log::reopen_for_tests(log_file, false);
    bool later_ran = false;
    // Two single-shot timers are queued in order. The first throws inside the event loop, and the
    // second must still run afterwards.
    QTimer::singleShot(0, [] { throw std::runtime_error("falha no manipulador"); });
    QTimer::singleShot(0, [&] { later_ran = true; });  // queued after the failing one
    EXPECT_TRUE(QTest::qWaitFor([&] { return later_ran; }, 10000));
    std::ifstream in(log_file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The searched text spans the log line and, after a newline, the exception's type and message.
    EXPECT_NE(content.find("CRITICAL [MainThread] Excecao nao tratada\n  std::runtime_error: falha no manipulador"),
              std::string::npos)
        << content;
}

}  // namespace
}  // namespace zelvo

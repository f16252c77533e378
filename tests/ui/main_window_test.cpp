#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "core/app_log.h"
#include "core/http.h"
#include "core/shutdown.h"
#include "core/storage.h"
#include "media/engines.h"
#include "support/http_server.h"
#include "ui/main_window/main_window.h"
#include "ui/player_main.h"
#include "ui/theme.h"

namespace zelvo {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        storage::ensure_app_dirs();
        std::filesystem::remove(storage::app_path(storage::SETTINGS_FILE));
        MainWindow::close_watchdog_ms = 3'600'000;  // never fires inside this process
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    }
    static void write_settings(const char* text) {
        std::ofstream(storage::app_path(storage::SETTINGS_FILE)) << text;
    }
};

std::vector<std::string>* captured_warnings = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (captured_warnings && type >= QtWarningMsg) captured_warnings->push_back(message.toStdString());
}

TEST_F(MainWindowTest, ValidatorStartShowsReadyAndLoadsNothing) {
    ::setenv("ZELVO_VALIDATOR", "1", 1);
    MainWindow w;
    QSignalSpy load(&w, &MainWindow::startup_load_started);
    w.show();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Player pronto. Carregando lista salva..."));
    QTest::qWait(600);  // well past the 250 ms at which a normal start loads
    EXPECT_EQ(load.count(), 0);
    ::unsetenv("ZELVO_VALIDATOR");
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
    write_settings(R"({"volume": 150, "language": "es", "video_display_mode": "zoom", "muted": true})");
    MainWindow w;
    EXPECT_EQ(w.main_volume, 100);
    EXPECT_EQ(w.language, QStringLiteral("pt"));
    EXPECT_EQ(w.video_display_mode, QStringLiteral("auto"));
    EXPECT_TRUE(w.main_muted);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZELVO Stream Player Native v") + QLatin1String(APP_VERSION));
    EXPECT_NE(w.video_media_player, nullptr);
    EXPECT_EQ(w.media_player, w.video_media_player);
    EXPECT_EQ(w.vlc_instance, w.video_vlc_instance);
    EXPECT_NE(w.pip_media_player, nullptr);
    EXPECT_NE(w.pip_vlc_instance, w.video_vlc_instance);  // separate instances
    EXPECT_EQ(w.active_group, QStringLiteral("Todos os grupos"));
    EXPECT_TRUE(std::filesystem::is_directory(storage::app_path("logo_cache")));
    EXPECT_EQ(w.name_label->text(), QStringLiteral("Nenhum canal selecionado"));
    EXPECT_TRUE(w.btn_golive->isHidden());
    EXPECT_FALSE(w.btn_pause->isEnabled());
    write_settings(R"({"volume": "abc"})");
    MainWindow w2;
    EXPECT_EQ(w2.main_volume, 80);
}

TEST_F(MainWindowTest, StyleSheetsParseWithoutWarnings) {
    std::vector<std::string> warnings;
    captured_warnings = &warnings;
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
    for (const auto& warning : warnings) EXPECT_EQ(warning.find("parse"), std::string::npos) << warning;
}

TEST_F(MainWindowTest, EachShortcutIsBoundOnce) {
    MainWindow w;
    std::map<QString, int> bound;
    for (auto* shortcut : w.findChildren<QShortcut*>()) ++bound[shortcut->key().toString()];
    for (auto* action : w.findChildren<QAction*>())
        for (const auto& key : action->shortcuts()) ++bound[key.toString()];
    for (const char* key : {"F11", "Esc", "Ctrl+Q", "Ctrl+G"}) EXPECT_EQ(bound[QString::fromLatin1(key)], 1) << key;
    for (const auto& [key, count] : bound) EXPECT_EQ(count, 1) << key.toStdString();
    EXPECT_TRUE(w.action_close_app->text().endsWith(QStringLiteral("\tCtrl+Q")));
}

TEST_F(MainWindowTest, LanguageTranslatesInterfaceButNotListRows) {
    MainWindow w;
    w.show();
    auto* row = new QListWidgetItem(QStringLiteral("Filmes"), w.groups_list);
    w.name_label->setText(QStringLiteral("Filmes"));
    w.group_label->setText(QStringLiteral("Grupo: Esportes"));
    w.set_language(QStringLiteral("en"));
    EXPECT_EQ(w.settings["language"], "en");
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Language changed to English."));
    EXPECT_EQ(w.name_label->text(), QStringLiteral("Movies"));
    EXPECT_EQ(w.group_label->text(), QStringLiteral("Group: Esportes"));
    EXPECT_EQ(row->text(), QStringLiteral("Filmes"));
    EXPECT_EQ(w.menu_file->title(), QStringLiteral("File"));
    EXPECT_EQ(w.action_close_app->text(), QStringLiteral("Close application\tCtrl+Q"));
    EXPECT_EQ(w.screen_mode_label->text(), QStringLiteral("Screen:"));
    EXPECT_FALSE(w.btn_close->text().contains(QStringLiteral("Fechar"))) << w.btn_close->text().toStdString();
    EXPECT_EQ(w.screen_mode_combo->itemText(4), QStringLiteral("Classic 4:3"));

    // A text set later in Portuguese follows within the maintenance tick.
    w.btn_play->setText(QStringLiteral("▶ Reproduzir"));
    w.show_status(QStringLiteral("Lista PiP pronta: 120 canais • Lista PiP"));
    w._language_maintenance();
    EXPECT_EQ(w.btn_play->text(), QStringLiteral("▶ Play"));
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("PiP list ready: 120 canais • Lista PiP"));

    w.set_language(QStringLiteral("pt"));
    EXPECT_EQ(w.group_label->text(), QStringLiteral("Grupo: Esportes"));
    EXPECT_EQ(w.menu_file->title(), QStringLiteral("Arquivo"));
    EXPECT_EQ(w.screen_mode_label->text(), QStringLiteral("Tela:"));
    w.set_language(QStringLiteral("fr"));  // ignored
    EXPECT_EQ(w.language, QStringLiteral("pt"));

    write_settings(R"({"language": "en"})");
    MainWindow english;
    english.show();
    QApplication::processEvents();  // the language is applied on the first turn
    EXPECT_FALSE(english.btn_close->text().contains(QStringLiteral("Fechar")));
    EXPECT_TRUE(english.btn_close->text().startsWith(QStringLiteral("✕")));
}

class LayoutRequestCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST_F(MainWindowTest, MaintenanceLeavesUnchangedWidgetsAlone) {
    write_settings(R"({"language": "en"})");
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        w._language_maintenance();
    }
    QApplication::processEvents();
    LayoutRequestCounter counter;
    qApp->installEventFilter(&counter);
    w._language_maintenance();
    QApplication::processEvents();
    w._language_maintenance();
    QApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(MainWindowTest, CloseButtonTwiceClosesOnceAndReleasesPlayersBeforeWindows) {
    MainWindow w;
    w.show();
    int closing_messages = 0;
    QObject::connect(w.statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (m == QStringLiteral("Fechando ZELVO Stream Player…")) ++closing_messages;
    });
    std::vector<std::string> order;
    w.add_shutdown_step(MainWindow::ShutdownOrder::Bluetooth, "bt", [&] { order.push_back("bt"); });
    w.add_shutdown_step(MainWindow::ShutdownOrder::Suite, "suite", [&] { order.push_back("suite"); });
    w.add_shutdown_step(MainWindow::ShutdownOrder::Sonos, "sonos", [&] { throw std::runtime_error("falhou"); });
    w.add_shutdown_step(MainWindow::ShutdownOrder::R32, "r32", [&] { order.push_back("r32"); });
    const auto tokens = w.job_tokens.main_list;
    // Delivered while the sequence processes events: it must not start a second sequence.
    QCoreApplication::postEvent(&w, new QCloseEvent);
    QTest::mouseClick(w.btn_close, Qt::LeftButton);
    QTest::mouseClick(w.btn_close, Qt::LeftButton);
    w.request_app_close();
    EXPECT_EQ(w.btn_close->text(), QStringLiteral("Fechando…"));
    EXPECT_FALSE(w.btn_close->isEnabled());
    EXPECT_EQ(closing_messages, 1);
    EXPECT_TRUE(w.is_closing());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(order, (std::vector<std::string>{"suite", "r32", "bt"}));  // a failing step never stops the rest
    EXPECT_EQ(w.job_tokens.main_list, tokens + 1);
    EXPECT_EQ(w.language_timer->isActive(), false);
    EXPECT_EQ(w.media_player, nullptr);
    EXPECT_EQ(w.pip_media_player, nullptr);
    EXPECT_EQ(w.vlc_instance, nullptr);
    EXPECT_NE(w.video, nullptr);  // the surfaces outlive the players
    w.close();                    // a later request finds the sequence done
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(MainWindowTest, RuntimeErrorReport) {
    MainWindow w;
    try {
        throw std::runtime_error("falha em http://u:segredo@127.0.0.1/lista.m3u");
    } catch (...) {
        w._write_runtime_error(QStringLiteral("abertura do catalogo filmes/series"), std::current_exception());
    }
    std::ifstream in(storage::app_path("runtime_error.log"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string head = std::string("ZELVO Stream Player v") + APP_VERSION + "\nEtapa: abertura do catalogo filmes/series\n\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("std::runtime_error: falha em"), std::string::npos);
    EXPECT_EQ(text.find("segredo"), std::string::npos);
}

// ---- whole-process close paths (each runs in a child process) ----

enum class CloseWay { FileMenu, CtrlQ, WindowClose, CloseButton };

[[noreturn]] void run_close_child(CloseWay way, bool hang_in_shutdown) {
    media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    MainWindow::close_watchdog_ms = 400;
    auto* w = new MainWindow;
    w->show();
    // A task that ignores every cancellation: the process must not wait for it.
    QThreadPool::globalInstance()->start([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
    if (hang_in_shutdown)
        w->add_shutdown_step(MainWindow::ShutdownOrder::Scheduler, "trava", [] {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
    QTimer::singleShot(50, w, [w, way] {
        switch (way) {
        case CloseWay::FileMenu: w->action_close_app->trigger(); break;
        case CloseWay::CtrlQ:
            for (auto* s : w->findChildren<QShortcut*>())
                if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_Q)) emit s->activated();
            break;
        case CloseWay::WindowClose: w->close(); break;
        case CloseWay::CloseButton: w->btn_close->click(); break;
        }
    });
    const int code = finish_player(QApplication::exec());
    std::_Exit(code == 0 ? 7 : code);  // reached only when nothing was left running
}

class CloseWays : public ::testing::TestWithParam<CloseWay> {};

TEST_P(CloseWays, ProcessEndsWithinTheBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(run_close_child(GetParam(), false), ::testing::ExitedWithCode(0), "");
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
    std::filesystem::remove(log);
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
    auto child = [] {
        test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            while (c.send("#EXTINF:-1,Canal\nhttp://127.0.0.1/x\n") && c.pause_ms(20)) {
            }
        });
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
        std::atomic<bool> started{false};
        QThreadPool::globalInstance()->start([&] {
            http::Request request;
            request.url = server.url("/lista.m3u");
            started = true;
            try {
                // No token passed: closing the player cancels every transfer.
                http::shared_client().stream(request, nullptr, [](std::string_view) { return true; });
            } catch (const http::HttpError&) {
            }
        });
        auto* w = new MainWindow;
        w->show();
        QTimer::singleShot(100, w, [w] { w->action_close_app->trigger(); });
        QApplication::exec();
        const bool idle = finish_background_work(std::chrono::milliseconds(3000));
        std::_Exit(started && idle ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Runs the opener and returns the text of the message box it shows (closed at once).
QString box_text_of(const std::function<void()>& opener) {
    QString text;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->windowTitle() + QStringLiteral("|") + box->text();
            box->accept();
        }
    });
    opener();
    return text;
}

TEST(GuardedApplication, ErrorInAHandlerIsLoggedAndTheLoopGoesOn) {
    auto log_file = storage::app_path("app.log");
    app_log::reopen_for_tests(log_file, false);
    bool later_ran = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("falha no manipulador"); });
    QTimer::singleShot(30, [&] { later_ran = true; });
    QElapsedTimer t;
    t.start();
    while (!later_ran && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(later_ran);
    std::ifstream in(log_file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("CRITICAL [MainThread] Excecao nao tratada\n  std::runtime_error: falha no manipulador"),
              std::string::npos)
        << content;
}

TEST_F(MainWindowTest, OpenersExplainWhatIsMissing) {
    MainWindow w;
    w.show();
    EXPECT_EQ(box_text_of([&] { w.open_current_media_details(); }),
              QStringLiteral("Detalhes|Selecione ou reproduza um canal, filme ou episódio primeiro."));
    EXPECT_EQ(box_text_of([&] { w.btn_movies_top->click(); }),
              QStringLiteral("ZELVO Stream Player|Carregue uma lista primeiro para visualizar Filmes e Séries."));
    EXPECT_EQ(box_text_of([&] { w.open_epg_grid(); }),
              QStringLiteral("Guia|O guia (EPG) ainda não foi carregado.\n"
                             "Ele é detectado automaticamente pela lista ou configurado com a tecla G."));
    w.set_language(QStringLiteral("en"));
    EXPECT_EQ(box_text_of([&] { w.open_series_catalog(); }),
              QStringLiteral("ZELVO Stream Player|Load a playlist first to browse Movies and Series."));
}

}  // namespace
}  // namespace zelvo

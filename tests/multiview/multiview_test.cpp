// Multiview under Xvfb: four real players on one libVLC instance, the sound on one cell, the
// picker, and what a loopback provider sees when cells stop and the window closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "features/multiview/multiview_dialog.h"
#include "features/multiview/multiview_feature.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"
#include "ui/main_window/main_window.h"

// Leak reports are switched off for the whole test binary, because AddressSanitizer reads its
// default options from this hook at start-up.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using multiview::MultiviewDialog;

// Wraps Channel::make in a shared pointer so the result can be handed to play_in and host.play,
// with the group fixed to "Testes" and the third argument left empty.
std::shared_ptr<const Channel> ch(const std::string& name, const std::string& url) {
    return std::make_shared<const Channel>(Channel::make(name, "Testes", "", url));
}

// All tests in the suite share one clip file and one StreamServer, while each test gets a fresh
// FakeHost and a freshly started feature.
class MultiviewTest : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline std::unique_ptr<test::StreamServer> server;

    static void SetUpTestSuite() {
        dir = new test::TempDir("multiview");
        // The clip is 30 seconds of 320×240 video at 25 fps. If it cannot be made, the assertion
        // stops the suite setup.
        ASSERT_TRUE(test::make_clip(dir->path() / "clip.ts", {.seconds = 30, .width = 320, .height = 240, .fps = 25}));
        std::map<std::string, fs::path> files;
        // All six paths serve the same clip, so server->open_count on each path shows which player
        // holds which stream.
        for (const char* p : {"/main.ts", "/1.ts", "/2.ts", "/3.ts", "/4.ts", "/5.ts"}) files[p] = dir->path() / "clip.ts";
        server = std::make_unique<test::StreamServer>(files);
    }
    static void TearDownTestSuite() {
        // The server is destroyed before the folder whose clip it serves.
        server.reset();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // The tests need the real X11 platform, because a cell's picture is checked by counting
        // the colours actually drawn on screen.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // ALSA's null device keeps the mute it is given ("adummy" keeps none).
        media::set_extra_instance_options_for_tests({"--aout=alsa", "--alsa-audio-device=null"});
        host.declare(QStringLiteral("multiview"));
        host.parent.setGeometry(0, 0, 1200, 760);
        host.parent.show();
        // The feature is started after host.declare has registered the "multiview" action, which
        // run() later triggers.
        feature.start();
    }
    void TearDown() override { feature.shutdown(); }

    // Opens the window from its action and runs `scenario` inside its loop; the window is closed
    // afterwards with its own button.
    void run(const std::function<void(MultiviewDialog*)>& scenario) {
        bool ran = false;
        // The connection exists before trigger() is called, and trigger() only returns once the
        // window has closed. The singleShot(0, d) call defers the scenario until the window's own
        // event loop is running.
        auto c = QObject::connect(&feature, &MultiviewFeature::opened, [&](MultiviewDialog* d) {
            QTimer::singleShot(0, d, [&, d] {
                ran = true;
                scenario(d);
                // The window is clicked closed only if it is still visible, so a scenario that
                // already closed it is left alone.
                if (auto* close = d->findChild<QPushButton*>(QStringLiteral("mvCloseButton")); close && d->isVisible())
                    QTest::mouseClick(close, Qt::LeftButton);
            });
        });
        host.action(QStringLiteral("multiview"))->trigger();
        QObject::disconnect(c);
        EXPECT_TRUE(ran);
    }

    // Only the cell paths are counted; /main.ts is deliberately left out, so the main player's
    // stream never adds to the total.
    int open_streams() const {
        int n = 0;
        for (const char* p : {"/1.ts", "/2.ts", "/3.ts", "/4.ts", "/5.ts"}) n += server->open_count(p);
        return n;
    }

    test::FakeHost host;
    MultiviewFeature feature{host.host()};
};

TEST_F(MultiviewTest, FourCellsPlayBesideTheMainAndTheSoundFollowsTheClick) {
    media::Player main(media::main_instance_options());
    host.player = &main;
    // The main player is set on the host and playing before Multiview opens, so the cells run
    // beside a live main stream.
    ASSERT_TRUE(host.play(ch("Principal", server->url("/main.ts")), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000));

    // Each entry stays nullopt until that cell emits playing; it then records the cell's mute
    // state at that moment.
    std::vector<std::optional<bool>> muted_when_playing(4);
    run([&](MultiviewDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("ZELVO Multiview 2×2"));
        ASSERT_EQ(d->cell_count(), 4);
        EXPECT_EQ(d->cell(2)->title()->text(), QStringLiteral("Quadro 3: vazio"));
        for (int i = 0; i < 4; ++i) {
            // The connection is made before play_in, so the first playing signal of each cell
            // cannot be missed.
            QObject::connect(d->player(i), &media::Player::playing, d,
                             [&, d, i] { muted_when_playing[std::size_t(i)] = d->player(i)->muted(); });
            d->play_in(i, ch("Canal " + std::to_string(i + 1), server->url("/" + std::to_string(i + 1) + ".ts")));
        }
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(QTest::qWaitFor([&] { return d->player(i)->state() == media::PlayerState::Playing; }, 20000))
                << "cell " << i + 1;
        EXPECT_EQ(d->cell(1)->title()->text(), QStringLiteral("2: Canal 2"));
        EXPECT_EQ(main.state(), media::PlayerState::Playing);
        EXPECT_EQ(main.muted(), std::optional<bool>(false));
        EXPECT_EQ(muted_when_playing[1], std::optional<bool>(true)) << "a cell without focus starts muted";
        // By default only cell 1 (index 0) has the sound, so muted must become false for i == 0
        // and true for the other three cells.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(QTest::qWaitFor([&] { return d->player(i)->muted() == std::optional<bool>(i != 0); }, 3000));
        // More than 40 distinct colours in cell 4's video widget shows that a real picture has
        // been drawn there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return test::colours_on_screen(d->cell(3)->video()) > 40; }, 15000));

        // A press in cell 4's picture gives it the sound.
        QTest::mouseClick(d->cell(3)->video(), Qt::LeftButton);
        EXPECT_EQ(d->audio_index(), 3);
        EXPECT_EQ(d->cell(3)->badge()->text(), QStringLiteral("🔊 ÁUDIO"));
        EXPECT_EQ(d->cell(0)->badge()->text(), QStringLiteral("🔇"));
        EXPECT_TRUE(d->cell(3)->styleSheet().contains(QStringLiteral("#27D3FF")));
        EXPECT_TRUE(d->cell(0)->styleSheet().contains(QStringLiteral("#173244")));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(QTest::qWaitFor([&] { return d->player(i)->muted() == std::optional<bool>(i != 3); }, 3000));

        // "■" of cell 2 lets its stream go.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->open_count("/2.ts") == 1; }, 5000));
        QTest::mouseClick(d->cell(1)->stop_button(), Qt::LeftButton);
        EXPECT_EQ(d->cell(1)->title()->text(), QStringLiteral("Quadro 2: vazio"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/2.ts") == 0; }, 5000));
        // Streams 1, 3 and 4 remain open.
        EXPECT_EQ(open_streams(), 3);
    });
    // Closed: every cell's stream is gone, the main one plays on.
    EXPECT_EQ(feature.dialog(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open_streams() == 0; }, 5000));
    EXPECT_EQ(main.state(), media::PlayerState::Playing);
    // Exactly one connection on /main.ts shows that Multiview never reopened the main stream.
    EXPECT_EQ(server->open_count("/main.ts"), 1);

    // Reopened: empty cells, the sound on the first.
    run([&](MultiviewDialog* d) {
        EXPECT_EQ(d->audio_index(), 0);
        EXPECT_EQ(d->cell(0)->badge()->text(), QStringLiteral("🔊 ÁUDIO"));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d->channel(i), nullptr);
        EXPECT_EQ(d->cell(3)->title()->text(), QStringLiteral("Quadro 4: vazio"));
    });
    // The host is stopped before its pointer is cleared, because main lives on this test's stack.
    host.stop();
    host.player = nullptr;
}

TEST_F(MultiviewTest, PickerShowsAtMostThreeThousandRowsAndPlaysTheChoice) {
    auto list = std::make_shared<std::vector<Channel>>();
    // The 5000 entries are more than the picker's 3000-row limit; their URLs point to port 1 on
    // the local host.
    for (int i = 0; i < 5000; ++i) list->push_back(Channel::make("Jogo " + std::to_string(i), "Esportes", "", "http://127.0.0.1:1/" + std::to_string(i)));
    list->push_back(Channel::make("Sem endereço", "X", "", ""));
    list->push_back(Channel::make("Alvo", "Filmes", "", server->url("/5.ts")));
    host.list = list;
    int shown_all = -1, shown_jogo = -1, shown_alvo = -1;
    QString title, tooltip;
    run([&](MultiviewDialog* d) {
        // The handler is connected before the pick button is pressed. It runs while the picker is
        // open, and the click returns only after the picker has closed.
        auto c = QObject::connect(d, &MultiviewDialog::picker_opened, d, [&](multiview::ChannelPickerDialog* p) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(p));
            title = p->windowTitle();
            shown_all = p->list()->count();
            QTest::keyClicks(p->search(), QStringLiteral("jogo"));
            shown_jogo = p->list()->count();
            // Surrounding spaces and upper case still match exactly one entry, "Alvo".
            p->search()->setText(QStringLiteral("  ALVO "));
            shown_alvo = p->list()->count();
            // The only remaining row carries its group, "Filmes", as its tooltip.
            tooltip = p->list()->item(0)->toolTip();
            const QPoint at = p->list()->visualItemRect(p->list()->item(0)).center();
            // A single click selects the row and the double-click that follows chooses it for cell
            // 2.
            QTest::mouseClick(p->list()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(p->list()->viewport(), Qt::LeftButton, {}, at);
            if (p->isVisible()) p->reject();  // never left open
        });
        QTest::mouseClick(d->cell(1)->pick_button(), Qt::LeftButton);
        QObject::disconnect(c);
        EXPECT_EQ(d->cell(1)->title()->text(), QStringLiteral("2: Alvo"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/5.ts") == 1; }, 10000));
    });
    EXPECT_EQ(title, QStringLiteral("Canal para o quadro 2"));
    EXPECT_EQ(shown_all, 3000);
    // The "jogo" filter matches all 5000 games, yet the row limit still holds.
    EXPECT_EQ(shown_jogo, 3000);
    EXPECT_EQ(shown_alvo, 1);
    EXPECT_EQ(tooltip, QStringLiteral("Filmes"));
    // Once the window closes, the chosen stream is released as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/5.ts") == 0; }, 5000));
}

TEST_F(MultiviewTest, GuardRefusalLeavesTheCellEmpty) {
    // The guard refuses only the channel named "Adulto", and only when it is played from
    // Multiview; every other origin or name passes.
    host.add_play_guard([](const Channel& c, host::PlayOrigin o) { return !(o == host::PlayOrigin::Multiview && c.name() == "Adulto"); });
    run([&](MultiviewDialog* d) {
        d->play_in(0, ch("Adulto", server->url("/1.ts")));
        EXPECT_EQ(d->channel(0), nullptr);
        EXPECT_EQ(d->cell(0)->title()->text(), QStringLiteral("Quadro 1: vazio"));
    });
}

// The main window closing under the open window: players and instance go first, no crash.
TEST(MultiviewWindow, ClosingTheMainWindowWithMultiviewOpenEndsCleanly) {
    // The dummy audio output is used because this test checks no mute state.
    media::set_extra_instance_options_for_tests({"--aout=adummy"});
    test::TempDir dir("mv-main");
    ASSERT_TRUE(test::make_clip(dir.path() / "clip.ts", {.seconds = 20, .width = 160, .height = 120, .fps = 10}));
    test::StreamServer server({{"/1.ts", dir.path() / "clip.ts"}});
    // The close watchdog is set to one hour, so it cannot fire within the 40-second wait below.
    MainWindow::close_watchdog_ms = 3'600'000;
    MainWindow w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    bool played = false;
    // The key press is queued until the event loop runs, after the window has become active.
    QTimer::singleShot(0, &w, [&] {
        // Ctrl+M as the user presses it.
        QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+M")));
    });
    // Ctrl+M opens the window modally, so a 20 ms timer looks for it as the active modal widget.
    // The played flag makes play_in happen only once.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        auto* d = qobject_cast<MultiviewDialog*>(QApplication::activeModalWidget());
        if (!d || played) return;
        played = true;
        d->play_in(0, ch("Um", server.url("/1.ts")));
        // The wait runs in a separate queued call so the poll slot can return first. The main
        // window is then closed while Multiview is still open.
        QTimer::singleShot(0, &w, [&w, d] {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return d->player(0) && d->player(0)->state() == media::PlayerState::Playing; }, 20000));
            w.close();
        });
    });
    poll.start();
    // The 40-second budget covers the 20-second wait for playback plus the close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return played && !w.isVisible(); }, 40000));
    poll.stop();
    EXPECT_TRUE(played);
    EXPECT_FALSE(w.isVisible());
    // The stream must be released even though Multiview was still open when the main window
    // closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.open_count("/1.ts") == 0; }, 5000));
}

}  // namespace
}  // namespace zelvo

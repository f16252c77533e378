// Child mode on the real window with a real libVLC player (under Xvfb): a hidden channel never
// starts, from any origin, not for a frame; locking what plays stops it and its connection.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "core/security.h"
#include "core/storage.h"
#include "features/profiles/parental_dialog.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/http_server.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "ui/main_window/main_window.h"

// Turns off AddressSanitizer's leak report for this test binary, so allocations still held at exit
// do not fail the run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// Playlist id written both to the playlists file and to the settings' active_playlist_id in SetUp,
// so the window loads this list at start.
constexpr const char* kList = "0123456789abcdef0123456789abcd20";

// A TS clip served paced (it lasts a while), every request counted and every dropped connection seen.
struct Streams {
    // The whole clip, read once and sent again to each request.
    std::string bytes;
    std::mutex mu;
    // Counts requests per target path; the map below records whether that target's handler has
    // ended. Both maps are guarded by mu, since the server's handler and the test thread share
    // them.
    std::map<std::string, int> requests;
    std::map<std::string, bool> closed;
    std::unique_ptr<test::TestHttpServer> server;
    explicit Streams(const fs::path& ts) : bytes(test::read_file(ts)) {
        server = std::make_unique<test::TestHttpServer>([this](const test::TestRequest& r, test::TestConnection& c) {
            {
                std::lock_guard lock(mu);
                ++requests[r.target];
            }
            // Connection: close with no Content-Length, so the body ends when the server stops
            // sending.
            c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            // Sends 188*40 = 7520 bytes (forty 188-byte TS packets), then waits 40 ms, so the clip
            // takes a long time to deliver. A failed send or pause, as when the player drops the
            // connection, ends the loop early.
            for (std::size_t at = 0; at < bytes.size(); at += 188 * 40)
                if (!c.send(std::string_view(bytes).substr(at, 188 * 40)) || !c.pause_ms(40)) break;
            // Reached both when the whole clip has gone out and when the loop broke, so was_closed
            // means the handler is done with that request.
            std::lock_guard lock(mu);
            closed[r.target] = true;
        });
    }
    // operator[] inserts a zero for paths never requested, which total() then adds as nothing.
    int count(const std::string& path) {
        std::lock_guard lock(mu);
        return requests[path];
    }
    int total() {
        std::lock_guard lock(mu);
        int n = 0;
        for (const auto& [p, c] : requests) n += c;
        return n;
    }
    bool was_closed(const std::string& path) {
        std::lock_guard lock(mu);
        return closed[path];
    }
};

class ChildModeWindow : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline Streams* streams = nullptr;

    static void SetUpTestSuite() {
        dir = new test::TempDir("childmode");
        const auto ts = dir->path() / "clip.ts";
        // Needs ffmpeg on the PATH. It makes a 30 s, 160x120, 10 fps MPEG-2 test pattern in an
        // MPEG-TS file; a non-zero exit fails the suite setup.
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t 30 -c:v mpeg2video "
                               "-q:v 8 -f mpegts '" + ts.string() + "'").c_str()),
                  0);
        // Created after the clip exists, since the constructor reads it into memory; url() depends
        // on this server.
        streams = new Streams(ts);
    }
    static void TearDownTestSuite() {
        delete streams;
        delete dir;
    }

    void SetUp() override {
        test::prepare_window_test();
        // A real video output: the rig must be able to see a frame when one is allowed.
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--no-video-title-show"});
        // Clears window data before the files below are written, so each test starts from just
        // this playlist, these settings and this parental state.
        test::clear_window_data();
        // Three channels: Kids and Bloqueado in the visible Infantil group, and Adulto alone in
        // the Adulto group.
        std::ofstream m3u(dir->path() / "list.m3u");
        m3u << "#EXTM3U\n"
            << "#EXTINF:-1 group-title=\"Infantil\",Kids\n" << url("/live/kids/1.ts") << "\n"
            << "#EXTINF:-1 group-title=\"Infantil\",Bloqueado\n" << url("/live/blocked/2.ts") << "\n"
            << "#EXTINF:-1 group-title=\"Adulto\",Adulto\n" << url("/live/adult/3.ts") << "\n";
        m3u.close();
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE),
                           json::array({json{{"id", kList}, {"name", "Lista"}, {"url", "file://" + (dir->path() / "list.m3u").string()}}}));
        storage::save_json(storage::app_path(storage::SETTINGS_FILE),
                           json{{"active_playlist_id", kList}, {"active_playlist_name", "Lista"}});
        fs::create_directories(storage::app_path("complete_suite"));
        // Sets PIN "1" (the second test types it), hides the Adulto group and blocks the Bloqueado
        // URL on its own. The two refused channels thus reach the lock through different rules.
        storage::save_json(storage::app_path("complete_suite") / "parental.json",
                           json{{"pin_hash", security::hash_pin("1")},
                                {"hidden_groups", {"Adulto"}},
                                {"blocked_channels", {url("/live/blocked/2.ts")}}});
    }
    // Removes only the parental file; the next SetUp rewrites everything else.
    void TearDown() override { fs::remove(storage::app_path("complete_suite") / "parental.json"); }

    static std::string url(const std::string& path) { return streams->server->url(path); }

    // Copies the first channel with that name from the loaded list, or returns nullptr if there is
    // none, which the tests check or pass on.
    std::shared_ptr<const Channel> channel(MainWindow& w, std::string_view name) {
        for (const auto& c : *w.host().channels.channels())
            if (c.name() == name) return std::make_shared<const Channel>(c);
        return nullptr;
    }
};

TEST_F(ChildModeWindow, HiddenChannelsNeverStartFromAnyOrigin) {
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    // The channel list is empty until the playlist is delivered, so nothing is looked up before
    // this signal.
    ASSERT_TRUE(delivered.wait(15000));
    // Created after the window is shown, to record each message box raised from here on.
    test::ModalWatch modals;
    media::Player* player = w.host().playback.main_player();
    ASSERT_TRUE(player);
    QSignalSpy opening(player, &media::Player::opening);
    QSignalSpy playing(player, &media::Player::playing);
    QSignalSpy outputs(player, &media::Player::video_output);
    // The groups page leaves the locked group out.
    EXPECT_FALSE(w.host().channels.keeps_group("Adulto"));
    EXPECT_TRUE(w.host().channels.keeps_group("Infantil"));

    // Ten refusals in all: two channels times five origins.
    const host::PlayOrigin origins[] = {host::PlayOrigin::List, host::PlayOrigin::Catalog, host::PlayOrigin::Feature,
                                        host::PlayOrigin::Resume, host::PlayOrigin::Suite};
    int refusals = 0;
    for (const char* name : {"Bloqueado", "Adulto"}) {
        const auto c = channel(w, name);
        ASSERT_TRUE(c) << name;
        for (auto origin : origins) {
            // play() must return false and leave no current channel for every origin.
            EXPECT_FALSE(w.host().playback.play(c, origin)) << name << " origin " << static_cast<int>(origin);
            ++refusals;
            EXPECT_EQ(w.host().playback.current_channel(), nullptr);
        }
    }
    // Every refusal is told, after the call returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(modals.boxes.size()) >= refusals; }, 10000));
    for (const auto& box : modals.boxes) {
        EXPECT_EQ(box.title, "Modo Criança");
        EXPECT_EQ(box.text, "Este conteúdo está oculto pelo Controle Parental.");
    }
    // Zero requests at the server: no hidden channel was even opened over the network.
    EXPECT_EQ(streams->total(), 0);
    EXPECT_EQ(opening.count() + playing.count() + outputs.count(), 0);

    // A visible channel plays to a picture.
    ASSERT_TRUE(w.host().playback.play(channel(w, "Kids"), host::PlayOrigin::List));
    // The output signal may already have fired before wait() starts, hence the count check as
    // well.
    EXPECT_TRUE(outputs.wait(20000) || outputs.count() > 0);
    EXPECT_GT(streams->count("/live/kids/1.ts"), 0);
    EXPECT_EQ(streams->count("/live/blocked/2.ts") + streams->count("/live/adult/3.ts"), 0);
    // No close(): closing ends the process's transfers for good, and the next test opens a live
    // channel through the live-pause pull; the window's destructor cleans up.
}

TEST_F(ChildModeWindow, SavingAndHidingStopsWhatPlays) {
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(delivered.wait(15000));
    media::Player* player = w.host().playback.main_player();
    QSignalSpy playing(player, &media::Player::playing);
    QSignalSpy stopped(player, &media::Player::stopped);
    ASSERT_TRUE(w.host().playback.play(channel(w, "Kids"), host::PlayOrigin::List));
    // Kids must really be playing before the lock is applied.
    ASSERT_TRUE(playing.wait(20000));

    // Unlock with the PIN, tick the channel that plays, save and hide.
    test::ModalWatch modals;
    // For the PIN dialog, types the PIN from SetUp and accepts. Returns true for each dialog it
    // handled and false to leave other dialogs alone.
    modals.on_dialog = [](QDialog* d) {
        if (auto* pin = qobject_cast<PinDialog*>(d)) {
            pin->input->setText(QStringLiteral("1"));
            pin->accept();
            return true;
        }
        auto* parental = qobject_cast<ParentalDialog*>(d);
        if (!parental) return false;
        // Deferred 50 ms so the parental dialog is up and running its own loop before the search,
        // block and save clicks reach it.
        QTimer::singleShot(50, parental, [parental] {
            parental->channel_search->setText(QStringLiteral("Kids"));
            QTest::mouseClick(parental->btn_block_channels, Qt::LeftButton);
            QTest::mouseClick(parental->btn_save, Qt::LeftButton);
        });
        return true;
    };
    QAction* action = w.host().chrome.action(QStringLiteral("parental"));
    ASSERT_TRUE(action && action->isEnabled());
    action->trigger();
    // Saving with the playing channel blocked must stop the player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() > 0; }, 10000));
    EXPECT_EQ(w.host().playback.current_channel(), nullptr);
    // On the server side the handler for the Kids request ends, so that stream's connection was
    // dropped or fully sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return streams->was_closed("/live/kids/1.ts"); }, 10000));
    // Requests counted so far; this is the baseline for the no-reconnect check below.
    const int before = streams->total();
    // Three ticks of the suite (one a second) bring no new request: no reconnect of hidden content.
    EXPECT_FALSE(QTest::qWaitFor([&] { return streams->total() > before; }, 3500));
    // The channel is now outside what child mode keeps.
    EXPECT_FALSE(w.host().channels.keeps(*channel(w, "Kids")));
    w.close();
}

}  // namespace

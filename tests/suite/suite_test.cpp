// The suite's playback on a real libVLC player (under Xvfb): reconnecting a dropped live stream,
// resume, Player+, screenshots and the sleep timer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "features/complete_suite/complete_suite_manager.h"
#include "features/complete_suite/suite_dialogs.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "ui/video_frame.h"

// The ASan default-options hook turns leak detection off for this binary, so leak reports at exit
// do not fail the run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace zelvo;
using suite::CompleteSuiteManager;

namespace {

// Runs ffmpeg through the shell with errors only and overwrite on; true only when the command
// exits with status 0.
bool ffmpeg(const std::string& args) { return std::system(("ffmpeg -v error -y " + args).c_str()) == 0; }

// Wraps a path in single quotes so spaces in it survive the shell.
std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::shared_ptr<const Channel> channel(const std::string& name, const std::string& url) {
    return std::make_shared<const Channel>(Channel::make(name, "Canais", "", url));
}

// Members are built in declaration order and torn down in reverse, so the suite goes first; the
// destructor body still shuts the suite down and stops the player before that happens.
struct Rig {
    test::TempDir data;
    VideoFrame frame;
    // libVLC options: dummy audio output and no title shown over the video.
    media::Player player{{"--aout=adummy", "--no-video-title-show"}};
    test::FakeHost host;
    std::unique_ptr<CompleteSuiteManager> suite;
    Rig() {
        frame.setGeometry(600, 380, 320, 240);
        frame.show();
        // attach runs only after the frame is shown and exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        EXPECT_TRUE(frame.attach(player));
        host.player = &player;
        suite = std::make_unique<CompleteSuiteManager>(host.host(), data.path());
        suite->start();
    }
    ~Rig() {
        suite->shutdown();
        player.stop();
    }
    bool wait_state(media::PlayerState state, int ms = 20000) {
        return QTest::qWaitFor([&] { return player.state() == state; }, ms);
    }
    // n more ticks of the suite
    void ticks(int n) {
        // The spy starts counting at this call, so only later ticks count; the wait allows one
        // second per tick plus three.
        QSignalSpy spy(suite.get(), &CompleteSuiteManager::ticked);
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= n; }, n * 1000 + 3000));
    }
};

// A TS stream of a few seconds on the first request; later requests find nothing (404).
struct DroppingStream {
    std::string bytes;
    std::atomic<int> served{0};
    std::unique_ptr<test::TestHttpServer> server;
    explicit DroppingStream(const std::filesystem::path& ts) {
        bytes = test::read_file(ts);
        server = std::make_unique<test::TestHttpServer>([this](const test::TestRequest&, test::TestConnection& c) {
            // Post-increment: the first request sees 0 and gets the stream, every later one gets a
            // 404.
            if (served++ > 0) {
                c.send(test::http_response(404, "fim"));
                return;
            }
            c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            // paced, so the stream lasts a moment; then the connection drops
            for (std::size_t at = 0; at < bytes.size(); at += 188 * 70) {
                if (!c.send(std::string_view(bytes).substr(at, 188 * 70)) || !c.pause_ms(40)) return;
            }
        });
    }
};

// Writes a 160x120, 10 fps MPEG-2 test pattern of the given length into clip.ts; a failed ffmpeg
// is reported with EXPECT, and the path is returned either way.
std::filesystem::path make_ts(const test::TempDir& dir, int seconds) {
    const auto ts = dir / "clip.ts";
    EXPECT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t " + std::to_string(seconds) +
                       " -c:v mpeg2video -q:v 8 -f mpegts " + q(ts)));
    return ts;
}

}  // namespace

TEST(SuiteReconnect, DroppedLiveStreamIsReopenedThreeTimesAtMost) {
    Rig rig;
    DroppingStream stream(make_ts(rig.data, 3));
    QSignalSpy scheduled(rig.suite.get(), &CompleteSuiteManager::reconnect_scheduled);
    QSignalSpy replayed(rig.suite.get(), &CompleteSuiteManager::reconnect_replayed);
    ASSERT_TRUE(rig.suite->play_channel(channel("Ao vivo", stream.server->url("/live/u/p/1.ts"))));
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
    // Each replay hits the 404 and drops again, so the count reaches 3 only if every attempt is
    // made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replayed.count() == 3; }, 40000)) << replayed.count();
    // the third replay fails too; a few more bad ticks bring nothing more
    rig.ticks(4);
    EXPECT_EQ(scheduled.count(), 3);
    EXPECT_EQ(rig.suite->_reconnect_attempts(), 3);
    std::vector<QString> announced;
    // Only the reconnect status lines are kept; they must number the attempts 1/3 to 3/3 in order.
    for (const auto& s : rig.host.statuses)
        if (s.startsWith("Reconectando")) announced.push_back(s);
    EXPECT_EQ(announced, (std::vector<QString>{"Reconectando… tentativa 1/3", "Reconectando… tentativa 2/3",
                                               "Reconectando… tentativa 3/3"}));
    EXPECT_GE(stream.served.load(), 4);  // libVLC may ask twice for an address that fails
    // host.played holds the first play and the three replays.
    EXPECT_EQ(rig.host.played.size(), 4u);
}

TEST(SuiteReconnect, NoneAfterStopForFilmsOrAfterAChannelChange) {
    Rig rig;
    QSignalSpy scheduled(rig.suite.get(), &CompleteSuiteManager::reconnect_scheduled);
    QSignalSpy replayed(rig.suite.get(), &CompleteSuiteManager::reconnect_replayed);
    // One clip serves three scenarios, and the spies count across all of them, so each block
    // expects zero so far.
    const auto ts = make_ts(rig.data, 3);
    {
        // stopped by the user before the drop
        DroppingStream stream(ts);
        auto live = channel("Ao vivo", stream.server->url("/live/u/p/1.ts"));
        ASSERT_TRUE(rig.suite->play_channel(live));
        ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
        rig.host.stop();
        // host.stop() is followed by restoring playing, as the window does, so the suite still
        // sees a current channel; manual_stop must report true and no reconnect may follow.
        rig.host.playing = live;  // the window keeps its current channel after stop
        EXPECT_TRUE(rig.suite->manual_stop());
        rig.ticks(5);
        EXPECT_EQ(scheduled.count(), 0);
    }
    {
        // a film that ends
        DroppingStream stream(ts);
        ASSERT_TRUE(rig.suite->play_channel(channel("Filme", stream.server->url("/movie/u/p/1.ts"))));
        // A /movie/ URL runs to Ended after the single served stream, and four ticks bring no
        // reconnect.
        ASSERT_TRUE(rig.wait_state(media::PlayerState::Ended));
        rig.ticks(4);
        EXPECT_EQ(scheduled.count(), 0);
    }
    {
        // another channel starts within the 500 ms
        DroppingStream stream(ts);
        ASSERT_TRUE(rig.suite->play_channel(channel("Ao vivo", stream.server->url("/live/u/p/2.ts"))));
        // The drop of /live/u/p/2.ts schedules a reconnect. Before it runs, the host plays another
        // channel from the list, which must cancel the replay and leave that channel as the last
        // played.
        ASSERT_TRUE(scheduled.wait(20000));
        const auto other = channel("Outro", stream.server->url("/live/u/p/3.ts"));
        rig.host.play(other, host::PlayOrigin::List);
        rig.ticks(1);
        EXPECT_EQ(replayed.count(), 0);
        EXPECT_EQ(rig.host.played.back(), other);
    }
}

TEST(SuitePlayback, ResumeSeeksOncePlayingAndSeekable) {
    Rig rig;
    const auto clip = rig.data / "filme.mkv";
    ASSERT_TRUE(test::make_clip(clip, {.seconds = 14, .width = 160, .height = 120, .fps = 10, .sound = true}));
    // The second argument is the resume position of 8000 ms, so playback must reach it and stay
    // under 12000 ms instead of starting from 0.
    ASSERT_TRUE(rig.suite->play_channel(channel("Filme", clip.string()), 8000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.player.time_ms() >= 8000; }, 15000)) << rig.player.time_ms();
    EXPECT_LT(rig.player.time_ms(), 12000);
    // seek never goes below 0, volume stays within 0-100
    rig.suite->seek(-60000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.player.time_ms() < 3000; }, 5000));
    rig.host.volume_value = 97;
    // 97 + 5 would be 102 and ends at 100; 3 - 5 would be -2 and ends at 0.
    rig.suite->adjust_volume(5);
    EXPECT_EQ(rig.host.volume_value, 100);
    rig.host.volume_value = 3;
    rig.suite->adjust_volume(-5);
    EXPECT_EQ(rig.host.volume_value, 0);
    rig.suite->toggle_pause();
    EXPECT_TRUE(rig.wait_state(media::PlayerState::Paused, 5000));
    rig.suite->toggle_pause();
    EXPECT_TRUE(rig.wait_state(media::PlayerState::Playing, 5000));
    // The host records each pause request: true to pause, then false to resume.
    EXPECT_EQ(rig.host.pause_requests, (std::vector<bool>{true, false}));
}

TEST(SuitePlayerPlus, TracksSpeedAndSleepTimer) {
    Rig rig;
    const auto srt = rig.data / "legenda.srt";
    test::write_file(srt, "1\n00:00:00,000 --> 00:00:20,000\nOlá\n");
    const auto clip = rig.data / "duas_faixas.mkv";
    // A 20 s clip with one video stream, two sine audio tracks titled Principal and Comentario,
    // and the SRT as a subtitle stream.
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -f lavfi -i "
                       "sine=frequency=880 -i " + q(srt) + " -t 20 -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a mp2 "
                       "-c:s srt -metadata:s:a:0 title=Principal -metadata:s:a:1 title=Comentario " + q(clip)));
    ASSERT_TRUE(rig.suite->play_channel(channel("Faixas", clip.string())));
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
    rig.suite->open_player_plus();
    auto* dialog = qobject_cast<suite::PlayerPlusDialog*>(rig.suite->last_dialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Player+");
    EXPECT_EQ(dialog->speed->currentText(), "1.0x");
    // refresh_tracks is called on every poll until both combos hold enough entries.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog->refresh_tracks();
        return dialog->audio->count() >= 3 && dialog->subtitles->count() >= 2;
    }, 10000));
    // The last entry's item data is the track id the player must then report.
    dialog->audio->setCurrentIndex(dialog->audio->count() - 1);
    const int wanted = dialog->audio->currentData().toInt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.player.audio_track() == wanted; }, 5000));
    dialog->subtitles->setCurrentIndex(dialog->subtitles->count() - 1);
    const int spu = dialog->subtitles->currentData().toInt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.player.subtitle_track() == spu; }, 5000));
    dialog->speed->setCurrentIndex(5);
    // Index 5 of the speed combo must take the rate above 1.9.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.player.rate() > 1.9f; }, 5000));
    // refilling keeps the selection and fires nothing
    dialog->refresh_tracks();
    EXPECT_EQ(dialog->audio->currentData().toInt(), wanted);
    EXPECT_TRUE(dialog->diagnostics->toPlainText().contains("Estado VLC: Playing"));
    EXPECT_TRUE(dialog->diagnostics->toPlainText().contains("Resolução: (160, 120)"));

    // the sleep timer on the host's clock: stops, and nothing reconnects
    QSignalSpy scheduled(rig.suite.get(), &CompleteSuiteManager::reconnect_scheduled);
    // Entry 1 sets a 15-minute timer, announced in the status line; one tick later no stop has
    // happened.
    dialog->sleep->setCurrentIndex(1);
    EXPECT_EQ(rig.host.statuses.back(), "Sleep timer: 15 minutos");
    rig.ticks(1);
    EXPECT_EQ(rig.host.stops, 0);
    // Moving the host's fake monotonic clock on by 900000 ms expires the timer without a real
    // wait; a following tick must stop playback once.
    rig.host.clock.mono += 15 * 60'000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.host.stops == 1; }, 3000));
    // After the timer's stop, manual_stop reports true and the timer is off, and further ticks
    // bring neither a reconnect nor a second stop.
    EXPECT_TRUE(rig.suite->manual_stop());
    EXPECT_FALSE(rig.suite->sleep_timer_active());
    rig.ticks(3);
    EXPECT_EQ(scheduled.count(), 0);
    EXPECT_EQ(rig.host.stops, 1);
}

TEST(SuiteScreenshot, PngOfTheVideoSizeAndNames) {
    Rig rig;
    const auto clip = rig.data / "clip.mkv";
    ASSERT_TRUE(test::make_clip(clip, {.seconds = 10, .width = 160, .height = 120, .fps = 10, .sound = false}));
    QSignalSpy outputs(&rig.player, &media::Player::video_output);
    ASSERT_TRUE(rig.suite->play_channel(channel("Canal / Teste  HD", clip.string())));
    // Waits for a video_output signal whose first argument is above 0.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(outputs.begin(), outputs.end(), [](const auto& a) { return a.at(0).toInt() > 0; }); },
        20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.player.time_ms() >= 1000; }, 10000));  // pictures are shown
    QSignalSpy finished(rig.suite.get(), &CompleteSuiteManager::screenshot_finished);
    rig.suite->take_screenshot();
    // The result may already have been emitted during take_screenshot, so the wait runs only while
    // the spy is still empty.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(8000));
    const std::filesystem::path shot = finished.takeFirst().at(0).toString().toStdString();
    // An empty path means failure; the message box text is printed with the player state.
    ASSERT_FALSE(shot.empty()) << qobject_cast<QMessageBox*>(rig.suite->last_message.data())->text().toStdString()
                               << " state " << media::Player::state_name(rig.player.state());
    EXPECT_EQ(shot.parent_path(), rig.suite->screenshots_dir());
    // Runs of characters outside the kept set become one underscore: Canal / Teste  HD ends as
    // _Canal_Teste_HD.
    EXPECT_TRUE(shot.filename().string().ends_with("_Canal_Teste_HD.png")) << shot;
    const QImage image(QString::fromStdString(shot.string()));
    EXPECT_EQ(image.size(), QSize(160, 120));
    ASSERT_TRUE(rig.suite->last_message);
    EXPECT_EQ(qobject_cast<QMessageBox*>(rig.suite->last_message.data())->text(),
              QStringLiteral("Salvo em:\n") + QString::fromStdString(shot.string()));
    rig.suite->last_message->close();

    // sound only: no picture to take
    const auto tone = rig.data / "tom.wav";
    ASSERT_TRUE(test::make_tone(tone, 8));
    // A WAV tone has no picture, so the signal carries an empty path and the suite shows its
    // failure message.
    ASSERT_TRUE(rig.suite->play_channel(channel("Rádio", tone.string())));
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
    rig.suite->take_screenshot();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(8000));
    EXPECT_TRUE(finished.takeFirst().at(0).toString().isEmpty());
    EXPECT_EQ(qobject_cast<QMessageBox*>(rig.suite->last_message.data())->text(), "Não foi possível capturar.");

    // names
    const QDateTime at(QDate(2025, 3, 5), QTime(20, 15, 0));
    const std::filesystem::path dir = rig.data / "names";
    std::filesystem::create_directories(dir);
    struct Case {
        QString name;
        std::string file;
    } cases[] = {
        {"Canal / Teste  HD", "20250305_201500_Canal_Teste_HD.png"},
        {"", "20250305_201500_snapshot.png"},
        {"Ação-24h_SP", "20250305_201500_A_o-24h_SP.png"},
        {QString(60, 'x'), "20250305_201500_" + std::string(50, 'x') + ".png"},
    };
    // Names are cut to 50 characters, an empty name becomes snapshot, and a run such as çã becomes
    // one underscore while hyphens stay.
    for (const auto& c : cases) EXPECT_EQ(suite::screenshot_path(dir, at, c.name).filename().string(), c.file);
    test::write_file(dir / "20250305_201500_snapshot.png", "x");
    // When the file exists, _2 is appended, then _3 once that one exists too.
    EXPECT_EQ(suite::screenshot_path(dir, at, "").filename().string(), "20250305_201500_snapshot_2.png");
    test::write_file(dir / "20250305_201500_snapshot_2.png", "x");
    EXPECT_EQ(suite::screenshot_path(dir, at, "").filename().string(), "20250305_201500_snapshot_3.png");
}

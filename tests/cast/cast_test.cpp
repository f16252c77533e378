// Casting against real libVLC: discovery through libVLC's avahi_renderer talking to a mocked Avahi
// on a private system bus, casting to a fake Chromecast on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/app_log.h"
#include "features/cast/cast_dialog.h"
#include "features/cast/cast_manager.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/avahi_bus.h"
#include "support/fake_chromecast.h"
#include "support/fake_host.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zelvo;
using cast::CastDialog;
using cast::CastManager;
using test::FakeChromecast;

namespace {

// Waits up to 30 s and returns only stdout. A crash reports exit code -1.
QString run(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    if (exit_code) *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Only the name and URL vary. The other Channel::make arguments are fixed.
std::shared_ptr<const Channel> channel(const std::string& name, const std::string& url) {
    return std::make_shared<const Channel>(Channel::make(name, "Testes", "", url));
}

// The tests compare this count before and after windows close and before and after shutdown, to
// check that renderer items are released.
int RendererItemsHeld() {
    return media::RendererItem::held_count();
}

// True once any recorded video_output signal carried a first argument above zero.
bool saw_video_output(const QSignalSpy& spy) {
    for (const auto& args : spy)
        if (args.at(0).toInt() > 0) return true;
    return false;
}

// State shared by the whole suite: a temp dir, the process-wide Avahi mock bus, and a stream
// server for two generated files. Each case gets a shown window with a Player drawing into it.
// Manager, dialog and announcements are cleared between cases.
class CastTest : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline test::AvahiBus* bus = nullptr;
    static inline std::unique_ptr<test::StreamServer> streams;

    // Builds two 40 s MPEG-TS files: a 320x240 test pattern at 25 fps with a keyframe every 25
    // frames (one per second), plus a 440 Hz tone. Casting therefore has real H.264/AAC to serve
    // at /a.ts and /b.ts.
    static void SetUpTestSuite() {
        dir = new test::TempDir("cast");
        // Not owned by the fixture. TearDownTestSuite deletes only dir and resets streams.
        bus = &test::AvahiBus::for_process();
        ASSERT_FALSE(bus->address().isEmpty());
        for (const char* n : {"a", "b"}) {
            int code = -1;
            run("ffmpeg",
                {"-nostdin",
                 "-loglevel",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc=size=320x240:rate=25:duration=40",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=40",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-g",
                 "25",
                 "-pix_fmt",
                 "yuv420p",
                 "-c:a",
                 "aac",
                 "-shortest",
                 "-f",
                 "mpegts",
                 QString::fromStdString((dir->path() / (std::string(n) + ".ts")).string())},
                &code);
            ASSERT_EQ(code, 0);
        }
        streams = std::make_unique<test::StreamServer>(std::map<std::string, fs::path>{
            {"/a.ts", dir->path() / "a.ts"}, {"/b.ts", dir->path() / "b.ts"}});
    }
    static void TearDownTestSuite() {
        // The server stops before the files it serves are deleted.
        streams.reset();
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        host.parent.setGeometry(40, 40, 640, 400);
        host.parent.show();
        // The window must be exposed before its winId is handed to the player as a surface.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.parent));
        player = std::make_unique<media::Player>(media::main_instance_options());
        ASSERT_TRUE(player->set_surface(host.parent.winId()));
        host.player = player.get();
    }
    void TearDown() override {
        // The dialog and manager go before the player they act on.
        between_cases();
        host.player = nullptr;
        player.reset();
    }
    void between_cases() {
        // The dialog goes before the manager it refers to. Each announced service is withdrawn and
        // the mock stopped, so the next case starts with no Avahi on the bus.
        dialog.reset();
        manager.reset();
        for (const auto& s : announced) bus->withdraw(s);
        announced.clear();
        bus->stop_mock();
    }

    // The replay callback counts replays and plays through the host with Feature origin. The tests
    // compare replays to tell whether the manager replayed the channel.
    CastManager& make_manager(cast::Timings timings = {}) {
        manager = std::make_unique<CastManager>(
            host, host,
            [this](const std::shared_ptr<const Channel>& c) {
                ++replays;
                return host.play(c, host::PlayOrigin::Feature);
            },
            timings);
        return *manager;
    }
    bool announce(const QString& service, const QByteArray& friendly, quint16 port = 9) {
        // Recorded before announcing, so between_cases withdraws the service even when announce
        // fails. Port 9 serves cases where no device connection happens.
        announced.push_back(service);
        return bus->announce(service, friendly, port);
    }
    std::vector<QString> rows(CastDialog& d) const {
        std::vector<QString> out;
        for (int i = 0; i < d.list()->count(); ++i) out.push_back(d.list()->item(i)->text());
        return out;
    }
    // Open dialog with the device listed and selected, the channel playing on the PC.
    void cast_ready(FakeChromecast& device, CastDialog*& d) {
        ASSERT_TRUE(bus->start_mock());
        ASSERT_TRUE(announce("fake-cast", "Sala TV", device.port()));
        ASSERT_TRUE(host.play(channel("Canal A", streams->url("/a.ts")), host::PlayOrigin::List));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return player->state() == media::PlayerState::Playing; }, 20000));
        // The caller must have called make_manager, because the dialog binds to *manager.
        dialog = std::make_unique<CastDialog>(*manager, &host.parent);
        d = dialog.get();
        d->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->list()->count() == 1; }, 15000));
    }

    test::FakeHost host;
    std::unique_ptr<media::Player> player;
    std::unique_ptr<CastManager> manager;
    std::unique_ptr<CastDialog> dialog;
    std::vector<QString> announced;
    int replays = 0;
};

const QString kSearching = QStringLiteral("Procurando Chromecast / Android TV na rede...");

// Rows keyed by the shown name: duplicates, empty, long, undecodable and markup names; a deleted
// device leaves; a later window lists the devices still announced; withdrawn items are released.
TEST_F(CastTest, DiscoveryListsEachNamedDeviceOnce) {
    ASSERT_TRUE(bus->start_mock());
    auto& m = make_manager();
    ASSERT_TRUE(announce("sala-1", "Sala TV"));
    {
        CastDialog d(m, &host.parent);
        d.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.list()->count() == 1; }, 15000));
        EXPECT_NE(bus->log().find("ServiceBrowserNew -1 -1 \"_googlecast._tcp\""),
                  std::string::npos)
            << bus->log();
        EXPECT_EQ(d.list()->currentRow(), 0);
        EXPECT_EQ(d.list()->item(0)->text(), QStringLiteral("📺 Sala TV"));
        EXPECT_EQ(d.status_label()->text(), kSearching);
        EXPECT_FALSE(d.stop_button()->isEnabled());

        const QByteArray long_name(300, 'x');
        const struct {
            const char* service;
            QByteArray friendly;
            QString row;
        } cases[] = {
            {"sala-2", "Sala TV", {}},                   // same name: no row
            {"quarto", {}, QStringLiteral("📺 quarto")},  // no name: the service's
            {"longo", long_name, QStringLiteral("📺 ") + QString(300, u'x')},  // 300 bytes kept
            {"torto", QByteArray("Co\xff\xfezinha"),
             QStringLiteral("📺 Cozinha")},                            // bad bytes dropped
            {"marcado", "<b>TV</b>", QStringLiteral("📺 <b>TV</b>")},  // markup as typed
        };
        for (const auto& c : cases) ASSERT_TRUE(announce(c.service, c.friendly));
        // The manager holds six devices, but sala-2 shares sala-1's shown name and gets no row, so
        // five rows are expected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.devices().size() == 6; }, 15000));
        std::vector<QString> expected{QStringLiteral("📺 Sala TV")};
        for (const auto& c : cases)
            if (!c.row.isEmpty()) expected.push_back(c.row);
        EXPECT_EQ(rows(d), expected);

        // One of two devices named alike goes: the row stays for the other, then goes with it.
        ASSERT_TRUE(bus->withdraw("sala-1"));
        // Five devices remain and the shared row stays for sala-2. Once sala-2 goes too, four
        // devices give four rows and four held items.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.devices().size() == 5; }, 15000));
        EXPECT_EQ(d.list()->item(0)->text(), QStringLiteral("📺 Sala TV"));
        ASSERT_TRUE(bus->withdraw("sala-2"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.devices().size() == 4; }, 15000));
        EXPECT_EQ(d.list()->count(), 4);
        EXPECT_EQ(RendererItemsHeld(), 4);
        d.close();

        // A later dialog fills at once from the devices the manager already knows, with the first
        // row selected.
        CastDialog later(m, &host.parent);
        EXPECT_EQ(later.list()->count(), 4);
        EXPECT_EQ(later.list()->currentRow(), 0);
    }
    // The windows are gone: the manager alone holds the live devices until shutdown.
    EXPECT_EQ(RendererItemsHeld(), 4);
    m.shutdown();
    EXPECT_EQ(RendererItemsHeld(), 0);
}

// Without Avahi on the bus discovery is unavailable, and says so.
TEST_F(CastTest, NoAvahiMeansDiscoveryUnavailable) {
    // The mock was stopped by between_cases, or never started.
    ASSERT_FALSE(bus->has_avahi());
    auto& m = make_manager();
    CastDialog d(m, &host.parent);
    EXPECT_FALSE(m.discovering());
    EXPECT_EQ(d.status_label()->text(),
              QStringLiteral("A descoberta de dispositivos não está disponível neste VLC."));
    EXPECT_FALSE(d.stop_button()->isEnabled());
}

// Nothing found within the hint's time: the hint, and discovery goes on.
TEST_F(CastTest, NothingFoundShowsTheHint) {
    ASSERT_TRUE(bus->start_mock());
    // The hint delay is cut to 300 ms so the hint appears quickly.
    auto& m = make_manager({.empty_hint_ms = 300});
    CastDialog d(m, &host.parent);
    EXPECT_EQ(d.status_label()->text(), kSearching);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return d.status_label()->text().startsWith("Nenhum dispositivo encontrado."); },
        5000));
    EXPECT_EQ(
        d.status_label()->text(),
        QStringLiteral(
            "Nenhum dispositivo encontrado. Confira se a TV está ligada e na mesma rede, e se o "
            "firewall do Windows permite o ZELVO Stream Player."));
    // The hint does not end discovery: a later announcement still gets listed.
    EXPECT_TRUE(m.discovering());
    ASSERT_TRUE(announce("tarde", "Tarde"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.list()->count() == 1; }, 15000));
}

// The whole cast: launch and load at the device, the stream fetched is video, "Conectando" until
// the device's time advances, zapping goes to the device, stop brings the picture back.
TEST_F(CastTest, CastsThePlayingChannelAndStopsBackToThePc) {
    FakeChromecast device;
    make_manager();
    CastDialog* d = nullptr;
    ASSERT_NO_FATAL_FAILURE(cast_ready(device, d));
    // Clicking cast replays the channel once through the callback.
    const int replays_before = replays;
    d->cast_button()->click();
    EXPECT_EQ(d->status_label()->text(), QStringLiteral("Conectando a <b>Sala TV</b>..."));
    EXPECT_TRUE(d->stop_button()->isEnabled());
    EXPECT_EQ(replays, replays_before + 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return device.first("LOAD").has_value(); }, 30000));
    const auto launch = nlohmann::json::parse(device.first("LAUNCH")->payload);
    EXPECT_EQ(launch["appId"], "CC1AD845");
    const auto load = nlohmann::json::parse(device.first("LOAD")->payload);
    EXPECT_EQ(load["media"]["streamType"], "LIVE") << load.dump();
    const std::string content = load["media"]["contentId"];
    // The contentId must be an http URL on loopback.
    EXPECT_EQ(content.rfind("http://127.0.0.1:", 0), 0u) << content;

    // The first 200000 bytes or more that the device fetched are written out, and ffprobe must
    // find a video stream in them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.fetched_bytes() > 200000; }, 30000))
        << device.fetched_bytes();
    const fs::path got = dir->path() / "fetched.bin";
    std::ofstream(got, std::ios::binary) << device.fetched_head();
    const QString probe = run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type",
                                          "-of", "csv=p=0", QString::fromStdString(got.string())});
    EXPECT_TRUE(probe.contains("video")) << probe.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->connecting(); }, 30000));
    EXPECT_EQ(d->status_label()->text(), QStringLiteral("Transmitindo para: <b>Sala TV</b>"));

    // Zapping while casting reaches the device: a second LOAD.
    auto loads = [&] {
        int n = 0;
        for (const auto& msg : device.received()) n += msg.type() == "LOAD";
        return n;
    };
    ASSERT_TRUE(host.play(channel("Canal B", streams->url("/b.ts")), host::PlayOrigin::List));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads() >= 2; }, 30000)) << loads();

    // The spy is attached before stopping, so the video output of the return to the PC is not
    // missed.
    QSignalSpy outputs(player.get(), &media::Player::video_output);
    d->stop_button()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.closed_by_peer() >= 1; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return saw_video_output(outputs); }, 20000));
    EXPECT_EQ(d->status_label()->text(), kSearching);
    EXPECT_FALSE(d->stop_button()->isEnabled());
    EXPECT_FALSE(manager->casting());
    // The device never got a message it did not understand.
    EXPECT_TRUE(device.not_understood().empty());
}

// A device that closes right after TLS, or never answers the launch: the failure, in the window
// and the status bar, and the picture back on the PC.
TEST_F(CastTest, UnansweringDevicesFailAndReturnToThePc) {
    // Both modes run in one test. make_manager replaces the manager and between_cases clears the
    // dialog and announcements between them. connect_limit_ms bounds the wait for the mute device.
    for (const auto mode : {FakeChromecast::Mode::Refuse, FakeChromecast::Mode::Mute}) {
        SCOPED_TRACE(mode == FakeChromecast::Mode::Refuse ? "refuse" : "mute");
        FakeChromecast device(mode);
        make_manager({.connect_limit_ms = 5000});
        CastDialog* d = nullptr;
        ASSERT_NO_FATAL_FAILURE(cast_ready(device, d));
        QSignalSpy outputs(player.get(), &media::Player::video_output);
        d->cast_button()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return d->status_label()->text() == CastManager::failure_text(); }, 30000))
            << d->status_label()->text().toStdString();
        EXPECT_GE(device.connections(), 1);
        EXPECT_FALSE(manager->casting());
        EXPECT_FALSE(d->stop_button()->isEnabled());
        // The failure text also reached the host's status bar as its latest status.
        EXPECT_EQ(host.statuses.back(), CastManager::failure_text());
        EXPECT_TRUE(QTest::qWaitFor([&] { return saw_video_output(outputs); }, 20000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return player->state() == media::PlayerState::Playing; }, 20000));
        between_cases();
    }
}

// Without a channel nothing is replayed and the next play goes to the device; stopping while
// local replays nothing; shutdown while casting clears the renderer and replays nothing.
TEST_F(CastTest, CastWithoutChannelStopWhileLocalAndShutdown) {
    FakeChromecast device;
    ASSERT_TRUE(bus->start_mock());
    auto& m = make_manager();
    // Stopping with nothing cast must not replay.
    m.stop_cast();
    EXPECT_EQ(replays, 0);
    ASSERT_TRUE(m.start_discovery());
    ASSERT_TRUE(announce("fake-cast", "Sala TV", device.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.devices().size() == 1; }, 15000));
    QString error;
    // Casting with nothing playing succeeds but neither replays nor connects. The device is
    // contacted only when a channel plays afterwards.
    ASSERT_TRUE(m.cast_to(m.devices().front(), &error)) << error.toStdString();
    EXPECT_EQ(replays, 0);
    EXPECT_TRUE(host.played.empty());
    EXPECT_EQ(device.connections(), 0);

    ASSERT_TRUE(host.play(channel("Canal A", streams->url("/a.ts")), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.first("LOAD").has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.connecting(); }, 30000));

    const auto played = host.played.size();
    // Shutdown while casting replays nothing and releases every renderer item.
    m.shutdown();
    EXPECT_EQ(replays, 0);
    EXPECT_EQ(host.played.size(), played);
    EXPECT_FALSE(m.casting());
    EXPECT_FALSE(m.discovering());
    EXPECT_EQ(RendererItemsHeld(), 0);
    // The input already going to the device goes on until the player stops (the window releases
    // it right after the features).
    EXPECT_EQ(device.closed_by_peer(), 0);
    // Stopping the player ends the input, and only then does the device see its connection closed.
    player->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.closed_by_peer() >= 1; }, 15000));
}

}  // namespace

// media::Player on real libVLC with real files: events, state, sound and picture settings.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "media/engines.h"
#include "media/player.h"
#include "media/player_native.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

// libVLC's plugins leak small blocks at unload, where they cannot be told from ours by name.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo::media {
namespace {

namespace fs = std::filesystem;

class PlayerTest : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline fs::path clip, short_clip;

    static void make(const fs::path& file, int seconds) {
        ASSERT_TRUE(test::make_clip(file, {.seconds = seconds, .width = 96, .height = 64}));
    }
    static void SetUpTestSuite() {
        dir = new test::TempDir("player");
        clip = dir->path() / "clip com espaço.mkv";
        short_clip = dir->path() / "curto.mkv";
        make(clip, 4);
        make(short_clip, 1);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // No display here: libVLC must not look for a window or a sound card.
        set_extra_instance_options_for_tests({"--aout=adummy", "--vout=vdummy"});
    }
    static std::unique_ptr<Player> make_player() {
        return std::make_unique<Player>(Options{"--no-video-title-show", "--quiet"});
    }
};

// Polls libVLC directly, without running the event loop, so the events it sends stay queued.
bool poll_without_events(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<PlayerState> states_of(const QSignalSpy& spy) {
    std::vector<PlayerState> states;
    for (const auto& args : spy) states.push_back(args.at(0).value<PlayerState>());
    return states;
}

// True when `wanted` appears in `seen` in this order (other states may come between).
bool in_order(const std::vector<PlayerState>& seen, const std::vector<PlayerState>& wanted) {
    auto at = seen.begin();
    for (auto state : wanted) {
        at = std::find(at, seen.end(), state);
        if (at == seen.end()) return false;
        ++at;
    }
    return true;
}

// A loopback port with nothing listening on it.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(PlayerTest, ClipPlaysPausesResumesSeeksAndStops) {
    auto player = make_player();
    Player& p = *player;
    QSignalSpy playing(&p, &Player::playing), paused(&p, &Player::paused), stopped(&p, &Player::stopped);
    QSignalSpy times(&p, &Player::time_changed), lengths(&p, &Player::length_changed);
    QSignalSpy states(&p, &Player::state_changed);
    EXPECT_EQ(p.state(), PlayerState::Idle);
    EXPECT_FALSE(p.is_active());
    EXPECT_EQ(p.source(), "");

    ASSERT_TRUE(p.open(clip.string()));
    EXPECT_EQ(p.source(), clip.string());
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(playing.wait(15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == PlayerState::Playing; }, 10000));
    EXPECT_TRUE(p.is_active());
    // Two different times, each later than the one before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return times.size() >= 2 && times.last().at(0).toLongLong() > times.first().at(0).toLongLong(); },
        10000));
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times.at(i).at(0).toLongLong(), times.at(i - 1).at(0).toLongLong());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lengths.isEmpty(); }, 10000));
    EXPECT_GT(lengths.last().at(0).toLongLong(), 3000);
    EXPECT_GT(p.length_ms(), 3000);
    EXPECT_EQ(p.seekable(), std::optional<bool>(true));

    p.set_pause(true);
    ASSERT_TRUE(paused.wait(10000));
    EXPECT_EQ(p.state(), PlayerState::Paused);
    EXPECT_TRUE(p.is_active());
    const auto played_before = playing.size();
    p.set_pause(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing.size() > played_before; }, 10000));

    // Seeking lands where asked, as the time events report.
    p.set_time_ms(2500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return times.last().at(0).toLongLong() >= 2500; }, 10000));

    p.stop();
    EXPECT_EQ(p.state(), PlayerState::Stopped);
    EXPECT_FALSE(p.is_active());
    ASSERT_TRUE(stopped.wait(10000));
    const auto times_at_stop = times.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(times.size(), times_at_stop) << "no time of the stopped input after stopped";
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_TRUE(in_order(states_of(states), {PlayerState::Opening, PlayerState::Playing, PlayerState::Paused,
                                             PlayerState::Playing, PlayerState::Stopped}));
    // Every state_changed reports a change.
    const auto seen = states_of(states);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
}

TEST_F(PlayerTest, ClipReachesItsEnd) {
    auto player = make_player();
    QSignalSpy playing(player.get(), &Player::playing), ended(player.get(), &Player::end_reached);
    QSignalSpy stopped(player.get(), &Player::stopped), states(player.get(), &Player::state_changed);
    ASSERT_TRUE(player->open(short_clip.string()));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(playing.size(), 1);
    EXPECT_EQ(player->state(), PlayerState::Ended);
    // libVLC reports Stopped once the finished input is gone: the player stays Ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stopped.isEmpty(); }, 10000));
    EXPECT_EQ(player->state(), PlayerState::Ended);
    EXPECT_FALSE(player->is_active());
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().at(0).value<PlayerState>(), PlayerState::Ended);
}

TEST_F(PlayerTest, UnplayableSourcesEndInErrorOrEnded) {
    const int port = closed_port();
    ASSERT_GT(port, 0);
    const auto not_media = dir->path() / "nada.mkv";
    {
        std::FILE* f = std::fopen(not_media.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("isto nao e um video", f);
        std::fclose(f);
    }
    const struct {
        std::string source;
        bool may_play;  // libVLC starts a file it can open and then finds nothing in it
    } cases[] = {
        {(dir->path() / "nao existe.mkv").string(), false},
        {"file:///nao/existe/canal.ts", false},
        {"http://127.0.0.1:" + std::to_string(port) + "/live/usuario/senha/1.ts", false},
        {not_media.string(), true},
    };
    for (const auto& [source, may_play] : cases) {
        SCOPED_TRACE(source);
        auto player = make_player();
        QSignalSpy playing(player.get(), &Player::playing), errors(player.get(), &Player::error_occurred);
        QSignalSpy ended(player.get(), &Player::end_reached);
        QSignalSpy stopped(player.get(), &Player::stopped);
        ASSERT_TRUE(player->open(source));
        player->play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty() || !ended.isEmpty(); }, 20000));
        // libVLC reports Stopped when the failed input ends; the player stays in its end state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stopped.isEmpty(); }, 10000));
        EXPECT_TRUE(player->state() == PlayerState::Error || player->state() == PlayerState::Ended);
        EXPECT_EQ(player->state() == PlayerState::Error, !errors.isEmpty());
        EXPECT_FALSE(player->is_active());
        if (!may_play) {
            EXPECT_TRUE(playing.isEmpty());
        }
    }
}

TEST_F(PlayerTest, RefusesWhatCannotBeOpenedOrShown) {
    auto player = make_player();
    EXPECT_FALSE(player->play()) << "no media yet";
    ASSERT_TRUE(player->open(clip.string()));
    EXPECT_FALSE(player->open(""));
    EXPECT_EQ(player->source(), clip.string()) << "a refused source keeps the current one";
    EXPECT_FALSE(player->set_surface(0));
#if defined(Q_OS_LINUX)
    EXPECT_FALSE(player->set_surface(quintptr(std::numeric_limits<uint32_t>::max()) + 1)) << "no X11 id";
    EXPECT_TRUE(player->set_surface(0x2a00007));
    EXPECT_EQ(libvlc_media_player_get_xwindow(player->native().player), 0x2a00007u);
#endif
}

// Events the old media sent before open() replaced it must not reach the new one: its playing,
// times and end would make the window believe the new channel already plays.
TEST_F(PlayerTest, EventsOfAReplacedMediaAreDropped) {
    auto player = make_player();
    ASSERT_TRUE(player->open(clip.string()));
    ASSERT_TRUE(player->play());
    // Playing, buffering and time events pile up in the queue meanwhile.
    ASSERT_TRUE(poll_without_events([&] { return player->time_ms() > 300; }, 15000));
    QSignalSpy playing(player.get(), &Player::playing), times(player.get(), &Player::time_changed);
    QSignalSpy states(player.get(), &Player::state_changed);
    ASSERT_TRUE(player->open(short_clip.string()));
    EXPECT_EQ(player->state(), PlayerState::Idle);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(player->state(), PlayerState::Idle);
    EXPECT_TRUE(playing.isEmpty());
    EXPECT_TRUE(times.isEmpty());
    EXPECT_TRUE(states.isEmpty());

    // The new media's own events do arrive.
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(playing.wait(15000));
}

TEST_F(PlayerTest, DestroyingThePlayerWithEventsInFlightIsSafe) {
    // Right after play (libVLC's threads starting), and with its events queued and unprocessed.
    for (int round = 0; round < 3; ++round) {
        for (const int queued_ms : {0, 200}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(queued_ms) + " ms");
            auto player = make_player();
            int delivered = 0;
            QObject receiver;
            QObject::connect(player.get(), &Player::time_changed, &receiver, [&] { ++delivered; });
            QObject::connect(player.get(), &Player::state_changed, &receiver, [&] { ++delivered; });
            ASSERT_TRUE(player->open(clip.string()));
            ASSERT_TRUE(player->play());
            if (queued_ms > 0) {
                ASSERT_TRUE(poll_without_events([&] { return player->time_ms() > queued_ms; }, 15000));
            }
            player.reset();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(delivered, 0);
        }
    }
}

TEST_F(PlayerTest, VolumeAndMuteAreReadBackOnceThereIsASoundOutput) {
    // ALSA's "null" device: a real output that keeps its volume, as the program's own outputs do
    // ("adummy" keeps none).
    Player player({"--aout=alsa", "--alsa-audio-device=null", "--quiet"});
    QSignalSpy volume_events(&player, &Player::volume_changed);
    ASSERT_TRUE(player.open(clip.string()));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == PlayerState::Playing && player.volume() >= 0; }, 15000));
    // The output applies a new volume on its own thread, then reports it.
    ASSERT_TRUE(player.set_volume(37));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.volume() == 37; }, 5000)) << player.volume();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !volume_events.isEmpty(); }, 5000));
    for (const int refused : {-1, 201}) EXPECT_FALSE(player.set_volume(refused)) << refused;
    EXPECT_TRUE(player.set_volume(200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.volume() == 200; }, 5000)) << player.volume();
    player.set_mute(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return libvlc_audio_get_mute(player.native().player) == 1; }, 5000));
    player.set_mute(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return libvlc_audio_get_mute(player.native().player) == 0; }, 5000));
}

TEST_F(PlayerTest, EqualizerIsKeptWhileSetAndSwitchedOff) {
    auto player = make_player();
    ASSERT_TRUE(player->open(clip.string()));
    ASSERT_TRUE(player->play());
    std::array<float, 10> bands{};
    bands[0] = 6.0f;
    bands[9] = 25.0f;  // beyond libVLC's range: clamped
    ASSERT_TRUE(player->set_equalizer(-3.0f, bands));
    auto* equalizer = player->native().equalizer;
    ASSERT_NE(equalizer, nullptr);
    EXPECT_FLOAT_EQ(libvlc_audio_equalizer_get_preamp(equalizer), -3.0f);
    EXPECT_FLOAT_EQ(libvlc_audio_equalizer_get_amp_at_index(equalizer, 0), 6.0f);
    EXPECT_FLOAT_EQ(libvlc_audio_equalizer_get_amp_at_index(equalizer, 9), 20.0f);

    // Not a number: refused, the equalizer in use stays.
    EXPECT_FALSE(player->set_equalizer(std::nanf("")));
    EXPECT_EQ(player->native().equalizer, equalizer);
    EXPECT_TRUE(player->set_equalizer(std::nullopt));
    EXPECT_EQ(player->native().equalizer, nullptr);
    EXPECT_TRUE(player->set_equalizer(0.0f)) << "on again after off";
}

TEST_F(PlayerTest, PictureSettingsReachTheNamedAdjustment) {
    auto player = make_player();
    auto* native = player->native().player;
    const std::pair<const char*, libvlc_video_adjust_option_t> floats[] = {
        {"Contrast", libvlc_adjust_Contrast},     {"Brightness", libvlc_adjust_Brightness},
        {"Hue", libvlc_adjust_Hue},               {"Saturation", libvlc_adjust_Saturation},
        {"Gamma", libvlc_adjust_Gamma},
    };
    float value = 1.25f;
    for (const auto& [name, option] : floats) {
        SCOPED_TRACE(name);
        value += 0.25f;
        EXPECT_TRUE(player->set_adjust_float(name, value));
        EXPECT_FLOAT_EQ(libvlc_video_get_adjust_float(native, option), value);
    }
    EXPECT_FALSE(player->set_adjust_float(nullptr, 2.0f));

    player->set_scale(1.5f);
    EXPECT_FLOAT_EQ(libvlc_video_get_scale(native), 1.5f);
    player->set_aspect_ratio(std::string("16:9"));
    char* ratio = libvlc_video_get_aspect_ratio(native);
    ASSERT_NE(ratio, nullptr);
    EXPECT_STREQ(ratio, "16:9");
    libvlc_free(ratio);
    player->set_aspect_ratio(std::nullopt);
    ratio = libvlc_video_get_aspect_ratio(native);
    EXPECT_TRUE(ratio == nullptr || *ratio == '\0');
    libvlc_free(ratio);
}

// libVLC cannot report whether the adjust filter runs, so the frames themselves are looked at.
struct Frames {
    static constexpr unsigned kWidth = 96, kHeight = 64;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);
    std::atomic<double> mean{0};
    std::atomic<int> count{0};

    static void* lock(void* self, void** planes) {
        *planes = static_cast<Frames*>(self)->pixels.data();
        return nullptr;
    }
    static void display(void* self, void*) {
        auto* frames = static_cast<Frames*>(self);
        double sum = 0;
        for (uint32_t p : frames->pixels) sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
        frames->mean.store(sum / (3.0 * static_cast<double>(frames->pixels.size())));
        ++frames->count;
    }
};

TEST_F(PlayerTest, AdjustmentSwitchedOnChangesThePicture) {
    auto player = make_player();
    Frames frames;
    libvlc_video_set_callbacks(player->native().player, &Frames::lock, nullptr, &Frames::display, &frames);
    libvlc_video_set_format(player->native().player, "RV32", Frames::kWidth, Frames::kHeight, Frames::kWidth * 4);
    ASSERT_TRUE(player->open(clip.string()));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.count.load() >= 3; }, 15000));
    const double plain = frames.mean.load();
    ASSERT_LT(plain, 200.0) << "the test picture leaves room to brighten";

    player->set_adjust_float("Brightness", 2.0f);
    player->set_adjust_int("Enable", 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.mean.load() > plain + 40; }, 10000))
        << plain << " -> " << frames.mean.load();
    player->set_adjust_int("Enable", 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames.mean.load() < plain + 20; }, 10000))
        << plain << " -> " << frames.mean.load();
    player->stop();
}

}  // namespace
}  // namespace zelvo::media

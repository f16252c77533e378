// The whole pipeline on real parts: a real libVLC player plays a two-tone file made by ffmpeg, its
// sound goes through the audio tap into the live MP3 stream, and real clients (libcurl, ffprobe,
// ffmpeg) read it over loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_log.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"
#include "media/audio_tap.h"
#include "media/engines.h"
#include "media/player.h"
#include "sonos/net_client.h"
#include "support/goertzel.h"
#include "support/temp_dir.h"

// libVLC's plugins leak small blocks at unload, where they cannot be told from ours by name.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo::sonos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Listener;
using test::wait_for;

// Runs a shell command through popen and returns everything it wrote to stdout. The result is
// empty when popen fails, and the exit status is ignored.
std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// `seconds` of the stream decoded by ffmpeg to mono S16 at 44100 Hz.
std::vector<std::int16_t> decode(const std::string& url, double seconds) {
    // ffmpeg reads `seconds` of the live URL with a small probe size and analysis time so decoding
    // starts sooner. It writes mono s16le at 44100 Hz to stdout and drops stderr.
    const std::string pcm = run_output("ffmpeg -v error -probesize 32768 -analyzeduration 100000 -f mp3 -t " +
                                       std::to_string(seconds) + " -i '" + url +
                                       "' -f s16le -ac 1 -ar 44100 - 2>/dev/null");
    // The integer division drops an odd trailing byte, so the memcpy never reads past the end of
    // the output.
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// The last second of a decode: the part past any start-up silence.
std::span<const std::int16_t> last_second(const std::vector<std::int16_t>& s) {
    // Takes the last RATE samples, or all of them when the decode is shorter. Since n is never
    // more than the size, the subspan offset never underflows.
    const std::size_t n = std::min<std::size_t>(s.size(), RATE);
    return std::span<const std::int16_t>(s).subspan(s.size() - n);
}

class StreamTap : public ::testing::Test {
protected:
    // The directory and the tone file are shared by every test in the suite: made once in
    // SetUpTestSuite and deleted in TearDownTestSuite.
    static inline test::TempDir* dir = nullptr;
    static inline fs::path tone;

    static void SetUpTestSuite() {
        dir = new test::TempDir("stream-tap");
        tone = dir->path() / "tom.wav";
        // Stereo: 1 kHz for 4 s, then 2.5 kHz.
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:duration=4:sample_rate=44100 "
            "-f lavfi -i sine=frequency=2500:duration=26:sample_rate=44100 "
            "-filter_complex '[0][1]concat=n=2:v=0:a=1,volume=0.5,pan=stereo|c0=c0|c1=c0' '" +
            tone.string() + "'";
        // The tone is 4 s at 1 kHz followed by 26 s at 2.5 kHz, at half volume, with the same mono
        // signal on both channels.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        // Each test logs to its own file named after the test, which log_text reads back.
        app_log::reopen_for_tests(dir->path() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log"), false);
        // Dummy audio and video outputs let the player run without any devices.
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
        stream = std::make_shared<LiveStream>();
        stream->start();
        auto options = MediaServer::server_options();
        options.write_timeout = 1000ms;
        server = std::make_unique<MediaServer>(stream, options);
        port = server->start();
        url = server->url("127.0.0.1");
        // The tap is attached before the file is opened. SetUp then waits until the player is
        // playing and the tap has received blocks, so every test starts with sound already
        // flowing.
        tap = std::make_unique<media::AudioTap>(stream);
        player = std::make_unique<media::Player>(media::main_instance_options());
        tap->attach(*player);
        ASSERT_TRUE(player->open(tone.string()));
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == media::PlayerState::Playing; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tap->blocks_received() > 0; }, 10000));
    }
    void TearDown() override {
        player.reset();  // players go before the tap that they feed
        tap.reset();
        server->stop();
        stream->stop();
    }
    // Waits, turning the event loop, until the player's clock passes `ms`.
    bool played_past(qint64 ms, int limit_ms = 20000) {
        // QTest::qWaitFor keeps the Qt event loop turning while it polls the player's clock.
        return QTest::qWaitFor([&] { return player->time_ms() >= ms; }, limit_ms);
    }
    std::string log_text() {
        std::ifstream in(dir->path() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::shared_ptr<LiveStream> stream;
    std::unique_ptr<MediaServer> server;
    std::unique_ptr<media::AudioTap> tap;
    std::unique_ptr<media::Player> player;
    int port = 0;
    std::string url;
};

// libcurl write callback. Returning less than size * n makes libcurl abort the transfer, and this
// is done once more than 60000 bytes have been collected; the response code is still read
// afterwards.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    auto* out = static_cast<std::string*>(user);
    out->append(data, size * n);
    return out->size() > 60000 ? 0 : size * n;  // enough: end the transfer
}

TEST_F(StreamTap, APlayersToneReachesClientsAsLive320kbpsMp3) {
    {
        SCOPED_TRACE("ffmpeg hears the first tone");
        const auto pcm = decode(url, 3.0);
        ASSERT_GT(pcm.size(), static_cast<std::size_t>(RATE * 2));
        // last_second skips any start-up silence. Of the two candidates, 1000 Hz must dominate
        // while the first tone plays.
        EXPECT_EQ(test::dominant_frequency(last_second(pcm), RATE, {1000, 2500}), 1000);
        EXPECT_GT(test::rms(last_second(pcm)), 1000);
    }
    {
        SCOPED_TRACE("libcurl reads consecutive MPEG-1 Layer III frames");
        std::string mp3;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &mp3);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        EXPECT_EQ(status, 200);
        ASSERT_GT(mp3.size(), 60000u);
        // A listener joins between two encoder outputs, not always on a frame: the first header
        // is where frames start following each other.
        std::size_t pos = mp3.find("\xFF\xFB");
        // Searches for the first header whose computed next frame also starts with a header. The
        // loop keeps a margin of 2 * 1045 + 2 bytes so the comparison stays inside the data.
        while (pos != std::string::npos && pos + 2 * 1045 + 2 < mp3.size()) {
            // 1044 is 144 * 320000 / 44100 in integer division, and the padding bit adds 1.
            const std::size_t next = pos + 1044 + ((static_cast<unsigned char>(mp3[pos + 2]) >> 1) & 1);
            if (mp3.compare(next, 2, "\xFF\xFB") == 0) break;
            pos = mp3.find("\xFF\xFB", pos + 1);
        }
        ASSERT_NE(pos, std::string::npos);
        // Frames must line up within the first two frames of the data.
        EXPECT_LT(pos, 2100u);
        int frames = 0;
        while (pos + 4 <= mp3.size()) {
            const auto b1 = static_cast<unsigned char>(mp3[pos + 1]);
            const auto b2 = static_cast<unsigned char>(mp3[pos + 2]);
            ASSERT_EQ(static_cast<unsigned char>(mp3[pos]), 0xFF) << "frame " << frames;
            ASSERT_EQ(b1, 0xFB) << "MPEG-1 Layer III";
            ASSERT_EQ(b2 & 0xFC, 0xE0) << "320 kbps, 44100 Hz";
            ASSERT_EQ(static_cast<unsigned char>(mp3[pos + 3]) >> 6, 0) << "stereo";
            pos += 144 * 320000 / 44100 + ((b2 >> 1) & 1);
            ++frames;
        }
        EXPECT_GT(frames, 50);
    }
    {
        SCOPED_TRACE("ffprobe");
        const auto info = run_output("ffprobe -v error -probesize 65536 -analyzeduration 500000 "
                                     "-show_entries stream=codec_name,sample_rate,channels,bit_rate "
                                     "-of default=nw=1 '" + url + "'");
        EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
        EXPECT_NE(info.find("bit_rate=320000"), std::string::npos) << info;
    }
    {
        SCOPED_TRACE("then the second tone");
        // Waits until playback is past 5 s, beyond the change to 2.5 kHz at 4 s. A live decode
        // hears what is playing now.
        ASSERT_TRUE(played_past(5000));
        const auto pcm = decode(url, 3.0);
        ASSERT_GT(pcm.size(), static_cast<std::size_t>(RATE * 2));
        EXPECT_EQ(test::dominant_frequency(last_second(pcm), RATE, {1000, 2500}), 2500);
    }
}

TEST_F(StreamTap, VolumeAboveUnityIsNotAmplifiedAndMuteSendsSilence) {
    // Past the change at 4 s, so every measurement below hears the steady 2.5 kHz tone.
    ASSERT_TRUE(played_past(4500));  // on the steady second tone
    // Sets the player volume, waits until the tap reports it on a 0 to 1 scale (150 becomes 1.5),
    // then measures the RMS of the last second of a 2 s decode.
    auto level_at = [&](int volume) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->set_volume(volume); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(tap->volume() - volume / 100.0f) < 0.01f; }, 5000));
        return test::rms(last_second(decode(url, 2.0)));
    };
    const double unity = level_at(100);
    const double loud = level_at(150);
    const double half = level_at(50);
    EXPECT_GT(unity, 1000);
    // 150 must sound the same as 100 within 10%, while 50 gives half the level.
    EXPECT_NEAR(loud / unity, 1.0, 0.1);
    EXPECT_NEAR(half / unity, 0.5, 0.1);

    // When muted, the stream keeps sending near-silent MP3, and bytes_out grows by more than 40000
    // bytes over the 2 s decode.
    player->set_mute(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tap->muted(); }, 5000));
    const auto before = stream->bytes_out();
    const auto pcm = decode(url, 2.0);
    EXPECT_GT(pcm.size(), static_cast<std::size_t>(RATE)) << "bytes keep flowing";
    EXPECT_LT(test::rms(last_second(pcm)), 20.0);
    EXPECT_GT(stream->bytes_out(), before + 40000);
}

TEST_F(StreamTap, AfterDetachAPlayFeedsNothingToTheTap) {
    player->stop();
    // After detach(), playing the file again for 1.5 s adds no blocks to the tap.
    ASSERT_TRUE(media::AudioTap::detach(*player));
    const auto blocks = tap->blocks_received();
    ASSERT_TRUE(player->open(tone.string()));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(played_past(1500));
    EXPECT_EQ(tap->blocks_received(), blocks);
    // Attached again, the sound comes back to the tap.
    player->stop();
    tap->attach(*player);
    ASSERT_TRUE(player->open(tone.string()));
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tap->blocks_received() > blocks; }, 10000));
}

TEST_F(StreamTap, AStalledListenerIsDroppedWhileOthersAndThePlayerGoOn) {
    Listener normal(port);
    // Never reads, with a small receive window so the server's writes stall soon.
    const int stalled = test::connect_local(port, "127.0.0.2", 4096);
    ASSERT_GE(stalled, 0);
    test::send_all(stalled, "GET /live.mp3 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(wait_for([&] { return server->listener_count() == 2; }));
    const qint64 t0 = player->time_ms();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log_text().find("Sonos: 127.0.0.2 desconectou") != std::string::npos; },
                                30000));
    EXPECT_EQ(server->listener_count(), 1u);
    // The player's clock must advance by more than 1 s during the stall, so the stalled write
    // never held up playback.
    EXPECT_GT(player->time_ms(), t0 + 1000);
    const auto mark = normal.bytes();
    EXPECT_TRUE(wait_for([&] { return normal.bytes() > mark + 20000; }));
    EXPECT_FALSE(normal.ended());
    ::close(stalled);

    // Another stalled peer at the moment of stopping: stop still returns within its bound.
    const int second = test::connect_local(port, "127.0.0.3", 4096);
    test::send_all(second, "GET /live.mp3 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(wait_for([&] { return server->listener_count() == 2; }));
    const auto begun = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2500ms);
    EXPECT_EQ(server->listener_count(), 0u);
    EXPECT_TRUE(wait_for([&] { return normal.ended(); }, 3s));
    ::close(second);
}

}  // namespace
}  // namespace zelvo::sonos

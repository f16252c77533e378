// How fast the live effects are heard and whether they interrupt the sound, on a 1 kHz tone played
// by libVLC into its audio callbacks:
//   audio_fx_bench   (needs ffmpeg; QT_QPA_PLATFORM=offscreen)
// band_change_ms: from writing a band (parameters only) to the first 10 ms window whose level moved
// by 6 dB, median of 21. gap_*_ms: the longest wait between two deliveries of sound while nothing
// changes, while a band is dragged 100 times (one write per 10 ms) and while the chain changes 10
// times.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/audio_engine.h"
#include "media/audio_capture.h"
#include "media/player.h"
#include "media/vlc_fx.h"

namespace {

namespace ae = zelvo::audio_engine;
using zelvo::media::AudioCapture;

double window_db(AudioCapture& capture, std::size_t frames) {
    capture.reset();
    if (!QTest::qWaitFor([&] { return capture.frames() >= frames; }, 5000)) return -200;
    return capture.level().left_db;
}

ae::Params band(double db) {
    ae::Bands bands{};
    bands[4] = db;
    return ae::eq_params(0, bands);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto tone = std::filesystem::temp_directory_path() / "zelvo_fx_bench_tone.wav";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 -ac 2 '" +
        tone.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    zelvo::media::Player player({"--no-video", "--aout=adummy"});
    AudioCapture capture(player);
    if (!player.open(tone.string(), {":input-repeat=65535"}) || !player.play() ||
        !QTest::qWaitFor([&] { return capture.frames() > 48000; }, 10000) ||
        !zelvo::media::vlc_fx::available()) {
        std::fprintf(stderr, "no sound or no effects bridge\n");
        return 1;
    }
    zelvo::media::vlc_fx::apply(&player, "equalizer", band(0));
    window_db(capture, 24000);

    std::vector<double> latencies;
    double target = -12;
    for (int i = 0; i < 21; ++i) {
        const double before = window_db(capture, 9600);
        QElapsedTimer t;
        t.start();
        zelvo::media::vlc_fx::apply(&player, "equalizer", band(target), false);
        double ms = -1;
        while (t.elapsed() < 3000) {
            const double now = window_db(capture, 480);
            if (std::abs(now - before) >= 6) {
                ms = double(t.nsecsElapsed()) / 1e6;
                break;
            }
        }
        latencies.push_back(ms);
        target = target == 0 ? -12 : 0;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("band_change_ms %.1f\n", latencies[latencies.size() / 2]);

    capture.reset();
    QTest::qWait(1000);
    std::printf("gap_idle_ms %.1f\n", double(capture.longest_gap_us()) / 1000.0);

    capture.reset();
    for (int i = 0; i < 100; ++i) {
        zelvo::media::vlc_fx::apply(&player, "equalizer", band((i % 31) - 15), false);
        QTest::qWait(10);
    }
    std::printf("gap_band_drag_ms %.1f\n", double(capture.longest_gap_us()) / 1000.0);

    capture.reset();
    zelvo::json dialog = zelvo::json::object();
    dialog["main_fx_dialog"] = 2;
    const auto compressor = ae::build_fx(dialog, ae::SPATIAL_PROFILES, std::nullopt);
    for (int i = 0; i < 10; ++i) {
        zelvo::media::vlc_fx::apply(&player, i % 2 ? "equalizer" : "equalizer:compressor",
                                    compressor.params);
        QTest::qWait(100);
    }
    std::printf("gap_chain_change_ms %.1f\n", double(capture.longest_gap_us()) / 1000.0);
    std::filesystem::remove(tone);
    return 0;
}

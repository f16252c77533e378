/*
 * Tests the audio visualizer widget on its own: strength limits, title and state texts, and phase
 * and amplitude while animating, paused or inactive. It also checks that only a path's extension
 * marks a source as audio-only, and that the main window switches its media stack between
 * visualizer and video when playing. The libVLC option lists and media-creation helpers used by
 * the engines are covered too.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "media/engines.h"
#include "media/player.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "ui/video_frame.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

TEST(AudioVisualizer, StateStrengthAndTitle) {
    AudioVisualizerWidget v;
    EXPECT_EQ(v.objectName(), QStringLiteral("audioVisualizerWidget"));
    EXPECT_DOUBLE_EQ(v.strength(), 0.58);
    EXPECT_EQ(v.title(), QStringLiteral("AUDIO LOCAL"));
    EXPECT_EQ(v.state_text(), QStringLiteral("○  ÁUDIO PARADO"));
    // Strength is clamped to 0.08..1.0: 5 gives 1.0 and 0 gives 0.08. NaN falls back to the
    // default 0.58 instead.
    v.set_strength(5);
    EXPECT_DOUBLE_EQ(v.strength(), 1.0);
    v.set_strength(0);
    EXPECT_DOUBLE_EQ(v.strength(), 0.08);
    v.set_strength(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(v.strength(), 0.58);

    // A 120-character title is cut to 100 characters. An empty subtitle gives the "player
    // principal" default, and an empty title gives "AUDIO LOCAL".
    v.set_media_info(QString(120, QChar(u'é')), QString());
    EXPECT_EQ(v.title().size(), 100);
    EXPECT_EQ(v.subtitle(), QStringLiteral("ZELVO Audio Spectrum — player principal"));
    v.set_media_info(QString(), QStringLiteral("sub"));
    EXPECT_EQ(v.title(), QStringLiteral("AUDIO LOCAL"));

    v.set_active(true);
    EXPECT_TRUE(v.animating());
    const double before = v.phase();
    // Each forced frame advances the phase by 0.11 while animating. Amplitude equals strength
    // (0.58) when active and not paused.
    v.force_frame();
    EXPECT_NEAR(v.phase(), before + 0.11, 1e-9);
    EXPECT_DOUBLE_EQ(v.amplitude(), 0.58);
    v.set_paused(true);
    EXPECT_FALSE(v.animating());
    EXPECT_EQ(v.state_text(), QStringLiteral("⏸  ÁUDIO PAUSADO"));
    // Paused, amplitude drops to strength × 0.34 (0.1972) and the phase stays frozen. Inactive,
    // amplitude is strength × 0.20 (0.116).
    EXPECT_NEAR(v.amplitude(), 0.58 * 0.34, 1e-9);
    const double frozen = v.phase();
    v.force_frame();
    EXPECT_DOUBLE_EQ(v.phase(), frozen);
    v.set_paused(false);
    v.set_active(false);
    EXPECT_NEAR(v.amplitude(), 0.58 * 0.20, 1e-9);
}

TEST(AudioVisualizer, BarValuesStayInRangeAndFollowTheEnvelope) {
    // Every bar index at several phases, small and large, must give a value in [0, 1].
    for (double phase : {0.0, 1.3, 7.7, 123.4})
        for (int i = 0; i < AudioVisualizerWidget::kBars; ++i) {
            const double v = AudioVisualizerWidget::bar_value(i, AudioVisualizerWidget::kBars, phase);
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    // At phase 0 the first bar: d = 1, e = 0.62, a = 0, b = 0, c = 1 -> 0.62 * 0.2.
    EXPECT_NEAR(AudioVisualizerWidget::bar_value(0, 52, 0.0), 0.124, 1e-12);
}

TEST(AudioOnlySource, ExtensionOfThePathDecides) {
    // Only the path counts. The extension matches case-insensitively (.MP3, .WAV), and a query
    // after it is ignored (a.flac?token=x). An extension inside a query does not count
    // (file=song.mp3), and a bare "mp3" or an empty string is not audio.
    const std::vector<std::pair<const char*, bool>> cases{
        {"http://127.0.0.1/radio/stream.MP3", true},
        {"http://127.0.0.1/play?file=song.mp3", false},
        {"http://127.0.0.1/a.flac?token=x", true},
        {"/home/u/Música/faixa.ogg", true},
        {"C:\\Users\\u\\som.WAV", true},
        {"/videos/filme.mkv", false},
        {"http://127.0.0.1/live/u/p/123.ts", false},
        {"mp3", false},
        {"", false}};
    for (const auto& [source, audio] : cases) EXPECT_EQ(media::is_audio_only_source(source), audio) << source;
}

// A shared channel in group "Testes", as playback.play takes it.
std::shared_ptr<const Channel> channel_at(const char* name, const std::string& source) {
    return std::make_shared<const Channel>(Channel::make(name, "Testes", "", source));
}

TEST(MainSurface, AudioSourcesShowTheVisualizer) {
    // Set before the window is built: libVLC's dummy audio and video outputs need no sound or
    // display device.
    media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    // A static value, raised to one hour before the window exists.
    MainWindow::close_watchdog_ms = 3'600'000;
    test::TempDir dir("surface");
    const auto tone = dir / "faixa.wav";
    ASSERT_TRUE(test::make_tone(tone, 4));

    MainWindow w;
    auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("main_media_stack"));
    auto* visualizer = w.findChild<AudioVisualizerWidget*>(QStringLiteral("audioVisualizerWidget"));
    auto* video = w.findChild<QWidget*>(QStringLiteral("video"));
    auto* volume = w.findChild<QSlider*>(QStringLiteral("volume_slider"));
    auto* mute = w.findChild<QPushButton*>(QStringLiteral("btn_mute"));
    ASSERT_TRUE(stack && visualizer && video && volume && mute);
    volume->setValue(40);
    auto& playback = w.host().playback;
    // Playing a .wav switches the stack to the visualizer at once. The channel name becomes the
    // title, and strength follows the slider: 40 gives 0.4.
    ASSERT_TRUE(playback.play(channel_at("Rádio Teste", tone.string()), host::PlayOrigin::LocalFile));
    EXPECT_EQ(stack->currentWidget(), static_cast<QWidget*>(visualizer));
    EXPECT_EQ(visualizer->title(), QStringLiteral("Rádio Teste"));
    EXPECT_EQ(visualizer->subtitle(), QStringLiteral("ZELVO Audio Spectrum — visualização dinâmica"));
    EXPECT_DOUBLE_EQ(visualizer->strength(), 0.4);
    // The visualizer turns active only once the player reports Playing, waited for up to 15 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback.main_player()->state() == media::PlayerState::Playing; }, 15000));
    EXPECT_TRUE(visualizer->active());
    QTest::mouseClick(mute, Qt::LeftButton);
    // Muted, strength reads 0.12 while the slider stays at 40. A new value of 10 unmutes and gives
    // 0.18.
    EXPECT_DOUBLE_EQ(visualizer->strength(), 0.12);
    volume->setValue(10);  // raising the volume ends the mute
    EXPECT_DOUBLE_EQ(visualizer->strength(), 0.18);

    // The extension of the path decides, not the query.
    ASSERT_TRUE(playback.play(channel_at("Canal", "http://127.0.0.1:9/play?f=a.mp3"), host::PlayOrigin::List));
    EXPECT_EQ(stack->currentWidget(), video);
    EXPECT_FALSE(visualizer->active());
    EXPECT_FALSE(visualizer->animating());
}

TEST(Engines, OptionListsAndMedia) {
    // Picture-in-picture engines get no audio, no video title, a 700 ms network cache and no
    // hardware decoding, at both instance and media level.
    EXPECT_EQ(media::pip_instance_options(),
              (media::Options{"--network-caching=700", "--no-video-title-show", "--no-audio", "--aout=dummy",
                              "--avcodec-hw=none"}));
    EXPECT_EQ(media::pip_media_options(),
              (media::Options{":no-audio", ":audio-track=-1", ":network-caching=700", ":avcodec-hw=none"}));
    auto* instance = media::new_instance({"--aout=adummy", "--vout=dummy"});
    auto* local = media::new_media(instance, "/tmp/pasta com espaço/canção.mp4");
    char* mrl = libvlc_media_get_mrl(local);
    EXPECT_STREQ(mrl, "file:///tmp/pasta%20com%20espa%C3%A7o/can%C3%A7%C3%A3o.mp4");
    libvlc_free(mrl);
    auto* remote = media::new_media(instance, "http://127.0.0.1:8080/live/a b");
    mrl = libvlc_media_get_mrl(remote);
    EXPECT_STREQ(mrl, "http://127.0.0.1:8080/live/a b");
    libvlc_free(mrl);
    // The call returns how many options it applied. The empty one and "bad", which has no leading
    // colon, are skipped, so the result is 2 of 4.
    EXPECT_EQ(media::add_media_options(remote, {":no-audio", "", "bad", ":network-caching=700"}), 2);
    libvlc_media_release(local);
    libvlc_media_release(remote);
    libvlc_release(instance);
}

}  // namespace
}  // namespace zelvo

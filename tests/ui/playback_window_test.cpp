/*
 * Exercises the real MainWindow playback controls by finding widgets through their object names
 * and driving them with QTest. The fixture deletes the settings file before each test and routes
 * the player to dummy audio and video outputs. As a result, saved_settings() shows only what the
 * test caused to be written, and playback needs no sound device or screen. Settings are written on
 * a delay, so tests that check the file poll it with qWaitFor. Checks that read the window's
 * in-memory settings or its widgets happen at once.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "core/storage.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/modal_watch.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "support/window_probe.h"
#include "ui/app_paths.h"
#include "ui/audio_visualizer.h"
#include "ui/main_window/main_window.h"

// Lets gtest print a QString in failure messages as quoted text instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class PlaybackWindowTest : public ::testing::Test {
protected:
    // The close watchdog is set to an hour so that it cannot fire while a test still holds the
    // window. Removing the settings file makes each test start from defaults.
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        storage::ensure_app_dirs();
        fs::remove(storage::app_path(storage::SETTINGS_FILE));
        MainWindow::close_watchdog_ms = 3'600'000;
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    }
    // Reads the settings file from disk on every call and yields an empty object when the file is
    // absent.
    static json saved_settings() { return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()); }
};

template <typename T>
T* child(MainWindow& w, const char* name) {
    // A missing widget is recorded as a non-fatal failure, but the pointer, null included, is
    // still returned to the caller.
    auto* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

bool shows_icon(QAbstractButton* button, const char* file) {
    // Compares the 18x18 rendered images. It returns false when the asset itself fails to load, so
    // a missing file cannot match a blank icon.
    const QImage expected = QIcon(app_paths::asset(QLatin1String(file))).pixmap(18, 18).toImage();
    return !expected.isNull() && button->icon().pixmap(18, 18).toImage() == expected;
}

std::shared_ptr<const Channel> channel_at(const char* name, const std::string& source) {
    return std::make_shared<const Channel>(Channel::make(name, "Testes", "", source));
}

TEST_F(PlaybackWindowTest, VolumeDragSavesOnReleaseAndZeroSilencesWithoutMuting) {
    MainWindow w;
    auto* slider = child<QSlider>(w, "volume_slider");
    auto* label = child<QLabel>(w, "volume_label");
    auto* mute = child<QPushButton>(w, "btn_mute");
    // Holding the slider down acts as a drag: the value changes update the label and icon but do
    // not save.
    slider->setSliderDown(true);
    for (int v = 70; v >= 0; v -= 10) slider->setValue(v);
    EXPECT_EQ(label->text(), QStringLiteral("0%"));
    EXPECT_TRUE(shows_icon(mute, "volume_muted.svg")) << "volume 0 shows the muted icon";
    EXPECT_FALSE(saved_settings().contains("volume")) << "no write per step while dragging";
    // A volume of 0 is stored as a level, not as a mute.
    slider->setSliderDown(false);  // emits sliderReleased: written at once
    EXPECT_EQ(saved_settings().value("volume", -1), 0);
    EXPECT_EQ(saved_settings().value("muted", true), false) << "the mute flag stays off at volume 0";

    // Without a drag, each move schedules a save, so the test waits until the last value, 47,
    // reaches the file.
    slider->setValue(46);
    slider->setValue(47);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved_settings().value("volume", -1) == 47; }, 5000))
        << "separate moves end in one saved value";

    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(shows_icon(mute, "volume_muted.svg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved_settings().value("muted", false); }, 5000));
    slider->setValue(60);
    EXPECT_TRUE(shows_icon(mute, "volume_high.svg")) << "raising the volume ends a mute";
    EXPECT_EQ(label->text(), QStringLiteral("60%"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto s = saved_settings();
            return !s.value("muted", true) && s.value("volume", -1) == 60;
        },
        5000));
}

// The inner scope destroys the first window so that its settings are written before the second one
// is built.
TEST_F(PlaybackWindowTest, DisplayModeFollowsSelectorAndMenuAndIsStored) {
    {
        MainWindow w;
        auto* combo = child<QComboBox>(w, "screen_mode_combo");
        combo->setCurrentIndex(combo->findData(QStringLiteral("fill")));
        EXPECT_TRUE(child<QAction>(w, "action_mode_fill")->isChecked());
        // The window's own settings change immediately, while the file catches up later.
        EXPECT_EQ(MainWindowProbe::settings(w).value("video_display_mode", ""), "fill");
        EXPECT_TRUE(QTest::qWaitFor([] { return saved_settings().value("video_display_mode", "") == "fill"; }, 5000));

        // The menu action and the combo stay in sync both ways, and the checks are exclusive.
        child<QAction>(w, "action_mode_4_3")->trigger();
        EXPECT_EQ(combo->currentData().toString(), QStringLiteral("4_3"));
        EXPECT_FALSE(child<QAction>(w, "action_mode_fill")->isChecked());
    }
    // Written when the window goes; the next one starts with it.
    MainWindow next;
    EXPECT_EQ(child<QComboBox>(next, "screen_mode_combo")->currentData().toString(), QStringLiteral("4_3"));
    EXPECT_TRUE(child<QAction>(next, "action_mode_4_3")->isChecked());
}

TEST_F(PlaybackWindowTest, SeekBarStartsEmptyAndStopClearsIt) {
    MainWindow w;
    auto* slider = child<QSlider>(w, "seek_slider");
    auto* forward = child<QPushButton>(w, "btn_seek_forward");
    auto* back = child<QPushButton>(w, "btn_seek_back");
    // These are the elapsed and total labels of the seek bar. Both must exist before their text is
    // checked.
    const auto [elapsed, total] = test::seek_times(w);
    ASSERT_TRUE(elapsed && total);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_FALSE(back->isEnabled());

    // An address that never plays: the bar stays empty and its buttons do nothing.
    ASSERT_TRUE(w.host().playback.play(channel_at("Ao vivo", "http://127.0.0.1:9/live.ts"), host::PlayOrigin::List));
    EXPECT_EQ(total->text(), QStringLiteral("—"));
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:00"));
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:00"));

    QTest::mouseClick(child<QPushButton>(w, "btn_stop"), Qt::LeftButton);
    EXPECT_FALSE(w.host().playback.main_player()->is_active());
    EXPECT_FALSE(child<QPushButton>(w, "btn_pause")->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(total->text(), QStringLiteral("—"));
}

// The tone file gives real playback that reaches Paused, Playing and Ended through the player's
// own events.
TEST_F(PlaybackWindowTest, PauseButtonFollowsThePlayersEvents) {
    test::TempDir dir("pause");
    const auto tone = dir / "tom.wav";
    ASSERT_TRUE(test::make_tone(tone, 3));
    MainWindow w;
    auto* pause = child<QPushButton>(w, "btn_pause");
    auto* play = child<QPushButton>(w, "btn_play");
    auto* visualizer = w.findChild<AudioVisualizerWidget*>();
    ASSERT_NE(visualizer, nullptr);
    auto& playback = w.host().playback;
    auto state = [&] { return playback.main_player()->state(); };

    ASSERT_TRUE(playback.play(channel_at("Tom", tone.string()), host::PlayOrigin::LocalFile));
    // Starting real playback can be slow, so this wait is longer than the later state changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == media::PlayerState::Playing; }, 15000));
    EXPECT_TRUE(pause->isEnabled());
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == media::PlayerState::Paused; }, 5000));
    EXPECT_TRUE(pause->isEnabled());
    // The play button's tooltip switches between "continue" while paused and "play" while playing.
    EXPECT_EQ(play->toolTip(), QStringLiteral("Continuar reprodução da tela principal"));
    EXPECT_TRUE(visualizer->paused());
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == media::PlayerState::Playing; }, 5000));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Reproduzir o conteúdo da tela principal"));
    EXPECT_FALSE(visualizer->paused());

    // The file ends by itself: the player's event alone turns the button off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == media::PlayerState::Ended; }, 15000));
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(visualizer->active());
}

// Checks that a file vanishing after the file dialog produces one error box that names the file,
// and that no channel or player is left active.
TEST_F(PlaybackWindowTest, FileGoneAfterChoosingItShowsTheErrorBox) {
    test::TempDir dir("missing");
    const auto film = dir / "film.mkv";
    test::write_file(film, "not played");
    MainWindow w;
    w.show();
    test::ModalWatch modals;
    // Removed between the dialog and the opening, as an unplugged drive would be.
    modals.choose_file(QString::fromStdString(film.string()), [&] { fs::remove(film); });
    QTest::mouseClick(child<QPushButton>(w, "btn_open_file_top"), Qt::LeftButton);
    ASSERT_EQ(modals.boxes.size(), 1u);
    EXPECT_EQ(modals.boxes[0].title, QStringLiteral("Erro ao abrir mídia"));
    EXPECT_TRUE(modals.boxes[0].text.startsWith(QStringLiteral("Não foi possível abrir o arquivo selecionado.")))
        << modals.boxes[0].text.toStdString();
    EXPECT_TRUE(modals.boxes[0].text.contains(QStringLiteral("film.mkv")));
    EXPECT_EQ(w.host().playback.current_channel(), nullptr);
    EXPECT_FALSE(w.host().playback.main_player()->is_active());
    EXPECT_EQ(child<QLabel>(w, "name_label")->text(), QStringLiteral("Nenhum canal selecionado"));
}

// A 690-pixel width puts the window in its narrow layout: the menu bar and preview card hide, and
// captions shrink to symbols.
TEST_F(PlaybackWindowTest, PhoneWidthHidesTheMenuAndShortensCaptions) {
    MainWindow w;
    w.showNormal();
    // A fixed size keeps the window manager from resizing it back.
    w.setFixedSize(690, 560);
    auto* config = child<QPushButton>(w, "btn_config_top");
    // The layout follows the resize on the next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return config->text() == QStringLiteral("⚙"); }, 5000));
    EXPECT_FALSE(w.menuBar()->isVisible());
    EXPECT_EQ(child<QPushButton>(w, "closeButton")->text(), QStringLiteral("✕"));
    EXPECT_FALSE(child<QFrame>(w, "mainPreviewCard")->isVisible());
    EXPECT_EQ(child<QPushButton>(w, "btn_refresh_top")->text(), QStringLiteral("↻"));
    EXPECT_EQ(child<QPushButton>(w, "btn_play")->maximumHeight(), 40);
}

}  // namespace
}  // namespace zelvo

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "core/storage.h"
#include "media/engines.h"
#include "core/channel_tester.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

class PlaybackWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        storage::ensure_app_dirs();
        std::filesystem::remove(storage::app_path(storage::SETTINGS_FILE));
        MainWindow::close_watchdog_ms = 3'600'000;
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    }
    static json saved_settings() { return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()); }
};

TEST_F(PlaybackWindowTest, VolumeDragSavesOnceAndZeroSilencesWithoutMuting) {
    MainWindow w;
    w.volume_slider->setSliderDown(true);
    for (int v = 70; v >= 0; v -= 10) w.volume_slider->setValue(v);
    EXPECT_EQ(w.main_volume, 0);
    EXPECT_FALSE(w.main_muted);
    EXPECT_EQ(w.volume_label->text(), "0%");
    EXPECT_FALSE(saved_settings().contains("volume")) << "no rewrite per step while dragging";
    w.volume_slider->setSliderDown(false);  // emits sliderReleased
    EXPECT_EQ(saved_settings().value("volume", -1), 0);

    w.volume_slider->setValue(46);
    w.volume_slider->setValue(47);
    QTest::qWait(600);
    EXPECT_EQ(saved_settings().value("volume", -1), 47) << "separate moves coalesce into one save";

    w.toggle_main_mute();
    EXPECT_TRUE(w.main_muted);
    EXPECT_EQ(saved_settings().value("muted", false), true) << "mute is saved at once";
    w.set_main_volume(150);
    EXPECT_EQ(w.main_volume, 100);
    EXPECT_FALSE(w.main_muted) << "raising the volume ends a mute";
    w.close();
}

TEST_F(PlaybackWindowTest, DisplayModeIsStoredAndUnknownKeysBecomeAuto) {
    MainWindow w;
    w.set_video_display_mode("fill");
    EXPECT_EQ(w.video_display_mode, "fill");
    EXPECT_EQ(saved_settings().value("video_display_mode", ""), "fill");
    EXPECT_EQ(w.screen_mode_combo->currentData().toString(), "fill");
    w.set_video_display_mode("9_16");
    EXPECT_EQ(w.video_display_mode, "auto");
    EXPECT_EQ(w.screen_mode_combo->currentData().toString(), "auto");
    w.close();
}

TEST_F(PlaybackWindowTest, SeekBarStartsEmptyAndStopClearsIt) {
    MainWindow w;
    EXPECT_FALSE(w.seek_slider->isEnabled());
    EXPECT_FALSE(w.btn_seek_forward->isEnabled());
    w._set_main_vod_mode(true);
    EXPECT_TRUE(w.main_playback_is_vod);
    EXPECT_EQ(w.seek_total_label->text(), "—");
    w._seek_relative(10000);  // disabled slider: no jump, no crash
    EXPECT_EQ(w.seek_elapsed_label->text(), "00:00");
    w.stop();
    EXPECT_FALSE(w.main_playback_is_vod);
    EXPECT_FALSE(w.btn_pause->isEnabled());
    w.close();
}

TEST_F(PlaybackWindowTest, MissingLocalFileShowsTheErrorBox) {
    MainWindow w;
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    EXPECT_FALSE(w._play_local_media_file("/nonexistent/zelvo/film.mkv"));
    EXPECT_TRUE(seen.startsWith("Erro ao abrir mídia|Não foi possível abrir o arquivo selecionado.")) << seen.toStdString();
    EXPECT_TRUE(w.current_url.empty());
    w.close();
}

TEST_F(PlaybackWindowTest, PhoneWidthHidesTheMenuAndShortensCaptions) {
    MainWindow w;
    w.showNormal();
    w.setFixedSize(690, 560);
    w.apply_responsive_layout();
    EXPECT_EQ(w._responsive_mode, "phone");
    EXPECT_FALSE(w.menuBar()->isVisible());
    EXPECT_EQ(w.btn_close->text(), "✕");
    EXPECT_FALSE(w.preview_card->isVisible());
    EXPECT_EQ(w.btn_refresh_top->text(), "↻");
    EXPECT_EQ(w.btn_play->maximumHeight(), 40);
    w.close();
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Channels the tester found broken carry the badge in the list; the tester covers the scopes.
TEST(ChannelHealthInWindow, BrokenChannelsAreBadgedAndScopesListAddresses) {
    MainWindow w;
    ASSERT_NE(w.health_store, nullptr);
    std::vector<Channel> records;
    for (const char* url : {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"})
        records.push_back(Channel::make(url, "Testes", "", url));
    w.channels = std::make_shared<const std::vector<Channel>>(std::move(records));
    w.favorites = {"http://127.0.0.1:9/b"};
    w.health_store->set("http://127.0.0.1:9/a", false);
    w.health_store->set("http://127.0.0.1:9/b", true);
    auto* model = w.channel_view->model_();
    model->set_channels(w.channels, {0, 1}, {});
    EXPECT_TRUE(model->data(model->index(0), Qt::DisplayRole).toString().startsWith(QStringLiteral("⚠ ")));
    EXPECT_FALSE(model->data(model->index(1), Qt::DisplayRole).toString().startsWith(QStringLiteral("⚠ ")));
    EXPECT_EQ(w._tester_urls(1), std::vector<std::string>{"http://127.0.0.1:9/b"});
    EXPECT_EQ(w._tester_urls(2).size(), 2u);
}

}  // namespace
}  // namespace zelvo

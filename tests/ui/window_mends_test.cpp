// Faults of the window that users met: a start that never ended, changes lost at close, failed
// saves reported as done.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/storage.h"
#include "media/engines.h"
#include "ui/loading_overlay.h"
#include "support/window_env.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Settings and playlists files are removed before and after each test. Each window starts from
// defaults and leaves nothing behind.
class WindowMends : public ::testing::Test {
protected:
    void SetUp() override {
        test::prepare_window_test();
        for (const char* file : {storage::SETTINGS_FILE, storage::PLAYLISTS_FILE}) fs::remove_all(storage::app_path(file));
    }
    void TearDown() override {
        for (const char* file : {storage::SETTINGS_FILE, storage::PLAYLISTS_FILE}) fs::remove_all(storage::app_path(file));
    }
};

TEST_F(WindowMends, ActiveListThatNoSavedListHasEndsWithATextAndAUsableWindow) {
    struct Case {
        const char* what;
        json lists;
        const char* active;
    };
    // Two ways the active id can name no usable list: no entry carries it, or the only entry's id
    // is "abc".
    const Case cases[] = {
        {"id of no entry", json::array(), "0123456789abcdef0123456789abcdef"},
        {"entry whose id is not an id", json::array({json{{"id", "abc"}, {"name", "Velha"}, {"url", "http://127.0.0.1:9/x"}}}),
         "abc"},
    };
    for (const auto& c : cases) {
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), c.lists);
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", c.active}});
        MainWindow w;
        // The spy exists before show(), so a failure reported during startup is caught.
        QSignalSpy failed(&w, &MainWindow::playlist_failed);
        w.show();
        ASSERT_TRUE(failed.wait(10000)) << c.what;
        auto* overlay = w.findChild<LoadingOverlay*>();
        ASSERT_TRUE(overlay);
        // After the failure the loading overlay must hide within 3 s. The status must say the list
        // no longer exists, and the settings button stays enabled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 3000)) << c.what;
        EXPECT_TRUE(w.statusBar()->currentMessage().contains(QStringLiteral("não existe mais"))) << c.what;
        EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("btn_config_top"))->isEnabled()) << c.what;
        // Each case has its own window; both files are rewritten before the next one is built.
        w.close();
    }
}

TEST_F(WindowMends, VolumeChangedJustBeforeCloseIsSaved) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* volume = w.findChild<QSlider*>(QStringLiteral("volume_slider"));
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_PageDown);  // 80 → 70, inside the coalescing delay
    w.close();
    // Read from disk after close. The -1 default tells a missing key apart from a wrong value.
    const auto saved = storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object());
    EXPECT_EQ(saved.value("volume", -1), 70);
}

TEST_F(WindowMends, FailedSaveIsToldNotHidden) {
    // A directory with a child now sits at the settings file's path, so writing settings.json
    // fails.
    fs::create_directories(storage::app_path(storage::SETTINGS_FILE) / "bloqueio");  // the file cannot be replaced
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* volume = w.findChild<QSlider*>(QStringLiteral("volume_slider"));
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_PageDown);
    // The status must start with the save error within 5 s; on failure the message actually shown
    // is printed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.statusBar()->currentMessage().startsWith(QStringLiteral("Não foi possível salvar settings.json")); },
        5000))
        << w.statusBar()->currentMessage().toStdString();
    w.close();
}

TEST_F(WindowMends, LogoCardShowsThePlayingChannelsLogoAndFallsBack) {
    const auto dir = storage::app_path("logo-test");
    fs::create_directories(dir);
    // A 64×64 red PNG is written as the first channel's logo. The second channel names a file that
    // is never written.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "logo.png").string())));
    const std::string base = "file://" + dir.string() + "/";
    std::ofstream(dir / "lista.m3u") << "#EXTM3U\n#EXTINF:-1 tvg-logo=\"" << base << "logo.png\",Com logo\nhttp://127.0.0.1:9/a\n"
                                     << "#EXTINF:-1 tvg-logo=\"" << base << "falta.png\",Sem logo\nhttp://127.0.0.1:9/b\n";
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE),
                       json::array({json{{"id", "0123456789abcdef0123456789abcdef"}, {"name", "L"}, {"url", base + "lista.m3u"}}}));
    storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", "0123456789abcdef0123456789abcdef"}});
    MainWindow w;
    // The spy exists before show(), so the active list's delivery is caught.
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(delivered.wait(10000));
    auto list = w.host().channels.channels();
    ASSERT_EQ(list->size(), 2u);
    auto* logo = w.findChild<QLabel*>(QStringLiteral("logo_label"));
    // Playing the first channel must put its logo into logo_label within 5 s.
    ASSERT_TRUE(w.host().playback.play(std::make_shared<const Channel>((*list)[0]), host::PlayOrigin::List));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logo->pixmap().isNull(); }, 5000)) << "the list's local logo is shown";
    ASSERT_TRUE(w.host().playback.play(std::make_shared<const Channel>((*list)[1]), host::PlayOrigin::List));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logo->pixmap().isNull() && logo->text() == QStringLiteral("TELA PRINCIPAL"); },
                                5000))
        << "a logo that cannot be read falls back to the card's text";
    w.close();
}

}  // namespace
}  // namespace zelvo

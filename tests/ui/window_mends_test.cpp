// Faults of the window that users met: a start that never ended, changes lost at close, failed
// saves reported as done.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <filesystem>

#include "core/storage.h"
#include "media/engines.h"
#include "ui/loading_overlay.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class WindowMends : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELVO_VALIDATOR");
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
        MainWindow::close_watchdog_ms = 3'600'000;
        storage::ensure_app_dirs();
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
    const Case cases[] = {
        {"id of no entry", json::array(), "0123456789abcdef0123456789abcdef"},
        {"entry whose id is not an id", json::array({json{{"id", "abc"}, {"name", "Velha"}, {"url", "http://127.0.0.1:9/x"}}}),
         "abc"},
    };
    for (const auto& c : cases) {
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), c.lists);
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"active_playlist_id", c.active}});
        MainWindow w;
        QSignalSpy failed(&w, &MainWindow::playlist_failed);
        w.show();
        ASSERT_TRUE(failed.wait(10000)) << c.what;
        auto* overlay = w.findChild<LoadingOverlay*>();
        ASSERT_TRUE(overlay);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 3000)) << c.what;
        EXPECT_TRUE(w.statusBar()->currentMessage().contains(QStringLiteral("não existe mais"))) << c.what;
        EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("btn_config_top"))->isEnabled()) << c.what;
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
    const auto saved = storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object());
    EXPECT_EQ(saved.value("volume", -1), 70);
}

TEST_F(WindowMends, FailedSaveIsToldNotHidden) {
    fs::create_directories(storage::app_path(storage::SETTINGS_FILE) / "bloqueio");  // the file cannot be replaced
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* volume = w.findChild<QSlider*>(QStringLiteral("volume_slider"));
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_PageDown);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.statusBar()->currentMessage().startsWith(QStringLiteral("Não foi possível salvar settings.json")); },
        5000))
        << w.statusBar()->currentMessage().toStdString();
    w.close();
}

}  // namespace
}  // namespace zelvo

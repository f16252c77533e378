// What a feature adds through the host reaches the real window: its strip button, menu entry,
// settings section, key and play guard behave as the user sees them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/storage.h"
#include "media/engines.h"
#include "support/modal_watch.h"
#include "support/window_env.h"
#include "ui/main_window/main_window.h"

namespace zelvo {
namespace {

class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::prepare_window_test();
    }
};

// Returns the first entry, in the menu with that object name, whose text matches exactly, or null.
// The menu itself must exist.
QAction* entry(MainWindow& w, const char* menu, const QString& text) {
    for (QAction* a : w.findChild<QMenu*>(QLatin1String(menu))->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST_F(WindowHostTest, FeatureControlsAppearAndWork) {
    MainWindow w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto& chrome = w.host().chrome;

    int pressed = 0;
    // The new button is returned and lands inside premiumControlStrip; its callback counts clicks.
    QPushButton* button = chrome.add_strip_button(QStringLiteral("Zap"), QStringLiteral("Próximo canal"), [&] { ++pressed; });
    auto* strip = w.findChild<QWidget*>(QStringLiteral("premiumControlStrip"));
    ASSERT_TRUE(button && strip);
    EXPECT_TRUE(strip->isAncestorOf(button));
    // The click waits up to 3 s for the button to be visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 3000));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    int chosen = 0;
    // Added to the View menu (menu_view) and found again there by its text.
    chrome.add_menu_action(host::Menu::View, QStringLiteral("Zapping"), [&] { ++chosen; });
    QAction* zapping = entry(w, "menu_view", QStringLiteral("Zapping"));
    ASSERT_TRUE(zapping);
    zapping->trigger();
    EXPECT_EQ(chosen, 1);

    test::ModalWatch modals;
    // The factory receives the dialog's parent and returns the section's widget. The entry shows
    // in menu_settings as the title followed by "...".
    chrome.add_settings_section(QStringLiteral("Guia"), [](QWidget* parent) {
        auto* label = new QLabel(QStringLiteral("fonte do guia"), parent);
        label->setObjectName(QStringLiteral("guide_section"));
        return label;
    });
    QAction* section = entry(w, "menu_settings", QStringLiteral("Guia..."));
    ASSERT_TRUE(section);
    section->trigger();  // the dialog runs inside; the watch closes it
    // Triggering the entry ran exactly one dialog, of plain class QDialog.
    ASSERT_EQ(modals.dialogs.size(), 1);
    EXPECT_EQ(modals.dialogs.front(), QStringLiteral("QDialog"));

    // A key already bound (Ctrl+Q closes the window) is refused; a free one works.
    EXPECT_FALSE(chrome.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), zapping));
    EXPECT_TRUE(chrome.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), zapping));
    w.activateWindow();  // keys reach shortcuts only in the active window; the dialog took it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(w.isVisible()) << "Ctrl+Q kept its own binding";
    w.close();
}

TEST_F(WindowHostTest, PlayGuardRefusesAndStartedPlaysAreAnnounced) {
    MainWindow w;
    auto& playback = w.host().playback;
    // The guard sees the channel and the origin and returns false to refuse; here it refuses one
    // URL only.
    playback.add_play_guard([](const Channel& c, host::PlayOrigin) { return c.url() != "http://127.0.0.1:9/bloqueado"; });
    QSignalSpy started(&w.host().events, &host::HostEvents::channel_started);
    auto blocked = std::make_shared<const Channel>(Channel::make("Bloqueado", "G", "", "http://127.0.0.1:9/bloqueado", {}));
    auto free = std::make_shared<const Channel>(Channel::make("Livre", "G", "", "http://127.0.0.1:9/livre", {}));
    EXPECT_FALSE(playback.play(blocked, host::PlayOrigin::Feature));
    // A refused play leaves no current channel and emits no channel_started.
    EXPECT_EQ(playback.current_channel(), nullptr);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(playback.play(free, host::PlayOrigin::Feature));
    EXPECT_EQ(playback.current_channel(), free);
    ASSERT_EQ(started.count(), 1);
    // The origin is channel_started's second argument and must match the one given to play.
    EXPECT_EQ(started.at(0).at(1).value<host::PlayOrigin>(), host::PlayOrigin::Feature);
}

}  // namespace
}  // namespace zelvo

// The backup dialog driven as a user would, and a restore through the window that restarts it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "core/backup/backup.h"
#include "core/favorites_store.h"
#include "core/storage.h"
#include "features/backup/backup_feature.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_env.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Answers modal windows: file dialogs get the chosen path typed in, questions the chosen answer, other
// boxes are read and closed; a shown backup dialog gets its restore button clicked when asked.
class Driver : public QObject {
public:
    // File path that the next file dialog gets typed into and accepted with; tests set it before
    // the click that opens the dialog.
    QString path;
    bool answer_yes = false;
    bool click_restore = false;
    // Title and text of each message box seen, in order, so tests can check both the question and
    // the result that follows it.
    std::vector<std::pair<QString, QString>> boxes;

    Driver() {
        // Without this the platform may show native file dialogs, which are not QFileDialog
        // widgets and could not be found or typed into here.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Polls every 10 ms because the dialogs under test run their own modal loops, which block
        // the test code that opened them.
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start();
    }

private:
    void step() {
        QWidget* modal = QApplication::activeModalWidget();
        // last_ keeps one modal from being answered twice while it is still closing; QPointer
        // clears it once that widget is destroyed.
        if (!modal || modal == last_) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            last_ = box;
            boxes.emplace_back(box->windowTitle(), box->text());
            // Only a box offering both Yes and No counts as a question; any other box, such as a
            // result or an error, is simply accepted.
            if (box->button(QMessageBox::Yes) && box->button(QMessageBox::No)) {
                box->button(answer_yes ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                box->accept();
            }
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            last_ = files;
            test::type_path_and_accept(files, path);
        } else if (auto* backup = qobject_cast<BackupDialog*>(modal); backup && click_restore) {
            last_ = backup;
            // Reset so the restore button is clicked once, not again when the dialog comes back
            // into focus.
            click_restore = false;
            // Deferred with a zero timer so the click runs from the dialog's own event loop after
            // this step returns; the QPointer skips the click if the button is gone by then.
            QTimer::singleShot(0, backup->restore_button(), [b = QPointer<QPushButton>(backup->restore_button())] {
                if (b) b->click();
            });
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

struct Clock final : host::Clock {
    // A fixed time keeps anything the backup derives from the clock the same on every run.
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 4), QTime(10, 0)); }
    qint64 monotonic_ms() const override { return 0; }
};

class BackupDialogTest : public ::testing::Test {
protected:
    test::TempDir out{"backup-out"};
    Clock clock;

    void SetUp() override {
        test::prepare_window_test();
        test::clear_window_data();
        storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"volume", 40}});
        storage::save_json(storage::app_path(storage::FAVORITES_FILE), json::array({"http://a/1"}));
    }
};

TEST_F(BackupDialogTest, CreateWithAndWithoutSecretsAndRestoreAnsweredNo) {
    BackupDialog dialog(nullptr, clock);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Backup e restauração"));
    EXPECT_EQ(dialog.secrets_box()->toolTip(), QStringLiteral("Sem isso, a senha precisa ser digitada de novo no outro PC."));
    Driver driver;
    for (bool secrets : {false, true}) {
        SCOPED_TRACE(secrets);
        driver.boxes.clear();
        driver.path = QString::fromStdString((out / (secrets ? "s.zip" : "n.zip")).string());
        // Clicks only when the box is in the wrong state, so the first pass is false and the
        // second is true, whatever the dialog starts with.
        if (dialog.secrets_box()->isChecked() != secrets) QTest::mouseClick(dialog.secrets_box(), Qt::LeftButton);
        QTest::mouseClick(dialog.create_button(), Qt::LeftButton);
        // Exactly one box means the save went through without a question or an error, and only the
        // success message was shown.
        ASSERT_EQ(driver.boxes.size(), 1u);
        EXPECT_EQ(driver.boxes[0].second, QStringLiteral("Backup criado:\n") + driver.path);
        const std::string zip = read_file(driver.path.toStdString());
        // ZIP stores entry names uncompressed, so a plain byte search of the archive shows whether
        // the entry was written.
        EXPECT_EQ(zip.find("secrets.json") != std::string::npos, secrets);
        EXPECT_NE(zip.find("favorites.json"), std::string::npos);
    }

    // "Restaurar" answered no: nothing changes and nothing restarts.
    storage::save_json(storage::app_path(storage::FAVORITES_FILE), json::array({"http://outro"}));
    const std::string before = read_file(storage::app_path(storage::FAVORITES_FILE));
    driver.boxes.clear();
    driver.answer_yes = false;
    QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
    ASSERT_EQ(driver.boxes.size(), 1u);
    EXPECT_EQ(driver.boxes[0].first, QStringLiteral("Restaurar"));
    EXPECT_EQ(read_file(storage::app_path(storage::FAVORITES_FILE)), before);
    EXPECT_FALSE(dialog.restart_requested());
}

TEST_F(BackupDialogTest, DamagedArchiveIsShownAndNothingRestarts) {
    write_file(out / "bad.zip", "nada");
    BackupDialog dialog(nullptr, clock);
    Driver driver;
    driver.path = QString::fromStdString((out / "bad.zip").string());
    driver.answer_yes = true;
    QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
    // The first box is the Yes/No question; the second is the error shown after answering yes.
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(driver.boxes[1].second,
              QStringLiteral("Não foi possível restaurar.\n\nO backup está danificado (bad.zip): não é um arquivo ZIP."));
    EXPECT_FALSE(dialog.restart_requested());
}

TEST_F(BackupDialogTest, RestoreThroughTheWindowSurvivesItsCloseAndRestarts) {
    const fs::path zip = out / "b.zip";
    fs::create_directories(storage::app_path("complete_suite"));
    storage::save_json(storage::app_path("complete_suite/profiles.json"), json{{"active", "Ana"}});
    // Backs up without secrets the seeded settings, favorites and the profile in the
    // complete_suite subfolder; all three are changed below so the restore can be told apart.
    backup::create_backup(zip, false);
    const std::string settings = read_file(storage::app_path(storage::SETTINGS_FILE));
    const std::string favorites = read_file(storage::app_path(storage::FAVORITES_FILE));
    const std::string profiles = read_file(storage::app_path("complete_suite/profiles.json"));
    storage::save_json(storage::app_path(storage::SETTINGS_FILE), json{{"volume", 80}});
    storage::save_json(storage::app_path(storage::FAVORITES_FILE), json::array({"http://b/2"}));
    storage::save_json(storage::app_path("complete_suite/profiles.json"), json{{"active", "Bia"}});

    auto* window = new MainWindow;
    // The window may delete itself while closing, so the guard tells whether it still exists.
    QPointer<MainWindow> guard(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QString program;
    QStringList arguments;
    // The restart comes after the commit and before the close: late changes land here.
    BackupFeature::set_default_starter([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        window->host().channels.favorites().toggle("http://late/9");
        window->findChild<QSlider*>(QStringLiteral("volume_slider"))->setValue(5);
        return true;
    });
    Driver driver;
    driver.path = QString::fromStdString(zip.string());
    driver.answer_yes = true;
    driver.click_restore = true;
    auto* action = window->findChild<QAction*>(QStringLiteral("action_backup"));
    ASSERT_TRUE(action);
    action->trigger();
    // Waits up to 10 s for the window to be destroyed or hidden after the restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 10000));
    // Cleared so later tests do not call a starter that captures this test's locals by reference.
    BackupFeature::set_default_starter({});
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(arguments, QCoreApplication::arguments().mid(1));
    ASSERT_GE(driver.boxes.size(), 2u);
    EXPECT_TRUE(driver.boxes.back().second.endsWith(QStringLiteral(" arquivos restaurados. O app vai reiniciar.")));
    // Deletes the window if it survived its close; when the guard is already null this deletes
    // nothing.
    delete guard.data();

    // Each file matches its contents from before the backup, so neither the edits made after it
    // nor the starter's late changes were kept.
    EXPECT_EQ(read_file(storage::app_path(storage::SETTINGS_FILE)), settings);
    EXPECT_EQ(read_file(storage::app_path(storage::FAVORITES_FILE)), favorites);
    EXPECT_EQ(read_file(storage::app_path("complete_suite/profiles.json")), profiles);

    // The restarted player (a new process reads unsealed) shows what was restored.
    storage::unseal_paths();
    MainWindow again;
    EXPECT_TRUE(again.host().channels.favorites().contains("http://a/1"));
    EXPECT_FALSE(again.host().channels.favorites().contains("http://b/2"));
    // 40 comes from the settings seeded in SetUp, not the 80 saved later or the 5 set during the
    // restart.
    EXPECT_EQ(again.findChild<QSlider*>(QStringLiteral("volume_slider"))->value(), 40);
}

}  // namespace
}  // namespace zelvo

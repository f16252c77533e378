// Every button, menu entry and key of the main window, activated as a user would (a click on the
// widget found by its object name, the entry triggered through its open menu, the key sent to the
// window) and a second way through the accessibility interface (the control's default action),
// each with its visible effect checked. Controls of features not built yet must be disabled or
// absent. Each row runs on a fresh window over a small list of real clips.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/audio_engine.h"
#include "core/backup/backup.h"
#include "core/favorites_store.h"
#include "core/settings_store.h"
#include "core/storage.h"
#include "features/audio_fx/eq_curve_widget.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/provider/provider_dialogs.h"
#include "media/engines.h"
#include "media/player.h"
#include "media/vlc_fx.h"
#include "support/avahi_bus.h"
#include "support/fake_chromecast.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "support/queued_events.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "core/pip/pip_rules.h"
#include "features/multiview/multiview_dialog.h"
#include "features/features_r33/r33_cards.h"
#include "features/pip/pip_window.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist_settings_dialog.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Ids of the two saved lists, 32 hexadecimal characters that differ only in the last one. SetUp
// writes list A (the demo list) and list B (live channels only) and makes A active.
constexpr const char* kListA = "0123456789abcdef0123456789abcde1";
constexpr const char* kListB = "0123456789abcdef0123456789abcde2";

// Every row runs once per way. The accessibility way is skipped for keys, combo boxes and rows
// whose accessible_way is false.
enum class Way { User, Accessibility };
// Selects the branch of activate(), that is, how the row's target is found and driven.
enum class Kind { Button, Menu, Key, Combo, Slider, Text, Item, Drag };
// Works needs the control found, enabled and its effect seen. Disabled needs it found and
// disabled, and still checks the effect. Absent needs no visible widget under that name.
enum class Expect { Works, Disabled, Absent };

// What every setup and check receives: the window being driven and the watch that answers and
// records its dialogs and message boxes.
struct Fixture {
    MainWindow& w;
    test::ModalWatch& modals;
    // True once the watch has recorded a dialog of that class name. Names carry their namespace,
    // as in "zelvo::AboutDialog".
    bool saw(const char* class_name) const { return modals.dialogs.contains(QLatin1String(class_name)); }
    bool nothing_shown() const { return modals.boxes.empty() && modals.dialogs.isEmpty(); }
    template <typename T>
    T* find(const char* name) const {
        return w.findChild<T*>(QLatin1String(name));
    }
    // The main engine's player. is_closed expects it to be null once the window has closed.
    media::Player* player() const { return w.host().playback.main_player(); }
    QString status() const { return w.statusBar()->currentMessage(); }
    // The list column's heading, whose prefix tells which page is shown: "GRUPOS", "CANAIS" or
    // "FAVORITOS".
    QString title() const { return find<QLabel>("list_title_label")->text(); }
};

using Step = std::function<void(Fixture&)>;
using Check = std::function<testing::AssertionResult(Fixture&)>;

// One control of the window: how to reach it, what state to prepare and what to see after
// activating it. setup runs before the watch's records are cleared, so dialogs it opens do not
// count. Handlers it installs on the watch stay in place for the activation.
struct Row {
    const char* name;
    Kind kind;
    // Object name; menus "menu_name/action_name" (a submenu adds a level); keys "Ctrl+Q".
    const char* target;
    Expect expect;
    Step setup;
    Check effect;
    bool accessible_way = true;  // false where the control has no default action to speak of
};

// Turns qWaitFor into an assertion whose failure names what was not seen. The default wait is 15
// s.
testing::AssertionResult wait_for(const std::function<bool()>& condition, const char* what, int ms = 15000) {
    if (QTest::qWaitFor(condition, ms)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not seen: " << what;
}

// ---- setups ----

void channels_page(Fixture& f) {
    // Sets the first group as current, then clicks it as a user would. It waits up to 5 s for the
    // channel page and for at least two channel rows. playing() then needs a selected channel to
    // exist.
    auto* groups = f.find<QListWidget>("groupsList");
    ASSERT_TRUE(groups);
    ASSERT_GT(groups->count(), 0);
    groups->setCurrentRow(0);
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.title().startsWith(QStringLiteral("CANAIS")); }, 5000));
    auto* list = f.find<QListView>("channel_list");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() >= 2; }, 5000));
}

void playing(Fixture& f) {
    // Plays the selected channel as if chosen from the list and waits up to 15 s for Playing.
    channels_page(f);
    auto channel = f.w.host().channels.selected_channel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(f.w.host().playback.play(channel, host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing; }, 15000));
}

void seekable(Fixture& f) {
    playing(f);
    // Seeking rows start here. They wait, up to 10 s after Playing, for btn_seek_forward to become
    // enabled before moving the time.
    auto* forward = f.find<QPushButton>("btn_seek_forward");
    ASSERT_TRUE(QTest::qWaitFor([&] { return forward->isEnabled(); }, 10000)) << "the clip is seekable";
}

void favorites_page(Fixture& f) {
    // The list's first channel is added to favourites through the store, not the UI. The
    // favourites page is then opened with its nav button and waited for by its heading.
    f.w.host().channels.favorites().add(std::string((*f.w.host().channels.channels())[0].url()));
    QTest::mouseClick(f.find<QPushButton>("favoriteNavButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.title().startsWith(QStringLiteral("FAVORITOS")); }, 5000));
}

void fullscreen(Fixture& f) {
    // F11 goes to the window itself; full screen is waited for up to 5 s.
    QTest::keyClick(&f.w, Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.w.isFullScreen(); }, 5000));
}

// ---- effects ----

Check dialog(const char* class_name) {
    // Waits up to 8 s for the watch to have recorded a dialog of that class.
    return [class_name](Fixture& f) {
        return wait_for([&] { return f.saw(class_name); }, class_name, 8000);
    };
}

testing::AssertionResult is_playing(Fixture& f) {
    return wait_for([&] { return f.player()->state() == media::PlayerState::Playing; }, "playing");
}

testing::AssertionResult is_fullscreen(Fixture& f) {
    return wait_for([&] { return f.w.isFullScreen(); }, "full screen", 5000);
}

testing::AssertionResult is_closed(Fixture& f) {
    // Closing must both hide the window and release the main player, seen within 8 s.
    return wait_for([&] { return !f.w.isVisible() && f.player() == nullptr; }, "window closed, engine released", 8000);
}

Check status_is(const char* text) {
    // Compares the whole status message, converted from UTF-8, for up to 5 s.
    return [text](Fixture& f) {
        return wait_for([&] { return f.status() == QString::fromUtf8(text); }, text, 5000);
    };
}

Check title_starts(const char* text) {
    return [text](Fixture& f) { return wait_for([&] { return f.title().startsWith(QString::fromUtf8(text)); }, text, 5000); };
}

// Checks at once, without waiting. The only row using it is GoLive, which expects the control
// absent.
testing::AssertionResult nothing_opened(Fixture& f) {
    // Anything opened would have run its dialog inside the activation, before this check.
    return f.nothing_shown() ? testing::AssertionSuccess()
                             : testing::AssertionFailure() << "opened " << f.modals.dialogs.join(';').toStdString()
                                                           << " and " << f.modals.boxes.size() << " message boxes";
}


// ---- the catalogue (a modal window: driven from inside its own event loop) ----

struct CatalogProbe {
    // Filled from inside the catalogue's loop and read by the checks after it closes. It holds the
    // card count when the catalogue opened, the pager text after the row acted, and any pager
    // texts a row noted. It also holds the episode rows, whether the catalogue stayed open after
    // the episode window closed, and whether the catalogue finished.
    int cards = 0;
    QString pager;
    QStringList pages;
    int episode_rows = 0;
    bool catalog_open_after_episodes = false;
    bool closed = false;
};

CatalogProbe& probe() {
    // One probe for the process. Each setup made by catalog_inside resets it first.
    static CatalogProbe p;
    return p;
}

void close_catalog(QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_close")), Qt::LeftButton); }

// Opens nothing itself: when the row's button opens the catalogue, `inside` acts on it (the
// default clicks the first card) and `in_episodes` on the episode window; both must end by closing.
Step catalog_inside(std::function<void(QDialog*)> inside, std::function<void(QDialog*)> in_episodes = {}) {
    // The setup shows nothing itself. The row's button opens the catalogue, and the handler
    // installed here reacts when the watch reports it.
    return [inside, in_episodes](Fixture& f) {
        probe() = {};
        // Returns true for the catalogue and the episode window, which it drives; any other dialog
        // gets false and stays with the watch.
        f.modals.on_dialog = [inside, in_episodes](QDialog* d) {
            // The catalogue is recognised by class name, the episode window by object name.
            const bool catalog = QLatin1String(d->metaObject()->className()) == QLatin1String("zelvo::MediaCatalogDialog");
            const bool episodes = d->objectName() == QLatin1String("episode_window");
            if (!catalog && !episodes) return false;
            // The timers use the dialog as context and so die with it. The guard covers the dialog
            // going away while a lambda is running.
            QPointer<QDialog> guard(d);
            // Whatever goes wrong, the window does not stay open.
            QTimer::singleShot(10000, d, [guard] {
                if (guard) guard->reject();
            });
            // Runs 50 ms after the report, inside the dialog's own event loop.
            QTimer::singleShot(50, d, [guard, catalog, inside, in_episodes] {
                if (!guard) return;
                if (catalog) {
                    // Cards are counted before `inside` acts, so a search or filter typed later
                    // does not change this count.
                    probe().cards = static_cast<int>(guard->findChildren<QToolButton*>(QStringLiteral("catalog_card")).size());
                    QObject::connect(guard.data(), &QDialog::finished, guard.data(), [] { probe().closed = true; });
                    auto* pager = guard->findChild<QLabel*>(QStringLiteral("catalog_page_label"));
                    if (inside) {
                        inside(guard);
                    } else {
                        QTest::mouseClick(guard->findChildren<QToolButton*>(QStringLiteral("catalog_card")).front(), Qt::LeftButton);
                    }
                    // The pager is read after `inside` acted, so it shows the page, search or
                    // category the row left.
                    if (pager) probe().pager = pager->text();
                    return;
                }
                // The episode window's row count is noted before `in_episodes` acts; its parent is
                // the catalogue.
                probe().episode_rows = guard->findChild<QListWidget*>(QStringLiteral("episode_list"))->count();
                QPointer<QWidget> catalogue = guard->parentWidget();
                if (in_episodes) in_episodes(guard);
                // If the episode window closed alone and the catalogue is still shown, that is
                // noted. The catalogue is then closed, so the row ends with both windows gone.
                if (catalogue && catalogue->isVisible() && !guard->isVisible()) {
                    probe().catalog_open_after_episodes = true;
                    close_catalog(qobject_cast<QDialog*>(catalogue.data()));
                }
            });
            return true;
        };
    };
}

testing::AssertionResult catalog_seen(Fixture& f, const std::function<bool(const CatalogProbe&)>& what, const char* text) {
    // Waits up to 15 s for the catalogue to have been recorded and to have finished, then up to 3
    // s for the row's predicate on the probe.
    if (!wait_for([&] { return f.saw("zelvo::MediaCatalogDialog") && probe().closed; }, "the catalogue, opened and closed"))
        return testing::AssertionFailure() << "the catalogue did not open and close";
    return wait_for([&] { return what(probe()); }, text, 3000);
}

testing::AssertionResult film_plays(Fixture& f) {
    // A film row passes when the catalogue closed and playback reached Playing. The current
    // channel must be the entry SetUp serves over loopback HTTP, and the forward-seek button must
    // turn enabled within 10 s.
    if (auto r = catalog_seen(f, [](const CatalogProbe& p) { return p.closed; }, "catalogue closed"); !r) return r;
    if (auto r = is_playing(f); !r) return r;
    auto current = f.w.host().playback.current_channel();
    if (!current || current->name() != "Aaa Filme Http")
        return testing::AssertionFailure() << "not the film from the loopback server";
    auto* forward = f.find<QPushButton>("btn_seek_forward");
    return wait_for([&] { return forward->isEnabled(); }, "an active seek bar", 10000);
}

Check episode_plays(const char* name) {
    return [name](Fixture& f) {
        // The series in list A has two episodes. The episode window must have listed 2 rows, and
        // then the named one must be playing.
        if (auto r = catalog_seen(f, [](const CatalogProbe& p) { return p.closed && p.episode_rows == 2; }, "episodes shown"); !r)
            return r;
        if (auto r = is_playing(f); !r) return r;
        auto current = f.w.host().playback.current_channel();
        return current && current->name() == name ? testing::AssertionSuccess()
                                                  : testing::AssertionFailure() << "playing " << (current ? std::string(current->name()) : "nothing");
    };
}

void only_live_list(Fixture& f) {
    // Down on the saved-list combo selects the next list, and its delivery is waited for up to 15
    // s. List B holds a single live channel, so the Movies button finds no films.
    QSignalSpy delivered(&f.w, &MainWindow::playlist_delivered);
    auto* combo = f.find<QComboBox>("saved_playlist_combo");
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(delivered.wait(15000));
    ASSERT_TRUE(f.find<QLabel>("active_playlist_label")->text().endsWith(QStringLiteral("Lista B")));
}

Check box_says(const char* text) {
    return [text](Fixture& f) {
        // Waits up to 10 s for the latest recorded message box to start with the text.
        return wait_for([&] { return !f.modals.boxes.empty() && f.modals.boxes.back().text.startsWith(QString::fromUtf8(text)); },
                        text, 10000);
    };
}

// ---- the "Recursos R33" dialogs (modal: driven from inside their own loop) ----

// When the row's control opens a dialog of `class_name`, `act` drives it; the dialog is closed
// after a while whatever happens, so a row that fails does not hang.
Step inside(const char* class_name, std::function<void(QDialog*)> act) {
    // Unlike catalog_inside, only dialogs of the exact class name are taken, and act runs on the
    // first pass of the dialog's loop through a zero-delay timer.
    return [class_name, act](Fixture& f) {
        f.modals.on_dialog = [class_name, act](QDialog* d) {
            if (QLatin1String(d->metaObject()->className()) != QLatin1String(class_name)) return false;
            QPointer<QDialog> guard(d);
            QTimer::singleShot(15000, d, [guard] {
                if (guard) guard->reject();
            });
            QTimer::singleShot(0, d, [guard, act] {
                if (guard) act(guard);
            });
            return true;
        };
    };
}

QPushButton* button_named(QWidget* root, const QString& text) {
    // The first push button under root whose text matches exactly, or null.
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void click_text(QWidget* root, const char* text) {
    // ASSERT_TRUE here returns from click_text only. The caller carries on, and the failure stays
    // recorded for the current test.
    auto* b = button_named(root, QString::fromUtf8(text));
    ASSERT_TRUE(b) << text;
    QTest::mouseClick(b, Qt::LeftButton);
}

// F2 on the first group, the new name typed over the old one and Return.
void rename_first_group(QDialog* d, const char* name) {
    auto* groups = d->findChild<QListWidget*>(QStringLiteral("organizer_groups"));
    ASSERT_TRUE(groups && groups->count() > 0);
    groups->setFocus();
    groups->setCurrentRow(0);
    QTest::keyClick(groups, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The inline editor is a QLineEdit placed in the view's viewport once F2 starts editing; it is
    // polled for up to 3 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = groups->viewport()->findChild<QLineEdit*>()) != nullptr; }, 3000));
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromUtf8(name));
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename counts only once the first row shows the new text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups->item(0)->text() == QString::fromUtf8(name); }, 3000));
}

QStringList groups_page(Fixture& f) {
    // The group list's texts in display order, or an empty list when groupsList is not found.
    QStringList shown;
    auto* groups = f.find<QListWidget>("groupsList");
    for (int i = 0; groups && i < groups->count(); ++i) shown << groups->item(i)->text();
    return shown;
}

// r33_settings.json as stored on disk, or an empty object when it does not exist.
json r33_saved() { return storage::load_json(storage::app_path("r33_settings.json"), json::object()); }

// The organizer saved and closed, and the groups page now shows what `shown` wants.
Check organizer_saved(std::function<bool(const QStringList&, const json&)> shown, const char* what) {
    return [shown, what](Fixture& f) {
        // The organizer must have been seen first. The groups page and the stored file then get up
        // to 8 s to satisfy the row.
        if (auto r = wait_for([&] { return f.saw("zelvo::OrganizerDialog"); }, "the organizer, opened and closed"); !r) return r;
        return wait_for([&] { return shown(groups_page(f), r33_saved()); }, what, 8000);
    };
}

const QString& backup_path() {
    // One fixed archive path in the temporary directory, computed on first use.
    static const QString path = QString::fromStdString((fs::temp_directory_path() / "zelvo-wired-backup.zip").string());
    return path;
}

Step create_backup_with(bool secrets) {
    // The old archive is removed first, so backup_written's existence wait passes only on a new
    // one. The path is queued as the answer for the next file chooser.
    return [secrets](Fixture& f) {
        fs::remove(backup_path().toStdString());
        f.modals.choose_file(backup_path());
        inside("zelvo::BackupDialog", [secrets](QDialog* d) {
            // The dialog's first check box is ticked only when secrets are wanted.
            if (secrets) QTest::mouseClick(d->findChild<QCheckBox*>(), Qt::LeftButton);
            click_text(d, "💾 Criar backup...");
            // After the create click returns, the dialog is rejected. The inside(...) step is
            // applied at once, only installing its handler.
            d->reject();
        })(f);
    };
}

Check backup_written(bool secrets) {
    return [secrets](Fixture& f) {
        // Waits for the backup dialog to be seen and for the archive file to exist.
        if (auto r = wait_for([&] { return f.saw("zelvo::BackupDialog") && fs::exists(backup_path().toStdString()); },
                              "the archive written");
            !r)
            return r;
        std::ifstream in(backup_path().toStdString(), std::ios::binary);
        // The whole archive is read as bytes and entry names are searched in it directly; a zip
        // archive stores names uncompressed in its headers.
        const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (zip.find("backup_info.json") == std::string::npos) return testing::AssertionFailure() << "no backup_info.json";
        // The presence of secrets.json must match the request: present with secrets, absent
        // without.
        if ((zip.find("secrets.json") != std::string::npos) != secrets)
            return testing::AssertionFailure() << "secrets.json " << (secrets ? "missing" : "included unasked");
        if (f.modals.boxes.empty() || !f.modals.boxes.back().text.startsWith(QStringLiteral("Backup criado:")))
            return testing::AssertionFailure() << "no \"Backup criado\" box";
        return testing::AssertionSuccess();
    };
}

// A guide with programmes now for the list's channels, loaded as a user would: G opens the guide
// source dialog (no programmes yet), the file is given there and loaded.
void guide_loaded(Fixture& f) {
    // The guide file sits under the app's data path with times relative to now. Channel "alfa" is
    // on air from an hour ago to an hour ahead, and "beta" starts when that ends.
    const auto file = storage::app_path("grade.xml");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Times are written in UTC as yyyyMMddHHmmss followed by " +0000".
    auto stamp = [](qint64 t) { return QDateTime::fromSecsSinceEpoch(t).toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + " +0000"; };
    std::ofstream(file) << "<tv><programme channel=\"alfa\" start=\"" << stamp(now - 3600) << "\" stop=\"" << stamp(now + 3600)
                        << "\"><title>Agora</title></programme><programme channel=\"beta\" start=\"" << stamp(now + 3600)
                        << "\" stop=\"" << stamp(now + 7200) << "\"><title>Depois</title></programme></tv>";
    // Shared by the handler's copies and this function, so the EPG dialog the handler first sees
    // can be watched here.
    auto seen = std::make_shared<QPointer<suite::EPGDialog>>();
    f.modals.on_dialog = [seen, path = QString::fromStdString(file.string())](QDialog* d) {
        auto* dialog = qobject_cast<suite::EPGDialog*>(d);
        if (!dialog) return false;
        // Only on the first report does the handler type the path and click update. Later reports
        // of the same dialog return true without acting.
        if (!*seen) {
            *seen = dialog;
            dialog->source_input->setText(path);
            QTest::mouseClick(dialog->btn_update, Qt::LeftButton);
        }
        return true;
    };
    QTest::keyClick(&f.w, Qt::Key_G);
    QPointer<suite::EPGDialog>& epg = *seen;
    // Waits up to 15 s for the dialog's status to say the guide loaded.
    const bool loaded = QTest::qWaitFor([&] { return epg && epg->status_label->text().startsWith(QStringLiteral("EPG carregado")); }, 15000);
    // Cleared before the assertion, so the handler never stays installed when it returns early.
    f.modals.on_dialog = {};
    ASSERT_TRUE(loaded) << "the guide loads";
    epg->reject();
    // Ends when the dialog is gone or hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !epg || !epg->isVisible(); }, 5000));
    // Keys reach the window's shortcuts once it is active again.
    f.w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.w));
}

// The guide loaded, and the grid, once Ctrl+G opens it, watched from with Enter on the grid (the
// programme on air in the first row is selected when it opens).
void guide_then_enter(Fixture& f) {
    guide_loaded(f);
    // guide_loaded's ASSERTs return only from it; this check stops the setup when one of them
    // failed.
    if (testing::Test::HasFatalFailure()) return;
    f.modals.on_dialog = [](QDialog* d) {
        // The grid dialog is recognised by the object name tvGuide. Return goes to its guide_view
        // 50 ms after the report.
        if (d->objectName() != QLatin1String("tvGuide")) return false;
        QPointer<QDialog> guard(d);
        QTimer::singleShot(50, d, [guard] {
            if (auto* grid = guard ? guard->findChild<QWidget*>(QStringLiteral("guide_view")) : nullptr)
                QTest::keyClick(grid, Qt::Key_Return);
        });
        return true;
    };
}

testing::AssertionResult plays_alfa_from_the_grid(Fixture& f) {
    // Playing must be reached, and the current channel must be Alfa, the channel on air in the
    // guide guide_loaded wrote.
    if (auto r = is_playing(f); !r) return r;
    auto current = f.w.host().playback.current_channel();
    return current && current->name() == "Alfa" ? testing::AssertionSuccess()
                                                : testing::AssertionFailure() << "playing " << (current ? std::string(current->name()) : "nothing");
}

// ---- dialogs opened from the window, driven from inside (the adjustments window, the suite's) ----

struct AvProbe {
    // Filled by dialog_inside's handler and read by av_then. It holds the tab the window opened
    // on, the texts noted inside in order, the text to answer prompts with, and the titles of
    // other dialogs. It also holds the finished flag and result code.
    int opened_tab = -1;
    QStringList seen;  // what the row read inside the window, in order
    QString prompt;    // typed into a text prompt
    QStringList others;  // titles of the dialogs opened from inside
    bool closed = false;
    int result = -1;
};

AvProbe& av_probe() {
    // One probe for the process. dialog_inside and provider_inside reset it at the start of each
    // setup.
    static AvProbe p;
    return p;
}

// Settings as written to disk, not the in-memory store, or an empty object when the file is
// absent.
json stored_settings() { return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()); }

template <typename T>
T* av_find(QDialog* d, const char* name) {
    // A missing child is noted as "missing <name>", and av_then fails the row on any such note.
    auto* w = d->findChild<T*>(QLatin1String(name));
    if (!w) av_probe().seen << QStringLiteral("missing ") + QLatin1String(name);
    return w;
}

void av_click(QDialog* d, const char* name) {
    // Clicks only when the button exists; a missing one is already noted by av_find.
    if (auto* b = av_find<QAbstractButton>(d, name)) QTest::mouseClick(b, Qt::LeftButton);
}

// A click on the tab's title in the tab bar.
void av_tab(QDialog* d, int index) {
    QTabBar* bar = av_find<QTabWidget>(d, "av_tabs")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// `before` runs first (settings the window reads when it opens, a playing channel); when the row's
// opener shows a dialog of `class_name`, `inside` acts on it and the dialog is closed afterwards
// (with `close_button`, else rejected) unless `inside` closed it. Prompts get `prompt`; other
// dialogs opened from inside are noted by title and closed.
Step dialog_inside(Step before, const char* class_name, std::function<void(Fixture&, QDialog*)> inside,
                   const char* close_button = nullptr) {
    return [before, class_name, inside, close_button](Fixture& f) {
        av_probe() = {};
        // `before` may fail through ASSERT, which returns only from it; the fatal-failure check
        // stops the setup then.
        if (before) before(f);
        if (testing::Test::HasFatalFailure()) return;
        // The handler keeps a pointer to the Fixture, which lives in the test body through the
        // whole activation.
        Fixture* fixture = &f;
        f.modals.on_dialog = [fixture, class_name, inside, close_button](QDialog* d) {
            // Any text prompt, opened from any dialog, is answered with the probe's prompt text
            // and accepted.
            if (auto* prompt = qobject_cast<QInputDialog*>(d)) {
                prompt->setTextValue(av_probe().prompt);
                prompt->accept();
                return true;
            }
            // Other dialogs are noted by title and handed back to the watch with false.
            if (QLatin1String(d->metaObject()->className()) != QLatin1String(class_name)) {
                av_probe().others << d->windowTitle();
                return false;
            }
            if (d->property("wired_driven").toBool()) return true;  // active again after a prompt or box
            // Marks the dialog as driven, so a later report of the same dialog schedules no second
            // run.
            d->setProperty("wired_driven", true);
            QPointer<QDialog> guard(d);
            // The result is kept for checks such as AvClose, which expects Accepted.
            QObject::connect(d, &QDialog::finished, d, [](int result) {
                av_probe().closed = true;
                av_probe().result = result;
            });
            // Whatever happens, the dialog is rejected after 20 s.
            QTimer::singleShot(20000, d, [guard] {
                if (guard) guard->reject();
            });
            QTimer::singleShot(50, d, [guard, fixture, inside, close_button] {
                if (!guard) return;
                inside(*fixture, guard);
                // Stops here when `inside` already closed the window.
                if (!guard || !guard->isVisible()) return;
                if (close_button)
                    av_click(guard, close_button);
                else
                    guard->reject();
            });
            return true;
        };
    };
}

// The adjustments window, with `tab` clicked first (unless -1); "Fechar" closes it.
Step av_inside(Step before, int tab, std::function<void(Fixture&, QDialog*)> inside) {
    return dialog_inside(
        before, "zelvo::AudioVideoEqualizerDialog",
        [tab, inside](Fixture& f, QDialog* d) {
            // The opening tab is read before any click; AvTabs expects tab 3 when btn_image opens
            // the window.
            av_probe().opened_tab = av_find<QTabWidget>(d, "av_tabs")->currentIndex();
            if (tab >= 0) av_tab(d, tab);
            inside(f, d);
        },
        "av_close");
}

void set_settings(Fixture& f, const json& values) {
    // Each key is set on the channels' settings store, one at a time.
    for (auto it = values.begin(); it != values.end(); ++it) f.w.host().channels.settings().set(it.key(), it.value());
}

Step with_settings(json values, bool play = false) {
    return [values, play](Fixture& f) {
        // Settings are set before the optional play, so the play starts with them.
        set_settings(f, values);
        if (play) playing(f);
    };
}

// The window opened and closed, nothing went missing inside it, and `what` holds (waited for: the
// settings file is written 400 ms after the last change).
Check av_then(std::function<testing::AssertionResult(Fixture&)> what) {
    return [what](Fixture& f) {
        // Waits up to 15 s for the dialog's finished signal.
        if (auto r = wait_for([] { return av_probe().closed; }, "the dialog, opened and closed"); !r) return r;
        for (const QString& s : av_probe().seen)
            if (s.startsWith(QStringLiteral("missing "))) return testing::AssertionFailure() << s.toStdString();
        testing::AssertionResult last = testing::AssertionFailure();
        // Retries `what` for up to 5 s and keeps its latest failure. The message then shows what
        // it last saw, followed by the texts noted inside.
        if (QTest::qWaitFor([&] { return bool(last = what(f)); }, 5000)) return testing::AssertionSuccess();
        return last << " (inside: " << av_probe().seen.join(QStringLiteral(" | ")).toStdString() << ")";
    };
}

testing::AssertionResult stored_is(const char* key, const json& expected) {
    // A missing key reads as JSON null, so it fails unless null is what is expected.
    const json value = stored_settings().value(key, json());
    if (value == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << key << " stored " << value.dump() << ", expected " << expected.dump();
}

testing::AssertionResult band_is(int band, double db) {
    // Passes only for an array of exactly 10 numbers whose band equals db exactly. For example,
    // one Up step from 0 must store 0.5.
    const json bands = stored_settings().value("main_eq_bands", json());
    if (bands.is_array() && bands.size() == 10 && bands[static_cast<std::size_t>(band)].is_number() &&
        bands[static_cast<std::size_t>(band)].get<double>() == db)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "band " << band << " stored " << bands.dump() << ", expected " << db;
}

// ---- the Bluetooth window: no BlueZ in this process (the system bus is disabled), so the list
// ends in its error; the speaker buttons are driven over the BlueZ mock in bluetooth_test ----

QStringList& bt_seen() {
    // Status texts noted inside the Bluetooth window; bt_inside clears them before each row.
    static QStringList seen;
    return seen;
}

QString bt_status(QDialog* d) {
    return d->findChild<QLabel*>(QStringLiteral("bt_status"))->text();
}

// The exact status the Bluetooth window must reach in this process.
const char* const kNoBluez = "Não consegui ler as caixas Bluetooth: serviço Bluetooth (BlueZ) não encontrado.";

Step bt_inside(std::function<void(QDialog*)> act) {
    return [act](Fixture& f) {
        bt_seen().clear();
        inside("zelvo::BluetoothDialog", [act](QDialog* d) {
            QPointer<QDialog> guard(d);
            // Waits up to 10 s for that status. If it never comes, or the window is gone, act is
            // skipped.
            if (!QTest::qWaitFor([&] { return !guard || bt_status(d) == QString::fromUtf8(kNoBluez); }, 10000) || !guard)
                return;
            act(d);
            // Rejected after act unless act closed it.
            if (guard && guard->isVisible()) guard->reject();
        })(f);
    };
}

Check bt_saw(const char* text) {
    return [text](Fixture&) {
        return wait_for([text] { return bt_seen().contains(QString::fromUtf8(text)); }, text);
    };
}

// A sync button on a playing clip: the slider's value stored and libVLC's delay set to it.
Row av_sync_row(const char* name, const char* button, int start_ms, int expected_ms) {
    // Starts with per-channel delay off and start_ms stored, then plays. It opens the audio window
    // on tab 2 and clicks the button. The check wants the new value stored and the player's delay
    // equal in microseconds: −250 ms must read −250000 µs.
    return {name, Kind::Button, "btn_audio", Expect::Works,
            av_inside(with_settings(json{{"main_audio_delay_per_channel", false}, {"main_audio_delay_ms", start_ms}}, true), 2,
                      [button](Fixture&, QDialog* d) {
                          av_click(d, button);
                          av_probe().seen << av_find<QLabel>(d, "sync_label")->text();
                      }),
            av_then([expected_ms](Fixture& f) -> testing::AssertionResult {
                if (auto r = stored_is("main_audio_delay_ms", expected_ms); !r) return r;
                if (f.player()->audio_delay_us() != qint64(expected_ms) * 1000)
                    return testing::AssertionFailure() << "libVLC delay " << f.player()->audio_delay_us() << " us";
                return testing::AssertionSuccess();
            }),
            false};
}

// Stored settings of a picture preset, applied at play.
json picture_start(int index) {
    // Indexes VIDEO_PRESETS directly; the rows use indexes 0 to 4.
    const auto& p = audio_engine::VIDEO_PRESETS[static_cast<std::size_t>(index)];
    return json{{"main_video_preset", p.name},
                {"main_video_adjust_enabled", true},
                {"main_video_adjust", {{"brightness", p.brightness}, {"contrast", p.contrast}, {"saturation", p.saturation},
                                       {"gamma", p.gamma}, {"hue", p.hue}}}};
}

// A picture preset on a playing clip: stored under its name and the adjust filter holding its
// values (libVLC does not read back whether the filter is on).
Row av_picture_row(const char* name, int index) {
    // Preset 0 must store the adjust filter off. Any other preset stores it on and must leave
    // Brightness, Contrast and Saturation at the preset's value divided by 100 (100 reads 1.0),
    // within 1e-4.
    return {name, Kind::Button, "btn_image", Expect::Works,
            // From another preset, so that each one changes something.
            av_inside(with_settings(picture_start(index == 4 ? 1 : 4), true),
                      -1,
                      [index](Fixture&, QDialog* d) {
                          av_click(d, QStringLiteral("pic_preset_%1").arg(index).toLatin1().constData());
                      }),
            av_then([index](Fixture& f) -> testing::AssertionResult {
                const auto& preset = audio_engine::VIDEO_PRESETS[static_cast<std::size_t>(index)];
                if (auto r = stored_is("main_video_preset", preset.name); !r) return r;
                const bool on = index != 0;
                if (auto r = stored_is("main_video_adjust_enabled", on); !r) return r;
                const std::pair<const char*, int> values[] = {
                    {"Brightness", preset.brightness}, {"Contrast", preset.contrast}, {"Saturation", preset.saturation}};
                for (const auto& [option, value] : values)
                    if (on && std::abs(f.player()->adjust_float(option) - value / 100.0) > 1e-4)
                        return testing::AssertionFailure() << option << " " << f.player()->adjust_float(option);
                return testing::AssertionSuccess();
            }),
            false};
}

// The curve: focus (a click or Tab gives it), then keys or the mouse, with the bands it starts from.
Row av_curve_row(const char* name, json bands, std::function<void(EqCurveWidget*)> act,
                 std::function<testing::AssertionResult()> what) {
    // The window opens on its own tab (−1), and the curve is focused directly before `act`.
    return {name, Kind::Button, "btn_audio", Expect::Works,
            av_inside(with_settings(json{{"main_eq_enabled", true}, {"main_eq_bands", bands}}), -1,
                      [act](Fixture&, QDialog* d) {
                          auto* curve = av_find<EqCurveWidget>(d, "eq_curve");
                          if (!curve) return;
                          curve->setFocus();
                          act(curve);
                      }),
            av_then([what](Fixture&) { return what(); }), false};
}

bool all_zero(const QString& bands) {
    // Expects ten blank-separated numbers, all zero. "0 0 0 0 0 0 0 0 0 0" passes, while a 12 in
    // any place, or any other count, fails.
    const auto parts = bands.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 10) return false;
    for (const QString& p : parts)
        if (p.toDouble() != 0.0) return false;
    return true;
}

// ---- the suite's dialogs: the centre, Player+, the EPG dialog and the settings guide box ----

// A guide for the demo list's first channel with a programme on now (the window's clock).
fs::path demo_guide() {
    // Written once per process. Channel id "alfa.id" is shown as "Alfa", with one programme on air
    // from an hour before the first call for twelve hours, then "Depois" for one more hour.
    static const fs::path file = [] {
        const fs::path path = fs::temp_directory_path() / "wired_guide.xml";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto at = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + " +0000"; };
        std::ofstream(path) << "<tv><channel id=\"alfa.id\"><display-name>Alfa</display-name></channel>"
                            << "<programme channel=\"alfa.id\" start=\"" << at(now.addSecs(-3600)) << "\" stop=\""
                            << at(now.addSecs(3600 * 12)) << "\"><title>Jornal Wired</title></programme>"
                            << "<programme channel=\"alfa.id\" start=\"" << at(now.addSecs(3600 * 12)) << "\" stop=\""
                            << at(now.addSecs(3600 * 13)) << "\"><title>Depois</title></programme></tv>";
        return path;
    }();
    return file;
}

// complete_suite/epg_config.json as stored, or an empty object.
json guide_config() { return storage::load_json(storage::app_path("complete_suite/epg_config.json"), json::object()); }

// Centre button `index` (labelled `label`): opens the dialog titled `opens`, or is disabled.
Row center_row(const char* name, int index, const char* label, const char* opens) {
    // An enabled button must note its label and "on" and open exactly one other dialog, titled
    // `opens`. A disabled one must note its label, "off" and "nothing opened", and open nothing.
    return {name, Kind::Button, "btn_more_top", Expect::Works,
            dialog_inside({}, "zelvo::suite::CenterDialog",
                          [index, opens](Fixture&, QDialog* d) {
                              auto* b = av_find<QPushButton>(d, QStringLiteral("center_button_%1").arg(index).toLatin1().constData());
                              if (!b) return;
                              av_probe().seen << b->text() << (b->isEnabled() ? "on" : "off");
                              QTest::mouseClick(b, Qt::LeftButton);
                              // The opened dialog is handed back to the watch and only noted by
                              // title. The wait ends at the first title, up to 8 s.
                              if (opens)
                                  (void)QTest::qWaitFor([] { return !av_probe().others.isEmpty(); }, 8000);
                              else  // anything opened would be the modal window now
                                  av_probe().seen << (QApplication::activeModalWidget() == d ? "nothing opened" : "opened");
                          }),
            av_then([label, opens](Fixture&) -> testing::AssertionResult {
                const QStringList want = opens ? QStringList{QString::fromUtf8(label), "on"}
                                               : QStringList{QString::fromUtf8(label), "off", "nothing opened"};
                if (av_probe().seen != want) return testing::AssertionFailure() << "seen " << av_probe().seen.join(',').toStdString();
                const QStringList others = opens ? QStringList{QString::fromUtf8(opens)} : QStringList{};
                if (av_probe().others != others)
                    return testing::AssertionFailure() << "opened " << av_probe().others.join(',').toStdString();
                return testing::AssertionSuccess();
            }),
            false};
}

// A dialog of the account, sync or update features, reached through the centre's `entry` (or
// opened by the row's own control when entry is null): `fill` sets its fields, `button` is
// clicked, and once the work on the pool is done `shown` reads what the dialog says.
Step provider_inside(const char* entry, const char* class_name, std::function<void(QDialog*)> fill, const char* button,
                     std::function<QString(QDialog*)> shown) {
    // Captures everything by value; the handler outlives this setup and runs during the
    // activation.
    return [=](Fixture& f) {
        av_probe() = {};
        auto centre = std::make_shared<QPointer<QDialog>>();
        f.modals.on_dialog = [=](QDialog* d) {
            const QLatin1String cls(d->metaObject()->className());
            // The centre is driven once: its `entry` button is clicked 50 ms after the report.
            // Later reports of the centre return true untouched.
            if (entry && cls == QLatin1String("zelvo::suite::CenterDialog")) {
                if (*centre) return true;
                *centre = d;
                QPointer<QDialog> g(d);
                QTimer::singleShot(50, d, [g, entry] {
                    if (g) click_text(g, entry);
                });
                return true;
            }
            // With entry null, the row's own control opens the dialog directly. Dialogs of other
            // classes are noted by title.
            if (cls != QLatin1String(class_name)) {
                av_probe().others << d->windowTitle();
                return false;
            }
            if (d->property("wired_driven").toBool()) return true;
            d->setProperty("wired_driven", true);
            QPointer<QDialog> g(d);
            QObject::connect(d, &QDialog::finished, d, [] { av_probe().closed = true; });
            QTimer::singleShot(20000, d, [g] {
                if (g) g->reject();
            });
            QTimer::singleShot(50, d, [=] {
                if (!g) return;
                if (fill) fill(g);
                auto* b = button_named(g, QString::fromUtf8(button));
                if (!b) {
                    av_probe().seen << "no button";
                    g->reject();
                    return;
                }
                // The button's enabled state is noted before the click, as "on" or "off".
                av_probe().seen << (b->isEnabled() ? "on" : "off");
                QTest::mouseClick(b, Qt::LeftButton);
                // Only a BusyDialog can report its work done. For any other class the wait lasts
                // until the dialog closes or 15 s pass.
                auto* busy = qobject_cast<provider_ui::BusyDialog*>(g.data());
                (void)QTest::qWaitFor([&] { return !g || (busy && !busy->busy()); }, 15000);
                if (!g) return;
                // After noting what the dialog shows, it is rejected, and so is the centre when
                // one was used.
                av_probe().seen << shown(g);
                g->reject();
                if (*centre) (*centre)->reject();
            });
            return true;
        };
    };
}

Check provider_shows(const char* state, const char* text) {
    return av_then([state, text](Fixture&) -> testing::AssertionResult {
        // Exactly two notes must be seen: the button state, then the text shown.
        const QStringList want{QString::fromUtf8(state), QString::fromUtf8(text)};
        if (av_probe().seen != want) return testing::AssertionFailure() << "seen " << av_probe().seen.join('|').toStdString();
        return testing::AssertionSuccess();
    });
}

QString status_text(QDialog* d) {
    // The dialog's first plain-text box, or "no status" when it has none.
    auto* status = d->findChild<QPlainTextEdit*>();
    return status ? status->toPlainText() : QStringLiteral("no status");
}

QString sync_line(QDialog* d) {
    // The sync dialog's line text, or "no line" for any other class.
    auto* dialog = qobject_cast<provider_ui::SyncDialog*>(d);
    return dialog ? dialog->line->text() : QStringLiteral("no line");
}

// Player+ opened with P over `before`, `inside` acting on it.
Step plus_inside(Step before, std::function<void(Fixture&, QDialog*)> inside) {
    return dialog_inside(before, "zelvo::suite::PlayerPlusDialog", inside);
}

Step plus_click(Step before, const char* button) {
    // Clicks one named button inside Player+.
    return plus_inside(before, [button](Fixture&, QDialog* d) { av_click(d, button); });
}

void at_ms(Fixture& f, qint64 ms) {
    // Seeks to ms on a seekable clip and waits until the time is at most 1 s short of it. at_ms(f,
    // 25000) waits for 24000 ms or more.
    seekable(f);
    f.player()->set_time_ms(ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->time_ms() >= ms - 1000; }, 10000));
}

Check time_is(std::function<bool(qint64, media::PlayerState)> ok, const char* what) {
    // Judges the player's time and state once the window has closed.
    return av_then([ok, what](Fixture& f) -> testing::AssertionResult {
        if (ok(f.player()->time_ms(), f.player()->state())) return testing::AssertionSuccess();
        return testing::AssertionFailure() << what << ": at " << f.player()->time_ms() << " ms";
    });
}

// A clip with two sound tracks and a subtitle, playing.
void two_tracks(Fixture& f) {
    // Built once per process by ffmpeg: a 30 s Matroska clip with a test picture, two sine tracks
    // (440 and 880 Hz) and the SRT subtitle. An empty path marks a failed build.
    static const fs::path clip = [] {
        const fs::path dir = fs::temp_directory_path() / "wired_tracks";
        fs::create_directories(dir);
        std::ofstream(dir / "legenda.srt") << "1\n00:00:00,000 --> 00:00:30,000\nOlá\n";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine=frequency=440 "
                                "-f lavfi -i sine=frequency=880 -i '" + (dir / "legenda.srt").string() +
                                "' -t 30 -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -c:a mp2 -c:s srt '" + (dir / "faixas.mkv").string() + "'";
        return std::system(cmd.c_str()) == 0 ? dir / "faixas.mkv" : fs::path();
    }();
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    // Played as a list channel from the local file, then waited for up to 15 s until Playing.
    ASSERT_TRUE(f.w.host().playback.play(std::make_shared<const Channel>(Channel::make("Faixas", "", "", clip.string())),
                                         host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing; }, 15000));
}

// Picks the last entry of a Player+ track list with the keyboard once "↻ Atualizar faixas" shows
// `at_least` entries; the id chosen is noted.
void pick_last_track(QDialog* d, const char* combo_name, int at_least) {
    auto* combo = av_find<QComboBox>(d, combo_name);
    if (!combo) return;
    (void)QTest::qWaitFor([&] {
        av_click(d, "plus_refresh_tracks");
        return combo->count() >= at_least;
    }, 10000);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_End);
    av_probe().seen << QString::number(combo->count()) << combo->currentData().toString();
}

// The EPG dialog opened with G over `before`.
Step epg_inside(Step before, std::function<void(Fixture&, QDialog*)> inside) {
    return dialog_inside(before, "zelvo::suite::EPGDialog", inside);
}

// The settings dialog's guide box, the guide file typed in.
Step guide_box(std::function<void(Fixture&, QDialog*)> inside, bool type_source = true) {
    // The path of demo_guide is typed into epg_input unless type_source is false.
    return dialog_inside({}, "zelvo::PlaylistSettingsDialog", [inside, type_source](Fixture& f, QDialog* d) {
        auto* input = av_find<QLineEdit>(d, "epg_input");
        if (!input) return;
        if (type_source) QTest::keyClicks(input, QString::fromStdString(demo_guide().string()));
        inside(f, d);
    });
}


// ---- picture-in-picture and multiview (their windows are driven as the user would) ----

pip_ui::PiPWindow* pip_window(Fixture& f) { return f.w.findChild<pip_ui::PiPWindow*>(QStringLiteral("pipWindow")); }

// The selector, when it opens: "Todos os canais", then a double click on the first channel.
void choose_first_in_selector(Fixture& f) {
    // Returns false for every class but the PiP channel selector, which it drives.
    f.modals.on_dialog = [](QDialog* d) {
        if (QLatin1String(d->metaObject()->className()) != QLatin1String("zelvo::pip_ui::PiPChannelSelectorDialog"))
            return false;
        QPointer<QDialog> guard(d);
        QTimer::singleShot(10000, d, [guard] {
            if (guard) guard->reject();
        });
        QTimer::singleShot(50, d, [guard] {
            if (!guard) return;
            auto* groups = guard->findChild<QListWidget*>(QStringLiteral("groupsList"));
            // Clicks the first group, then clicks and double-clicks the first channel row.
            QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(0)).center());
            auto* rows = guard->findChild<QListView*>(QStringLiteral("pipChannelList"));
            const QPoint at = rows->visualRect(rows->model()->index(0, 0)).center();
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
        });
        return true;
    };
}

Check pip_title_starts(const char* text) {
    return [text](Fixture& f) {
        // Waits up to 8 s for a visible PiP window whose title starts with the text.
        return wait_for([&] {
            auto* w = pip_window(f);
            return w && w->isVisible() && w->title()->text().startsWith(QString::fromUtf8(text));
        }, text, 8000);
    };
}

// A PiP open on the first channel the selector offers.
void pip_open(Fixture& f) {
    // Cleared once the PiP is open, so later dialogs go back to the watch.
    choose_first_in_selector(f);
    QTest::mouseClick(f.find<QPushButton>("btn_pip"), Qt::LeftButton);
    ASSERT_TRUE(pip_title_starts("PiP • ")(f));
    f.modals.on_dialog = {};
}

void pip_over_playing_main(Fixture& f) {
    playing(f);
    pip_open(f);
}

void pip_taken_over(Fixture& f) {
    pip_over_playing_main(f);
    // Pausing the main screen with a PiP open must make the PiP take the sound, and its title
    // gains the speaker mark.
    QTest::mouseClick(f.find<QPushButton>("btn_pause"), Qt::LeftButton);
    ASSERT_TRUE(pip_title_starts("PiP 🔊 • ")(f));
}

QPoint pip_corner_now(Fixture& f, pip::Corner corner) {
    // The expected corner is computed when checked, from the main window's frame and the PiP's
    // current size.
    auto* w = pip_window(f);
    return pip::corner_position(f.w.frameGeometry(), w->frameGeometry().size(), corner);
}

struct MultiviewProbe {
    // What the multiview window showed after `inside` acted: cell 1's title, cell 4's badge, and
    // whether it finished.
    QString title;
    QString badge4;
    bool closed = false;
};

MultiviewProbe& mv_probe() {
    static MultiviewProbe p;
    return p;
}

// When Ctrl+M opens the window, `inside` acts on it; a picker it opens gets a click and a double
// click on its first row. The window is closed with its own button afterwards if still open.
Step multiview_inside(std::function<void(multiview::MultiviewDialog*)> inside) {
    return [inside](Fixture& f) {
        mv_probe() = {};
        f.modals.on_dialog = [inside](QDialog* d) {
            // Every reported dialog gets a 10 s reject timer, including those this handler then
            // returns false for.
            QPointer<QDialog> guard(d);
            QTimer::singleShot(10000, d, [guard] {
                if (guard) guard->reject();
            });
            if (auto* picker = qobject_cast<multiview::ChannelPickerDialog*>(d)) {
                // A picker gets a click and a double click on its first row 50 ms after the
                // report.
                QTimer::singleShot(50, d, [picker] {
                    const QPoint at = picker->list()->visualItemRect(picker->list()->item(0)).center();
                    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(picker->list()->viewport(), Qt::LeftButton, {}, at);
                });
                return true;
            }
            auto* mv = qobject_cast<multiview::MultiviewDialog*>(d);
            if (!mv) return false;
            QObject::connect(mv, &QDialog::finished, mv, [] { mv_probe().closed = true; });
            QTimer::singleShot(50, d, [mv, inside] {
                inside(mv);
                // Read after `inside` acted. The rows expect cell 0 to read "1: <name>" or "Quadro
                // 1: vazio", and cell 3's badge to show the sound mark.
                mv_probe().title = mv->cell(0)->title()->text();
                mv_probe().badge4 = mv->cell(3)->badge()->text();
                if (mv->isVisible())
                    QTest::mouseClick(mv->findChild<QPushButton*>(QStringLiteral("mvCloseButton")), Qt::LeftButton);
            });
            return true;
        };
    };
}

// Opens the picker through cell 1's pick button; the picker handler above chooses the first
// channel.
void mv_pick_first(multiview::MultiviewDialog* d) { QTest::mouseClick(d->cell(0)->pick_button(), Qt::LeftButton); }

Check mv_seen(std::function<bool(const MultiviewProbe&)> what, const char* text) {
    return [what, text](Fixture&) {
        // Waits up to 10 s for the window to have finished and for the predicate to hold.
        return wait_for([&] { return mv_probe().closed && what(mv_probe()); }, text, 10000);
    };
}



// ---- the R32 layer ----

testing::AssertionResult now_playing(Fixture& f, const char* name) {
    // Compares the current channel's name with name, waiting up to 15 s.
    return wait_for([&] {
        auto c = f.w.host().playback.current_channel();
        return c && c->name() == name;
    }, name);
}

Check plays(const char* name) {
    return [name](Fixture& f) { return now_playing(f, name); };
}

void played_alfa_then_beta(Fixture& f) {
    // Plays list A's first two entries in turn, so Beta is current and Alfa came before it.
    const auto list = f.w.host().channels.channels();
    ASSERT_TRUE(list && list->size() >= 2);
    ASSERT_TRUE(f.w.host().playback.play(std::make_shared<const Channel>((*list)[0]), host::PlayOrigin::List));
    ASSERT_TRUE(f.w.host().playback.play(std::make_shared<const Channel>((*list)[1]), host::PlayOrigin::List));
}

// r32_settings.json as stored, or an empty object.
json r32_stored() { return storage::load_json(storage::app_path("r32_settings.json"), json::object()); }

Check r32_key_is(const char* key, bool value) {
    return [key, value](Fixture&) {
        // A missing key reads as the opposite of value, so a key that was never written fails.
        return wait_for([&] { return r32_stored().value(key, !value) == value; }, key, 5000);
    };
}

// ---- the on-screen cards ----

// The option's entry was toggled: its new state is what the file holds now.
Check r33_option_saved(const char* key) {
    return [key](Fixture& f) {
        // The entry's object name is "action_r33_opt_" followed by the key. After the toggle, the
        // file must hold the entry's current check state.
        auto* entry = f.w.findChild<QAction*>(QStringLiteral("action_r33_opt_") + QLatin1String(key));
        if (!entry) return testing::AssertionFailure() << "no entry for " << key;
        return wait_for([&] { return r33_saved().value(key, !entry->isChecked()) == entry->isChecked(); }, key, 5000);
    };
}

Check card_shown(const char* name) {
    return [name](Fixture& f) {
        // Found by object name, the card must be visible within 5 s.
        return wait_for([&] { auto* c = f.find<QWidget>(name); return c && c->isVisible(); }, name, 5000);
    };
}

// The next-episode card counting down over the video (as when an episode of a season ended).
void episode_card_shown(Fixture& f) {
    auto* card = f.w.findChild<r33::NextEpisodeCard*>();
    ASSERT_TRUE(card);
    // Started directly with an episode label, then waited until exposed.
    card->start(QStringLiteral("S01E02"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
}

testing::AssertionResult episode_card_gone(Fixture& f) {
    auto* card = f.w.findChild<r33::NextEpisodeCard*>();
    // Passes when the card exists and is hidden within 5 s.
    return wait_for([&] { return card && !card->isVisible(); }, "card closed before its countdown", 5000);
}

struct CenterProbe {
    // seen only means the handler ran. enabled means the control existed and was enabled, and
    // closed means the centre finished.
    bool seen = false, enabled = false, closed = false;
};

CenterProbe& center_probe() {
    static CenterProbe p;
    return p;
}

// The R32 centre, opened by the row's menu entry: `control` is clicked as a user would, then
// "Fechar" unless the click closed it.
Step center_inside(const char* control) {
    return [control](Fixture& f) {
        center_probe() = {};
        f.modals.on_dialog = [control](QDialog* d) {
            // The centre is recognised by its object name, r32_center.
            if (d->objectName() != QLatin1String("r32_center")) return false;
            QPointer<QDialog> guard(d);
            QTimer::singleShot(10000, d, [guard] {
                if (guard) guard->reject();
            });
            QTimer::singleShot(50, d, [guard, control] {
                if (!guard) return;
                QObject::connect(guard.data(), &QDialog::finished, guard.data(), [] { center_probe().closed = true; });
                // The control is looked up by object name under the centre.
                auto* button = guard->findChild<QAbstractButton*>(QLatin1String(control));
                center_probe().seen = true;
                center_probe().enabled = button && button->isEnabled();
                // A check box takes clicks on its box and text only, not on the rest of its row.
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton, {},
                                      qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center());
                // Closed with its own close button when the click left it open.
                if (guard && guard->isVisible())
                    QTest::mouseClick(guard->findChild<QPushButton*>(QStringLiteral("r32_center_close")), Qt::LeftButton);
            });
            return true;
        };
    };
}

testing::AssertionResult center_closed(Fixture&) {
    // Waits up to 10 s for the centre's finished signal.
    return wait_for([] { return center_probe().closed; }, "the centre, opened and closed", 10000);
}

Check center_and(Check then) {
    return [then](Fixture& f) {
        // The centre must have closed before the row's own check runs.
        if (auto r = center_closed(f); !r) return r;
        return then(f);
    };
}

// The duration question answered with 0 (until stopped).
void recording_question(Fixture& f) {
    // Plays first, then answers the next integer prompt with 0 and accepts it.
    playing(f);
    f.modals.on_dialog = [](QDialog* d) {
        auto* input = qobject_cast<QInputDialog*>(d);
        if (!input) return false;
        input->setIntValue(0);
        input->accept();
        return true;
    };
}

// The recording runs (the REC look, the message), then the same control stops it with the
// completion (or "sem dados") box.
testing::AssertionResult records(Fixture& f) {
    auto* rec = f.find<QPushButton>("btn_rec");
    // The button reads "■ REC" while recording and "● REC" once stopped, and the same button stops
    // it.
    if (auto r = wait_for([&] { return rec->text() == QStringLiteral("■ REC"); }, "the REC look", 5000); !r) return r;
    QTest::mouseClick(rec, Qt::LeftButton);
    if (auto r = wait_for([&] { return rec->text() == QStringLiteral("● REC"); }, "stopped", 5000); !r) return r;
    // The last message box's title must start with "Grava", within 5 s.
    return wait_for([&] { return !f.modals.boxes.empty() && f.modals.boxes.back().title.startsWith(QStringLiteral("Grava")); },
                    "the recording's end box", 5000);
}

// When the row's button opens the dialog of that class, the button with that text is clicked in it
// once; what it opens is answered by the watch, then the dialog itself is closed.
Step click_inside(const char* class_name, const char* text) {
    return [class_name, text](Fixture& f) {
        // Shared flag: only the first matching dialog is driven, and later ones go back to the
        // watch.
        auto clicked = std::make_shared<bool>(false);
        f.modals.on_dialog = [class_name, text, clicked](QDialog* d) {
            if (QLatin1String(d->metaObject()->className()) != QLatin1String(class_name) || *clicked) return false;
            *clicked = true;
            QPointer<QDialog> guard(d);
            QTimer::singleShot(50, d, [guard, text] {
                if (!guard) return;
                for (auto* b : guard->findChildren<QPushButton*>())
                    if (b->text() == QString::fromUtf8(text)) {
                        QTest::mouseClick(b, Qt::LeftButton);
                        return;
                    }
                // With no such button the test is marked failed and the dialog rejected, so the
                // row cannot hang on it.
                ADD_FAILURE() << "no button " << text;
                guard->reject();
            });
            return true;
        };
    };
}

// ---- the phone remote (a modal window: driven from inside its own loop) ----

struct RemoteProbe {
    // What the remote's window showed when it opened and after the row's clicks, whether the port
    // refused while the window was still open, and whether it finished.
    QString address;  // when it opened
    bool qr = false;
    QString button;
    QString image_after, address_after, button_after;  // after the row's clicks
    bool refused_after = false;
    bool closed = false;
};

RemoteProbe& remote_probe() {
    static RemoteProbe p;
    return p;
}

// The status of one GET to the remote's port on loopback; 0 when nothing answers.
int remote_status(const QString& address) {
    const QUrl url(address);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(url.port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request = "GET /api/state?" + url.query().toStdString() + " HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[512];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A reply of 12 bytes or fewer counts as no answer.
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

// Records what the remote's window shows, lets `act` click, records again and closes it.
Step remote_inside(std::function<void(QDialog*)> act) {
    return [act](Fixture& f) {
        remote_probe() = {};
        inside("zelvo::remote::RemoteDialog", [act](QDialog* d) {
            auto& p = remote_probe();
            QObject::connect(d, &QDialog::finished, [] { remote_probe().closed = true; });
            auto* image = d->findChild<QLabel*>(QStringLiteral("remote_qr"));
            auto* address = d->findChild<QLabel*>(QStringLiteral("remote_address"));
            auto* toggle = d->findChild<QPushButton*>(QStringLiteral("remote_toggle"));
            // Read before act, so these describe the window as it opened.
            p.address = address->text();
            p.qr = !image->pixmap().isNull();
            p.button = toggle->text();
            if (act) act(d);
            p.image_after = image->text();
            p.address_after = address->text();
            p.button_after = toggle->text();
            // Probed before the close click, so it reflects the server while the window is open.
            p.refused_after = remote_status(p.address) == 0;
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("remote_close")), Qt::LeftButton);
        })(f);
    };
}

void remote_toggle(QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("remote_toggle")), Qt::LeftButton); }

Check remote_seen(std::function<bool(const RemoteProbe&)> what, const char* text) {
    return [what, text](Fixture& f) {
        if (auto r = wait_for([&] { return f.saw("zelvo::remote::RemoteDialog") && remote_probe().closed; },
                              "the remote's window, opened and closed");
            !r)
            return r;
        return wait_for([&] { return what(remote_probe()); }, text, 3000);
    };
}

// ---- casting: the Avahi mock on a private system bus and a fake Chromecast on loopback ----

struct CastRig {
    // Shared by the cast setups and checks: the fake cast device, the H.264/AAC clip built once,
    // and whether the cast window finished.
    std::unique_ptr<test::FakeChromecast> device;
    fs::path clip;
    bool closed = false;
};

CastRig& cast_rig() {
    static CastRig rig;
    return rig;
}

// The mock announces "Sala TV" at a new fake device; with play, an H.264/AAC channel plays first.
void cast_ready(Fixture& f, bool play) {
    auto& rig = cast_rig();
    auto& bus = test::AvahiBus::for_process();
    // The mock runs on the process's private system bus, created in SetUpTestSuite before anything
    // connects.
    ASSERT_TRUE(bus.start_mock());
    // A new fake device for each row; assigning it destroys the previous one.
    rig.device = std::make_unique<test::FakeChromecast>();
    rig.closed = false;
    // The device is announced as "Sala TV" at the fake's own port.
    ASSERT_TRUE(bus.announce(QStringLiteral("fake-cast"), "Sala TV", rig.device->port()));
    if (!play) return;
    // Built only once: 40 s of test picture and a 440 Hz tone as MPEG-TS, with up to 60 s allowed
    // for ffmpeg.
    if (rig.clip.empty()) {
        rig.clip = fs::temp_directory_path() / "zelvo-wired-cast.ts";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=320x240:rate=25:duration=40", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=40", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                                "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-f", "mpegts",
                                QString::fromStdString(rig.clip.string())});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }
    auto channel = std::make_shared<const Channel>(Channel::make("Cast", "Demo", "", rig.clip.string()));
    ASSERT_TRUE(f.w.host().playback.play(channel, host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing; }, 15000));
}

// Inside the cast window once "Sala TV" is listed: act, then "Fechar".
Step cast_inside(bool play, std::function<void(QDialog*)> act) {
    return [play, act](Fixture& f) {
        cast_ready(f, play);
        if (testing::Test::HasFatalFailure()) return;
        inside("zelvo::cast::CastDialog", [act](QDialog* d) {
            QObject::connect(d, &QDialog::finished, [] { cast_rig().closed = true; });
            auto* list = d->findChild<QListWidget*>(QStringLiteral("cast_devices"));
            // act runs only when exactly one device is listed within 15 s. The window is closed
            // with its close button either way.
            if (QTest::qWaitFor([&] { return list->count() == 1; }, 15000) && act) act(d);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cast_close")), Qt::LeftButton);
        })(f);
    };
}

// Waits up to 30 s for the fake device to receive a LOAD message.
bool device_loaded() { return QTest::qWaitFor([] { return cast_rig().device->first("LOAD").has_value(); }, 30000); }

void cast_by_button(QDialog* d) {
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cast_button")), Qt::LeftButton);
    // The wait's result is not checked here; device_got_load reads the device again.
    device_loaded();
}

void cast_by_double_click(QDialog* d) {
    auto* list = d->findChild<QListWidget*>(QStringLiteral("cast_devices"));
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    device_loaded();
}

void cast_then_stop(QDialog* d) {
    cast_by_button(d);
    auto* status = d->findChild<QLabel*>(QStringLiteral("cast_status"));
    // Stop is clicked only once the status says casting started, within 30 s.
    if (!QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("Transmitindo para:")); }, 30000)) return;
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cast_stop")), Qt::LeftButton);
}

testing::AssertionResult discovery_started(Fixture& f) {
    if (auto r = wait_for([&] { return f.saw("zelvo::cast::CastDialog"); }, "the cast window"); !r) return r;
    if (auto r = wait_for([] { return cast_rig().closed; }, "Fechar closed the window"); !r) return r;
    // The mock's log must show a browser for the cast service type.
    const auto log = test::AvahiBus::for_process().log();
    return log.find("\"_googlecast._tcp\"") != std::string::npos
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << "no _googlecast._tcp browser in the mock's log:\n" << log;
}

testing::AssertionResult device_got_load(Fixture&) {
    const auto load = cast_rig().device->first("LOAD");
    if (!load) return testing::AssertionFailure() << "no LOAD at the device";
    // The LOAD payload must contain an http URL on 127.0.0.1.
    return load->payload.find("http://127.0.0.1:") != std::string::npos
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << "LOAD without a loopback contentId: " << load->payload;
}

testing::AssertionResult back_on_the_pc(Fixture& f) {
    if (auto r = device_got_load(f); !r) return r;
    // After stopping, the device's connection must have been closed by its peer, and playback must
    // be back at Playing on this machine.
    if (auto r = wait_for([] { return cast_rig().device->closed_by_peer() >= 1; }, "the device's connection closed"); !r)
        return r;
    return wait_for([&] { return f.player()->state() == media::PlayerState::Playing; }, "playing on the PC");
}

// ---- the table ----

const std::vector<Row>& rows() {
    // Built on first call. INSTANTIATE_TEST_SUITE_P makes that call at registration to size its
    // Range, and rows are then addressed by index. row_name turns each row's name into a test
    // name, so names must stay unique and alphanumeric. The catalogue rows rely on SetUp's list:
    // the pager counts 63 entries, 60 cards fill the first page, so there are 2 pages and one
    // series card.
    static const std::vector<Row> table = {
        // Top bar.
        {"OpenFile", Kind::Button, "btn_open_file_top", Expect::Works, {}, dialog("QFileDialog")},
        {"Settings", Kind::Button, "btn_config_top", Expect::Works, {}, dialog("zelvo::PlaylistSettingsDialog")},
        {"Refresh", Kind::Button, "btn_refresh_top", Expect::Works, {},
         [](Fixture& f) {
             // The refresh runs in the background: it ends in a delivery or a failure either way.
             QSignalSpy delivered(&f.w, &MainWindow::playlist_delivered);
             QSignalSpy failed(&f.w, &MainWindow::playlist_failed);
             // Either signal counts; the wait is the default 15 s.
             return wait_for([&] { return delivered.count() + failed.count() > 0; }, "a refresh of the active list");
         }},
        {"Movies", Kind::Button, "btn_movies_top", Expect::Works, catalog_inside(close_catalog),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.cards == 60; }, "60 film cards"); }},
        {"MoviesOnlyLive", Kind::Button, "btn_movies_top", Expect::Works, only_live_list,
         box_says("Nenhum conteúdo de filmes foi identificado nesta lista.")},
        {"Series", Kind::Button, "btn_series_top", Expect::Works, catalog_inside(close_catalog),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.cards == 1; }, "one series card"); }},
        {"CatalogCategory", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) {
             // Category row 1 is the Demo group, whose two entries make the pager read "1 / 1 •
             // 2".
             auto* list = d->findChild<QListWidget*>(QStringLiteral("catalog_category_list"));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
             close_catalog(d);
         }),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.pager == QStringLiteral("1 / 1   •   2"); }, "the Demo films only"); },
         false},
        {"CatalogSearch", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) {
             // Ten titles contain "filme 5", Filme 50 to Filme 59, hence "1 / 1 • 10".
             QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("catalog_search")), QStringLiteral("filme 5"));
             close_catalog(d);
         }),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.pager == QStringLiteral("1 / 1   •   10"); }, "ten matches"); },
         false},
        {"CatalogPages", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) {
             // Next page reads "2 / 2 • 63", and going back leaves "1 / 2 • 63".
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_next_page")), Qt::LeftButton);
             probe().pages << d->findChild<QLabel*>(QStringLiteral("catalog_page_label"))->text();
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_prev_page")), Qt::LeftButton);
             close_catalog(d);
         }),
         [](Fixture& f) {
             return catalog_seen(f, [](const CatalogProbe& p) {
                 return p.pages == QStringList{QStringLiteral("2 / 2   •   63")} && p.pager == QStringLiteral("1 / 2   •   63");
             }, "next, then previous page");
         },
         false},
        {"CatalogFilmPoster", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChildren<QToolButton*>(QStringLiteral("catalog_card")).front(), Qt::LeftButton); }),
         film_plays, false},
        {"CatalogWatchFilm", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_watch")), Qt::LeftButton); }),
         film_plays, false},
        {"CatalogSeriesPoster", Kind::Button, "btn_series_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChildren<QToolButton*>(QStringLiteral("catalog_card")).front(), Qt::LeftButton); },
                        [](QDialog* e) { QTest::mouseClick(e->findChild<QPushButton*>(QStringLiteral("episode_close")), Qt::LeftButton); }),
         [](Fixture& f) {
             // Closing the episode window alone must leave the catalogue open; catalog_inside then
             // closes it.
             return catalog_seen(f, [](const CatalogProbe& p) { return p.episode_rows == 2 && p.catalog_open_after_episodes; },
                                 "the episode window, closed alone");
         },
         false},
        {"EpisodeWatch", Kind::Button, "btn_series_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_watch")), Qt::LeftButton); },
                        [](QDialog* e) { QTest::mouseClick(e->findChild<QPushButton*>(QStringLiteral("episode_watch")), Qt::LeftButton); }),
         episode_plays("Gama S01E01"), false},
        {"EpisodeDoubleClick", Kind::Button, "btn_series_top", Expect::Works,
         catalog_inside({}, [](QDialog* e) {
             // Episode row 1 is the second episode, Gama S01E02.
             auto* list = e->findChild<QListWidget*>(QStringLiteral("episode_list"));
             const QPoint at = list->visualItemRect(list->item(1)).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         }),
         episode_plays("Gama S01E02"), false},
        {"CatalogClose", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_close")), Qt::LeftButton); }),
         [](Fixture& f) {
             // Closing the catalogue with nothing chosen must leave nothing playing.
             return catalog_seen(f, [&f](const CatalogProbe& p) { return p.closed && !f.w.host().playback.current_channel(); },
                                 "closed, nothing plays");
         },
         false},
        {"Details", Kind::Button, "btn_details_top", Expect::Works, playing, dialog("zelvo::MediaDetailsDialog")},
        {"DetailsNothing", Kind::Button, "btn_details_top", Expect::Works, {},
         box_says("Selecione ou reproduza um conteúdo primeiro.")},
        {"Language", Kind::Combo, "language_combo", Expect::Works, {},
         [](Fixture& f) {
             // Down on language_combo selects the next language, after which the first menu must
             // read "File".
             return wait_for([&] { return f.w.menuBar()->actions().at(0)->text() == QStringLiteral("File"); },
                             "menus in English");
         }},
        {"ScreenMode", Kind::Combo, "screen_mode_combo", Expect::Works, {},
         [](Fixture& f) {
             auto* action = f.w.findChild<QAction*>(QStringLiteral("action_mode_16_9"));
             // Down on screen_mode_combo must check action_mode_16_9.
             return wait_for([&] { return action && action->isChecked(); }, "16:9 chosen");
         }},
        {"FullscreenTop", Kind::Button, "btn_fullscreen_top", Expect::Works, {}, is_fullscreen},
        {"Search", Kind::Text, "search_input", Expect::Works, channels_page,
         [](Fixture& f) {
             auto* list = f.find<QListView>("channel_list");
             // activate types "Beta" into the search field, and only one channel row may match.
             return wait_for([&] { return list->model()->rowCount() == 1; }, "one channel matches");
         }},
        // List column.
        {"FavoritesPage", Kind::Button, "favoriteNavButton", Expect::Works, {}, title_starts("FAVORITOS")},
        {"ChannelsPage", Kind::Button, "navButton", Expect::Works, favorites_page, title_starts("GRUPOS")},
        {"BackToGroups", Kind::Button, "backGroupsButton", Expect::Works, channels_page, title_starts("GRUPOS")},
        {"GroupRow", Kind::Item, "groupsList", Expect::Works, {}, title_starts("CANAIS"), false},
        {"ChannelRow", Kind::Item, "channel_list", Expect::Works, channels_page, is_playing, false},
        {"FavoriteRow", Kind::Item, "favorites_list", Expect::Works, favorites_page, is_playing, false},
        // Control strip.
        {"PlayWithoutSelection", Kind::Button, "btn_play", Expect::Works, {},
         status_is("Selecione um canal na lista para reproduzir.")},
        {"PlaySelection", Kind::Button, "btn_play", Expect::Works, channels_page, is_playing},
        {"Pause", Kind::Button, "btn_pause", Expect::Works, playing,
         [](Fixture& f) { return wait_for([&] { return f.player()->state() == media::PlayerState::Paused; }, "paused"); }},
        {"Stop", Kind::Button, "btn_stop", Expect::Works, playing,
         [](Fixture& f) {
             // Stopped means the player is inactive and the status is exactly "Parado".
             return wait_for([&] { return !f.player()->is_active() && f.status() == QStringLiteral("Parado"); }, "stopped");
         }},
        {"Favorite", Kind::Button, "btn_favorite", Expect::Works, channels_page,
         [](Fixture& f) {
             const auto url = std::string(f.w.host().channels.selected_channel()->url());
             // The selected channel's URL must end up in favourites.
             return wait_for([&] { return f.w.host().channels.favorites().contains(url); }, "selected channel in favourites");
         }},
        {"Pip", Kind::Button, "btn_pip", Expect::Works, channels_page, dialog("zelvo::pip_ui::PiPChannelSelectorDialog")},
        {"PipSelectorDoubleClick", Kind::Button, "btn_pip", Expect::Works, choose_first_in_selector,
         pip_title_starts("PiP • Alfa")},
        {"PipSwap", Kind::Button, "pipSwapButton", Expect::Works, pip_open,
         [](Fixture& f) {
             return wait_for([&] {
                 auto c = f.w.host().playback.current_channel();
                 // Swap puts the PiP's channel, Alfa, on the main screen and hides the PiP.
                 return c && c->name() == "Alfa" && !pip_window(f)->isVisible();
             }, "the PiP channel on the main screen, the PiP closed");
         }},
        {"PipCorner", Kind::Button, "pipCornerButton", Expect::Works, pip_open,
         [](Fixture& f) {
             // One click on the corner button moves the PiP to the top-left corner position.
             return wait_for([&] { return pip_window(f)->pos() == pip_corner_now(f, pip::Corner::TopLeft); }, "top left");
         }},
        {"PipClose", Kind::Button, "pipCloseButton", Expect::Works, pip_open,
         [](Fixture& f) {
             return wait_for([&] { return !pip_window(f)->isVisible() && f.status() == QStringLiteral("PiP fechado."); },
                             "PiP closed");
         }},
        {"PipTitleDrag", Kind::Drag, "pipTitle", Expect::Works, pip_open,
         [](Fixture& f) {
             // The title drag moves the PiP by (−40, +30) from the top-right corner position.
             return wait_for([&] { return pip_window(f)->pos() == pip_corner_now(f, pip::Corner::TopRight) + QPoint(-40, 30); },
                             "moved by the drag");
         }, false},
        {"PipGrip", Kind::Drag, "pipResizeGrip", Expect::Works, pip_open,
         [](Fixture& f) {
             // The grip drag changes the default size by (−40, +30).
             return wait_for([&] { return pip_window(f)->size() == pip::kDefaultSize + QSize(-40, 30); }, "resized by the grip");
         }, false},
        {"PausePipTakeover", Kind::Button, "btn_pause", Expect::Works, pip_over_playing_main, pip_title_starts("PiP 🔊 • Beta")},
        {"PlayEndsPipTakeover", Kind::Button, "btn_play", Expect::Works, pip_taken_over, pip_title_starts("PiP • Beta")},
        {"Record", Kind::Button, "btn_rec", Expect::Works, recording_question, records},
        {"GoLive", Kind::Button, "btn_golive", Expect::Absent, {}, nothing_opened},
        {"Audio", Kind::Button, "btn_audio", Expect::Works, {}, dialog("zelvo::AudioVideoEqualizerDialog")},
        {"Image", Kind::Button, "btn_image", Expect::Works, {}, dialog("zelvo::AudioVideoEqualizerDialog")},
        {"Brand", Kind::Button, "btn_brand", Expect::Works, {}, dialog("zelvo::AboutDialog")},
        {"FullscreenStrip", Kind::Button, "btn_fullscreen", Expect::Works, {}, is_fullscreen},
        {"Mute", Kind::Button, "btn_mute", Expect::Works, {},
         [](Fixture&) {
             return wait_for([&] {
                 // Mute must be stored as "muted": true in settings.json.
                 return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()).value("muted", false);
             }, "muted stored");
         }},
        {"Volume", Kind::Slider, "volume_slider", Expect::Works, {},
         [](Fixture& f) {
             // The volume starts at 80%, so any other label counts as a change.
             return wait_for([&] { return f.find<QLabel>("volume_label")->text() != QStringLiteral("80%"); }, "volume changed");
         }},
        {"SeekForward", Kind::Button, "btn_seek_forward", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 9000; }, "ten seconds on"); }},
        {"SeekBack", Kind::Button, "btn_seek_back", Expect::Works,
         [](Fixture& f) {
             seekable(f);
             // Seeks to 15 s first, so ten seconds back lands below 12 s.
             f.player()->set_time_ms(15000);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->time_ms() >= 14000; }, 10000));
         },
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() < 12000; }, "ten seconds back"); }},
        {"SeekSlider", Kind::Slider, "seek_slider", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 4000; }, "moved by the slider"); }},
        {"CloseButton", Kind::Button, "closeButton", Expect::Works, {}, is_closed},
        {"SavedListPicker", Kind::Combo, "saved_playlist_combo", Expect::Works, {},
         [](Fixture& f) {
             // Down on saved_playlist_combo loads list B, whose name then ends the label.
             return wait_for([&] { return f.find<QLabel>("active_playlist_label")->text().endsWith(QStringLiteral("Lista B")); },
                             "the other saved list loaded");
         }},
        // Menus.
        {"MenuOpenMedia", Kind::Menu, "menu_file/action_open_media", Expect::Works, {}, dialog("QFileDialog")},
        {"MenuClose", Kind::Menu, "menu_file/action_close_app", Expect::Works, {}, is_closed},
        {"MenuPlaylists", Kind::Menu, "menu_settings/action_manage_playlists", Expect::Works, {},
         dialog("zelvo::PlaylistSettingsDialog")},
        {"MenuAudioImage", Kind::Menu, "menu_settings/action_audio_controls", Expect::Works, {},
         dialog("zelvo::AudioVideoEqualizerDialog")},
        {"MenuChannelTester", Kind::Menu, "menu_settings/action_channel_tester", Expect::Works, {},
         dialog("zelvo::ChannelTesterDialog")},
        {"MenuFullscreen", Kind::Menu, "menu_view/action_fullscreen", Expect::Works, {}, is_fullscreen},
        {"MenuScreenFormat", Kind::Menu, "menu_view/menu_screen_format/action_mode_4_3", Expect::Works, {},
         [](Fixture& f) {
             auto* combo = f.find<QComboBox>("screen_mode_combo");
             // The 4:3 entry must set the combo's current data to "4_3".
             return wait_for([&] { return combo->currentData().toString() == QStringLiteral("4_3"); }, "4:3 chosen");
         }},
        {"MenuPip", Kind::Menu, "menu_view/action_pip", Expect::Works, {}, dialog("zelvo::pip_ui::PiPChannelSelectorDialog")},
        {"MenuPipTakeover", Kind::Menu, "menu_view/action_pip_takeover", Expect::Works, {},
         [](Fixture&) {
             return wait_for([&] {
                 // The entry turns PiP takeover off, and the stored value must be false.
                 return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object())
                            .value("pip_takeover_on_pause", true) == false;
             }, "takeover off, stored");
         }},
        {"MenuAbout", Kind::Menu, "menu_about/action_about", Expect::Works, {}, dialog("zelvo::AboutDialog")},
        {"MenuTechnical", Kind::Menu, "menu_about/action_technical_info", Expect::Works, {},
         dialog("zelvo::AboutDialog")},
        {"MenuOrganizer", Kind::Menu, "menu_r33/action_organizer", Expect::Works, {}, dialog("zelvo::OrganizerDialog")},
        {"MenuBackup", Kind::Menu, "menu_r33/action_backup", Expect::Works, {}, dialog("zelvo::BackupDialog")},
        {"MenuSonos", Kind::Menu, "menu_r33/action_sonos", Expect::Works, {}, dialog("zelvo::SonosDialog")},
        {"SonosDelayStep", Kind::Menu, "menu_r33/action_sonos", Expect::Works,
         inside("zelvo::SonosDialog",
                [](QDialog* d) {
                    // One +0,25 s step must store 3250 ms; Fechar then closes the window.
                    click_text(d, "+0,25 s");
                    click_text(d, "Fechar");
                }),
         [](Fixture&) {
             return wait_for([] {
                 return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object())
                            .value("sonos_sync_ms", 0) == 3250;
             }, "speaker delay saved");
         }},
        {"MenuBluetooth", Kind::Menu, "menu_r33/action_bluetooth", Expect::Works,
         bt_inside([](QDialog* d) { bt_seen() << bt_status(d); }), bt_saw(kNoBluez)},
        {"BluetoothRefresh", Kind::Menu, "menu_r33/action_bluetooth", Expect::Works,
         bt_inside([](QDialog* d) {
             // The status is cleared first, so a fresh text after the refresh can be told from the
             // old one.
             d->findChild<QLabel*>(QStringLiteral("bt_status"))->clear();
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("bt_refresh")), Qt::LeftButton);
             if (QTest::qWaitFor([&] { return !bt_status(d).isEmpty(); }, 10000)) bt_seen() << bt_status(d);
         }),
         bt_saw(kNoBluez)},
        {"BluetoothPair", Kind::Menu, "menu_r33/action_bluetooth", Expect::Works,
         // The search starts at once (without BlueZ it finds nothing).
         bt_inside([](QDialog* d) {
             // Cleared before the pair click, so the text noted is the one the search sets.
             d->findChild<QLabel*>(QStringLiteral("bt_status"))->clear();
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("bt_pair")), Qt::LeftButton);
             if (QTest::qWaitFor([&] { return !bt_status(d).isEmpty(); }, 10000)) bt_seen() << bt_status(d);
         }),
         bt_saw("Procurando caixas em modo de pareamento...")},
        {"BluetoothAutoSwitch", Kind::Menu, "menu_r33/action_bluetooth", Expect::Works,
         bt_inside([](QDialog* d) { QTest::mouseClick(d->findChild<QCheckBox*>(QStringLiteral("bt_auto")), Qt::LeftButton); }),
         [](Fixture&) { return wait_for([] { return bool(stored_is("bt_auto_switch", false)); }, "bt_auto_switch saved off"); }},
        {"BluetoothClose", Kind::Menu, "menu_r33/action_bluetooth", Expect::Works,
         bt_inside([](QDialog* d) {
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("bt_close")), Qt::LeftButton);
             // Noted only when the close button left the window hidden with Accepted.
             if (!d->isVisible() && d->result() == QDialog::Accepted) bt_seen() << QStringLiteral("fechada");
         }),
         bt_saw("fechada")},
        {"OrganizerHideGroup", Kind::Menu, "menu_r33/action_organizer", Expect::Works,
         inside("zelvo::OrganizerDialog",
                [](QDialog* d) {
                    auto* groups = d->findChild<QListWidget*>(QStringLiteral("organizer_groups"));
                    groups->setFocus();
                    groups->setCurrentRow(0);
                    // The first group's row is focused, so Space toggles its check box and hides
                    // the group.
                    QTest::keyClick(groups, Qt::Key_Space);  // the row's check box
                    click_text(d, "💾 Salvar");
                }),
         organizer_saved([](const QStringList& shown, const json& saved) {
             // Exactly one group must be stored hidden, and no row left on the groups page may
             // start with its name.
             const auto hidden = saved.value("group_hidden", json::array());
             return hidden.size() == 1 && !shown.isEmpty() &&
                    std::none_of(shown.begin(), shown.end(), [&](const QString& row) {
                        return row.startsWith(QString::fromStdString(hidden[0].get<std::string>()));
                    });
         }, "the unticked group gone from the groups page")},
        {"OrganizerRename", Kind::Menu, "menu_r33/action_organizer", Expect::Works,
         inside("zelvo::OrganizerDialog",
                [](QDialog* d) {
                    rename_first_group(d, "Meu Grupo");
                    click_text(d, "💾 Salvar");
                }),
         organizer_saved([](const QStringList& shown, const json&) {
             // Some row on the groups page must start with the new name.
             return std::any_of(shown.begin(), shown.end(), [](const QString& row) { return row.startsWith("Meu Grupo"); });
         }, "the new name on the groups page")},
        {"OrganizerAlphabetical", Kind::Menu, "menu_r33/action_organizer", Expect::Works,
         inside("zelvo::OrganizerDialog",
                [](QDialog* d) {
                    // Renamed to a name that sorts last, then sorted alphabetically. The page's
                    // last row must carry it, and an order of at least two groups must be stored.
                    rename_first_group(d, "Zzz Último");
                    click_text(d, "Ordem alfabética");
                    click_text(d, "💾 Salvar");
                }),
         organizer_saved([](const QStringList& shown, const json& saved) {
             return shown.size() >= 2 && shown.back().startsWith(QStringLiteral("Zzz Último")) &&
                    saved.value("group_order", json::array()).size() >= 2;
         }, "the renamed group sorted last")},
        {"OrganizerRestoreNames", Kind::Menu, "menu_r33/action_organizer", Expect::Works,
         inside("zelvo::OrganizerDialog",
                [](QDialog* d) {
                    rename_first_group(d, "Meu Grupo");
                    // Renamed, then original names restored. The stored aliases must be empty, and
                    // no row may show the new name.
                    click_text(d, "Restaurar nomes originais");
                    click_text(d, "💾 Salvar");
                }),
         organizer_saved([](const QStringList& shown, const json& saved) {
             return saved.contains("group_order") && saved.value("group_alias", json::object()).empty() &&
                    std::none_of(shown.begin(), shown.end(), [](const QString& row) { return row.startsWith("Meu Grupo"); });
         }, "the original names kept")},
        {"OrganizerCancel", Kind::Menu, "menu_r33/action_organizer", Expect::Works,
         inside("zelvo::OrganizerDialog",
                [](QDialog* d) {
                    rename_first_group(d, "Meu Grupo");
                    // Cancelar after a rename must write no file and leave every row as it was.
                    click_text(d, "Cancelar");
                }),
         [](Fixture& f) {
             if (auto r = wait_for([&] { return f.saw("zelvo::OrganizerDialog"); }, "the organizer"); !r) return r;
             if (fs::exists(storage::app_path("r33_settings.json")))
                 return testing::AssertionFailure() << "Cancelar wrote r33_settings.json";
             const auto shown = groups_page(f);
             return std::none_of(shown.begin(), shown.end(), [](const QString& row) { return row.startsWith("Meu Grupo"); })
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "the name given before Cancelar shows";
         }},
        {"MenuCast", Kind::Menu, "menu_r33/action_cast", Expect::Works, cast_inside(false, {}), discovery_started},
        {"CastTransmit", Kind::Menu, "menu_r33/action_cast", Expect::Works, cast_inside(true, cast_by_button),
         device_got_load},
        {"CastDoubleClick", Kind::Menu, "menu_r33/action_cast", Expect::Works, cast_inside(true, cast_by_double_click),
         device_got_load},
        {"CastStop", Kind::Menu, "menu_r33/action_cast", Expect::Works, cast_inside(true, cast_then_stop), back_on_the_pc},
        {"BackupWithSecrets", Kind::Menu, "menu_r33/action_backup", Expect::Works, create_backup_with(true),
         backup_written(true)},
        {"BackupWithoutSecrets", Kind::Menu, "menu_r33/action_backup", Expect::Works, create_backup_with(false),
         backup_written(false)},
        {"BackupRestoreAnsweredNo", Kind::Menu, "menu_r33/action_backup", Expect::Works,
         [](Fixture& f) {
             // An archive of the data as it is now; then a favourite it does not hold.
             const auto archive = fs::temp_directory_path() / "zelvo-wired-restore.zip";
             // An archive of the current data without secrets, made before the extra favourite is
             // added.
             backup::create_backup(archive, false);
             f.w.host().channels.favorites().add("http://antes/1");
             f.modals.choose_file(QString::fromStdString(archive.string()));
             // Any box that offers No is answered No; the restore question must be the only box
             // recorded.
             f.modals.on_box = [](QMessageBox* box) {
                 if (!box->button(QMessageBox::No)) return false;
                 box->button(QMessageBox::No)->click();
                 return true;
             };
             inside("zelvo::BackupDialog", [](QDialog* d) {
                 // The file chooser returns the archive queued above.
                 click_text(d, "♻ Restaurar backup...");
                 d->reject();
             })(f);
         },
         [](Fixture& f) {
             if (auto r = wait_for([&] { return f.saw("zelvo::BackupDialog"); }, "the backup dialog"); !r) return r;
             if (f.modals.boxes.size() != 1 || f.modals.boxes[0].title != QStringLiteral("Restaurar"))
                 return testing::AssertionFailure() << "the question was not the only box";
             // Answering No keeps the window open and the favourite added after the archive.
             return f.w.isVisible() && f.w.host().channels.favorites().contains("http://antes/1")
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "answering no changed something";
         }},
        {"MenuRemote", Kind::Menu, "menu_r33/action_remote_control", Expect::Works, remote_inside({}),
         remote_seen([](const RemoteProbe& p) {
             // Closed with "Fechar", the server still answers.
             return p.qr && p.address.startsWith(QStringLiteral("http://")) &&
                    p.button == QStringLiteral("Desligar controle remoto") && remote_status(p.address) == 200;
         }, "QR shown, server on and still answering after Fechar")},
        {"RemoteTurnOff", Kind::Menu, "menu_r33/action_remote_control", Expect::Works, remote_inside(remote_toggle),
         remote_seen([](const RemoteProbe& p) {
             // After turning off: the stopped texts, an empty address and "Ligar". The port must
             // refuse both while the window is open and after it closed.
             return p.image_after == QStringLiteral("Controle remoto desligado.") && p.address_after.isEmpty() &&
                    p.button_after == QStringLiteral("Ligar") && p.refused_after && remote_status(p.address) == 0;
         }, "stopped texts, the port refuses")},
        {"RemoteTurnOn", Kind::Menu, "menu_r33/action_remote_control", Expect::Works,
         remote_inside([](QDialog* d) {
             // Off, then on again: same address, and the server answers 200 once more.
             remote_toggle(d);
             remote_toggle(d);
         }),
         remote_seen([](const RemoteProbe& p) {
             return p.button_after == QStringLiteral("Desligar controle remoto") && p.address_after == p.address &&
                    !p.refused_after && remote_status(p.address) == 200;
         }, "listening again, same code")},
        // Keys.
        {"KeyF11", Kind::Key, "F11", Expect::Works, {}, is_fullscreen},
        {"KeyEscape", Kind::Key, "Esc", Expect::Works, fullscreen,
         [](Fixture& f) { return wait_for([&] { return !f.w.isFullScreen(); }, "back to the window", 5000); }},
        {"KeyCtrlQ", Kind::Key, "Ctrl+Q", Expect::Works, {}, is_closed},
        {"KeyCtrlT", Kind::Key, "Ctrl+T", Expect::Works, {}, dialog("zelvo::ChannelTesterDialog")},
        {"KeyCtrlG", Kind::Key, "Ctrl+G", Expect::Works, {}, box_says("O guia (EPG) ainda não foi carregado.")},
        {"KeyCtrlGGrid", Kind::Key, "Ctrl+G", Expect::Works, guide_loaded, dialog("zelvo::guide_ui::GuideDialog")},
        {"KeyCtrlGGridPlays", Kind::Key, "Ctrl+G", Expect::Works, guide_then_enter, plays_alfa_from_the_grid},
        {"GuideGridMenu", Kind::Menu, "menu_view/guide_grid", Expect::Works, guide_loaded,
         dialog("zelvo::guide_ui::GuideDialog")},
        {"KeyCtrlM", Kind::Key, "Ctrl+M", Expect::Works, {}, dialog("zelvo::multiview::MultiviewDialog")},
        {"MultiviewPick", Kind::Key, "Ctrl+M", Expect::Works, multiview_inside(mv_pick_first),
         mv_seen([](const MultiviewProbe& p) { return p.title == QStringLiteral("1: Alfa"); }, "cell 1 plays Alfa")},
        {"MultiviewStopCell", Kind::Key, "Ctrl+M", Expect::Works,
         multiview_inside([](multiview::MultiviewDialog* d) {
             // Picks a channel into cell 1, then stops it, leaving the cell empty.
             mv_pick_first(d);
             QTest::mouseClick(d->cell(0)->stop_button(), Qt::LeftButton);
         }),
         mv_seen([](const MultiviewProbe& p) { return p.title == QStringLiteral("Quadro 1: vazio"); }, "cell 1 empty")},
        {"MultiviewCellClick", Kind::Key, "Ctrl+M", Expect::Works,
         multiview_inside([](multiview::MultiviewDialog* d) { QTest::mouseClick(d->cell(3)->video(), Qt::LeftButton); }),
         mv_seen([](const MultiviewProbe& p) { return p.badge4 == QStringLiteral("🔊 ÁUDIO"); }, "sound on cell 4")},
        {"MultiviewClose", Kind::Key, "Ctrl+M", Expect::Works, multiview_inside([](multiview::MultiviewDialog*) {}),
         mv_seen([](const MultiviewProbe&) { return true; }, "closed by its button")},
        // Feature suite: top-row buttons and keys.
        {"HomeTop", Kind::Button, "btn_home_top", Expect::Works, {}, dialog("zelvo::HomeDialog")},
        {"SearchTop", Kind::Button, "btn_search_top", Expect::Works, {}, dialog("zelvo::GlobalSearchDialog")},
        {"GuideTop", Kind::Button, "btn_guide_top", Expect::Works, {}, dialog("zelvo::suite::EPGDialog")},
        {"MoreTop", Kind::Button, "btn_more_top", Expect::Works, {}, dialog("zelvo::suite::CenterDialog")},
        {"KeyH", Kind::Key, "H", Expect::Works, {}, dialog("zelvo::HomeDialog")},
        {"KeyG", Kind::Key, "G", Expect::Works, {}, dialog("zelvo::suite::EPGDialog")},
        {"KeyGGrid", Kind::Key, "G", Expect::Works, guide_loaded, dialog("zelvo::guide_ui::GuideDialog")},
        {"KeyCtrlF", Kind::Key, "Ctrl+F", Expect::Works, {}, dialog("zelvo::GlobalSearchDialog")},
        {"KeyP", Kind::Key, "P", Expect::Works, {}, dialog("zelvo::suite::PlayerPlusDialog")},
        {"KeySpace", Kind::Key, "Space", Expect::Works, playing,
         [](Fixture& f) { return wait_for([&] { return f.player()->state() == media::PlayerState::Paused; }, "paused"); }},
        {"KeyRight", Kind::Key, "Right", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 9000; }, "ten seconds on"); }},
        {"KeyLeft", Kind::Key, "Left", Expect::Works,
         [](Fixture& f) {
             seekable(f);
             // Same start as SeekBack: 15 s into the clip.
             f.player()->set_time_ms(15000);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->time_ms() >= 14000; }, 10000));
         },
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() < 12000; }, "ten seconds back"); }},
        {"KeyUp", Kind::Key, "Up", Expect::Works, {},
         [](Fixture& f) { return wait_for([&] { return f.find<QLabel>("volume_label")->text() == "85%"; }, "volume 85%"); }},
        {"KeyDown", Kind::Key, "Down", Expect::Works, {},
         [](Fixture& f) { return wait_for([&] { return f.find<QLabel>("volume_label")->text() == "75%"; }, "volume 75%"); }},
        {"KeyBackspace", Kind::Key, "Backspace", Expect::Works, channels_page, title_starts("GRUPOS")},
        // Profiles and child mode: the centre's entries and the settings dialog's button.
        {"CenterHome", Kind::Button, "btn_more_top", Expect::Works, click_inside("zelvo::suite::CenterDialog", "🏠 Home / Continuar"),
         dialog("zelvo::HomeDialog"), false},
        {"CenterSearch", Kind::Button, "btn_more_top", Expect::Works, click_inside("zelvo::suite::CenterDialog", "⌕ Busca global"),
         dialog("zelvo::GlobalSearchDialog"), false},
        {"CenterFolders", Kind::Button, "btn_more_top", Expect::Works,
         click_inside("zelvo::suite::CenterDialog", "★ Pastas de favoritos"), dialog("zelvo::CollectionsDialog"), false},
        {"CenterParental", Kind::Button, "btn_more_top", Expect::Works,
         click_inside("zelvo::suite::CenterDialog", "🔒 Controle parental"), dialog("zelvo::ParentalDialog"), false},
        {"CenterProfiles", Kind::Button, "btn_more_top", Expect::Works, click_inside("zelvo::suite::CenterDialog", "👤 Perfis"),
         dialog("zelvo::ProfilesDialog"), false},
        {"CenterDetails", Kind::Button, "btn_more_top", Expect::Works,
         [](Fixture& f) {
             // Plays first, because the centre's details entry acts on the current channel.
             playing(f);
             click_inside("zelvo::suite::CenterDialog", "ⓘ Detalhes atual")(f);
         },
         dialog("zelvo::MediaDetailsDialog"), false},
        {"SettingsParental", Kind::Button, "btn_config_top", Expect::Works,
         click_inside("zelvo::PlaylistSettingsDialog", "🔒 Configurar Modo Criança"), dialog("zelvo::ParentalDialog"), false},
        {"KeyM", Kind::Key, "M", Expect::Works, {},
         [](Fixture&) {
             return wait_for([&] {
                 return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()).value("muted", false);
             }, "muted stored");
         }},
        // The adjustments window: each control inside it, on the window its opener shows.
        {"AvTabs", Kind::Button, "btn_image", Expect::Works,
         av_inside({}, -1,
                   [](Fixture&, QDialog* d) {
                       // Clicks each of the four tabs in turn and notes its index, with "v" added
                       // when its page is visible.
                       auto* tabs = av_find<QTabWidget>(d, "av_tabs");
                       for (int i : {0, 1, 2, 3}) {
                           av_tab(d, i);
                           av_probe().seen << QString::number(tabs->currentIndex()) + (tabs->widget(i)->isVisible() ? "v" : "");
                       }
                   }),
         av_then([](Fixture&) -> testing::AssertionResult {
             if (av_probe().opened_tab != 3) return testing::AssertionFailure() << "opened on tab " << av_probe().opened_tab;
             if (av_probe().seen != QStringList{"0v", "1v", "2v", "3v"})
                 return testing::AssertionFailure() << "each tab shown: " << av_probe().seen.join(',').toStdString();
             return testing::AssertionSuccess();
         }),
         false},
        {"AvSavePreset", Kind::Button, "btn_audio", Expect::Works,
         av_inside({}, -1,
                   [](Fixture&, QDialog* d) {
                       // A 60-character name is kept to 40; saving it again replaces it.
                       av_probe().prompt = QString(60, QLatin1Char('n'));
                       // The prompt gets a 60-character name. The first save stores it cut to 40
                       // and selects it, so the combo shows "★ " before it. The second save, after
                       // the preamp slider is set to −6, replaces that same entry.
                       av_click(d, "eq_save");
                       av_probe().seen << av_find<QComboBox>(d, "eq_presets")->currentText();
                       av_find<QSlider>(d, "eq_preamp")->setValue(-6);
                       av_click(d, "eq_save");
                       av_probe().seen << (av_find<QPushButton>(d, "eq_delete")->isEnabled() ? "delete on" : "delete off");
                   }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const std::string name(40, 'n');
             const json users = stored_settings().value("main_user_eq_presets", json());
             if (!users.is_object() || users.size() != 1 || !users.contains(name))
                 return testing::AssertionFailure() << "user presets " << users.dump();
             // Exactly one user preset with the 40-character name, and its preamp must read −3.0
             // after the second save.
             if (users[name].value("preamp", 0.0) != -3.0) return testing::AssertionFailure() << "not replaced: " << users.dump();
             if (auto r = stored_is("main_eq_preset", name); !r) return r;
             if (av_probe().seen != QStringList{QStringLiteral("★ ") + QString::fromStdString(name), "delete on"})
                 return testing::AssertionFailure() << "shown: " << av_probe().seen.join(',').toStdString();
             return testing::AssertionSuccess();
         }),
         false},
        {"AvDeletePreset", Kind::Button, "btn_audio", Expect::Works,
         av_inside(
             [](Fixture& f) {
                 // A stored user preset "Meu" is current when the window opens, and the
                 // confirmation box is answered Yes.
                 set_settings(f, json{{"main_user_eq_presets", {{"Meu", {{"preamp", 1}, {"bands", json::array({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})}}}}},
                                      {"main_eq_preset", "Meu"}});
                 f.modals.on_box = [](QMessageBox* box) {
                     box->button(QMessageBox::Yes)->click();
                     return true;
                 };
             },
             -1, [](Fixture&, QDialog* d) { av_click(d, "eq_delete"); }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (f.modals.boxes.empty() || f.modals.boxes.back().text != QStringLiteral("Excluir o preset \"Meu\"?"))
                 return testing::AssertionFailure() << "no confirmation asked";
             if (stored_settings().value("main_user_eq_presets", json::object()).contains("Meu"))
                 return testing::AssertionFailure() << "still stored";
             // After deleting, the current preset must read "Personalizado".
             return stored_is("main_eq_preset", "Personalizado");
         }),
         false},
        {"AvAbHeld", Kind::Button, "btn_audio", Expect::Works,
         av_inside(with_settings(json{{"main_eq_enabled", true},
                                      {"main_eq_auto_preamp", false},
                                      {"main_eq_bands", json::array({0, 0, 0, 0, 12, 0, 0, 0, 0, 0})}},
                                 true),
                   -1,
                   [](Fixture& f, QDialog* d) {
                       // Reads the player's current "equalizer-bands" filter value, or "?" when
                       // none is set.
                       auto bands = [&f] { return QString::fromStdString(media::vlc_fx::current_chain(f.player(), "equalizer-bands").value_or("?")); };
                       auto* ab = av_find<QPushButton>(d, "eq_ab");
                       av_probe().seen << bands();
                       // Holding A/B must flatten the bands and change the button's text.
                       // Releasing must bring back the first reading and the hold hint.
                       QTest::mousePress(ab, Qt::LeftButton);
                       av_probe().seen << bands() << ab->text();
                       QTest::mouseRelease(ab, Qt::LeftButton);
                       av_probe().seen << bands() << ab->text();
                   }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             // The notes are: bands before, bands held, text held, bands released, text released.
             if (s.size() != 5 || all_zero(s[0]) || s[0] == QLatin1String("?"))
                 return testing::AssertionFailure() << "the curve was not on the player";
             if (!all_zero(s[1]) || s[2] != QStringLiteral("A/B  Ouvindo SEM equalizador"))
                 return testing::AssertionFailure() << "held: not flat";
             if (s[3] != s[0] || s[4] != QStringLiteral("A/B  Segure para ouvir sem EQ"))
                 return testing::AssertionFailure() << "released: the curve did not return";
             return testing::AssertionSuccess();
         }),
         false},
        {"AvZero", Kind::Button, "btn_audio", Expect::Works,
         av_inside(with_settings(json{{"main_eq_enabled", true}, {"main_tone_bass", 3.5}, {"main_eq_preamp", 2},
                                      {"main_eq_bands", json::array({3, 0, 0, 0, 0, 0, 0, 0, 0, -3})}}),
                   -1, [](Fixture&, QDialog* d) { av_click(d, "eq_reset"); }),
         av_then([](Fixture&) -> testing::AssertionResult {
             // Reset turns the equalizer off and stores zero bass, zero preamp and flat bands.
             if (auto r = stored_is("main_eq_enabled", false); !r) return r;
             if (auto r = stored_is("main_tone_bass", 0); !r) return r;
             if (auto r = stored_is("main_eq_preamp", 0); !r) return r;
             return stored_is("main_eq_bands", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         }),
         false},
        {"AvProfile", Kind::Button, "btn_audio", Expect::Works,
         av_inside({}, 1,
                   [](Fixture&, QDialog* d) {
                       av_click(d, "profile_cinema");
                       // The chosen profile button must carry the "selected" property "true".
                       av_probe().seen << av_find<QPushButton>(d, "profile_cinema")->property("selected").toString();
                   }),
         av_then([](Fixture&) -> testing::AssertionResult {
             if (av_probe().seen != QStringList{"true"}) return testing::AssertionFailure() << "the button is not shown chosen";
             return stored_is("main_spatial_mode", "cinema");
         }),
         false},
        {"AvDevicesRefresh", Kind::Button, "btn_audio", Expect::Works,
         av_inside({}, 2,
                   [](Fixture& f, QDialog* d) {
                       // A device unplugged since the window opened is still listed until "↻".
                       auto* devices = av_find<QComboBox>(d, "out_devices");
                       // A fake entry is added by hand. Refresh must rebuild the list from the
                       // player's devices, headed by the default device entry.
                       devices->addItem(QStringLiteral("Fone removido"), QStringLiteral("gone"));
                       av_click(d, "out_devices_refresh");
                       QStringList shown;
                       for (int i = 0; i < devices->count(); ++i) shown << devices->itemText(i);
                       QStringList expected{QStringLiteral("Padrão do Windows")};
                       for (const auto& device : f.player()->audio_devices()) expected << QString::fromStdString(device.description);
                       av_probe().seen << (shown == expected ? "listed" : "shown " + shown.join(',') + " of " + expected.join(','));
                   }),
         av_then([](Fixture&) {
             return av_probe().seen == QStringList{"listed"} ? testing::AssertionSuccess() : testing::AssertionFailure();
         }),
         false},
        {"AvTracksRefresh", Kind::Button, "btn_audio", Expect::Works,
         av_inside(channels_page, 2,
                   [](Fixture& f, QDialog* d) {
                       // Opened before anything plays: the list says so until "↻" after a play.
                       auto* tracks = av_find<QComboBox>(d, "out_tracks");
                       av_probe().seen << tracks->currentText();
                       // Plays after the window opened. Refresh must then list as many tracks as
                       // the player reports, at least one.
                       f.w.host().playback.play(f.w.host().channels.selected_channel(), host::PlayOrigin::List);
                       (void)QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing && !f.player()->audio_tracks().empty(); }, 15000);
                       av_click(d, "out_tracks_refresh");
                       av_probe().seen << QString::number(tracks->count()) + "/" + QString::number(f.player()->audio_tracks().size());
                   }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             if (s.size() != 2 || s[0] != QStringLiteral("Nenhuma faixa (reproduza algo primeiro)"))
                 return testing::AssertionFailure() << "before the play: " << s.join(',').toStdString();
             // The note reads "listed/played", for example "2/2"; both counts must match and be at
             // least 1.
             const auto counts = s[1].split('/');
             if (counts[0] != counts[1] || counts[0].toInt() < 1) return testing::AssertionFailure() << "tracks listed/played " << s[1].toStdString();
             return testing::AssertionSuccess();
         }),
         false},
        av_sync_row("AvSyncMinus250", "sync_m250", 0, -250),
        av_sync_row("AvSyncMinus50", "sync_m50", 0, -50),
        av_sync_row("AvSyncZero", "sync_zero", 250, 0),
        av_sync_row("AvSyncPlus50", "sync_p50", 0, 50),
        av_sync_row("AvSyncPlus250", "sync_p250", 0, 250),
        av_picture_row("AvPictureStandard", 0),
        av_picture_row("AvPictureCinema", 1),
        av_picture_row("AvPictureVivid", 2),
        av_picture_row("AvPictureSports", 3),
        av_picture_row("AvPictureNight", 4),
        {"AvResetPicture", Kind::Button, "btn_image", Expect::Works,
         av_inside(with_settings(picture_start(4)), -1, [](Fixture&, QDialog* d) { av_click(d, "pic_reset"); }),
         av_then([](Fixture&) -> testing::AssertionResult {
             // Reset stores the "Padrão" preset, the filter off and neutral values: 100 for each
             // level and 0 for hue.
             if (auto r = stored_is("main_video_preset", "Padrão"); !r) return r;
             if (auto r = stored_is("main_video_adjust_enabled", false); !r) return r;
             return stored_is("main_video_adjust", {{"brightness", 100}, {"contrast", 100}, {"saturation", 100}, {"gamma", 100}, {"hue", 0}});
         }),
         false},
        {"AvResetAll", Kind::Button, "btn_audio", Expect::Works,
         av_inside(with_settings(json{{"main_spatial_mode", "cinema"}, {"main_video_preset", "Noturno"},
                                      {"main_video_adjust_enabled", true}, {"main_eq_enabled", true}, {"main_fx_dialog", 2}}),
                   -1, [](Fixture&, QDialog* d) { av_click(d, "av_reset_all"); }),
         av_then([](Fixture&) -> testing::AssertionResult {
             // Reset all stores spatial mode off, dialogue effect 0, picture preset Padrão and the
             // equalizer off.
             if (auto r = stored_is("main_spatial_mode", "off"); !r) return r;
             if (auto r = stored_is("main_fx_dialog", 0); !r) return r;
             if (auto r = stored_is("main_video_preset", "Padrão"); !r) return r;
             return stored_is("main_eq_enabled", false);
         }),
         false},
        {"AvClose", Kind::Button, "btn_audio", Expect::Works,
         av_inside({}, -1, [](Fixture&, QDialog* d) { av_click(d, "av_close"); }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             // The close button must give Accepted, leave no modal window and keep the main window
             // shown.
             if (av_probe().result != QDialog::Accepted) return testing::AssertionFailure() << "not closed by \"Fechar\"";
             return QApplication::activeModalWidget() == nullptr && f.w.isVisible() ? testing::AssertionSuccess()
                                                                                     : testing::AssertionFailure() << "still open";
         }),
         false},
        av_curve_row("AvCurveRightUp", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     [](EqCurveWidget* c) {
                         QTest::keyClick(c, Qt::Key_Right);
                         // Right selects a band, whose index is noted; Up must then raise that
                         // band to +0.5.
                         av_probe().seen << QString::number(c->selected());
                         QTest::keyClick(c, Qt::Key_Up);
                     },
                     [] { return band_is(av_probe().seen.value(0).toInt(), 0.5); }),
        av_curve_row("AvCurveLeftDown", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     [](EqCurveWidget* c) {
                         QTest::keyClick(c, Qt::Key_Right);
                         QTest::keyClick(c, Qt::Key_Right);
                         const int right = c->selected();
                         QTest::keyClick(c, Qt::Key_Left);
                         av_probe().seen << QString::number(c->selected()) << QString::number(right);
                         QTest::keyClick(c, Qt::Key_Down);
                     },
                     []() -> testing::AssertionResult {
                         // Two Rights then a Left must move the selection back by one; Down then
                         // lowers that band to −0.5.
                         const int left = av_probe().seen.value(0).toInt();
                         if (left != av_probe().seen.value(1).toInt() - 1) return testing::AssertionFailure() << "Left did not move";
                         return band_is(left, -0.5);
                     }),
        av_curve_row("AvCurveWheel", json::array({0, 0, 0, 0, 0, 14.8, 0, 0, 0, 0}),
                     [](EqCurveWidget* c) {
                         // One wheel notch (120) up on band 5, which starts at 14.8, must stop at
                         // 15.0.
                         const QPoint at = c->point_of(5).toPoint();
                         QWheelEvent up(at, c->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
                         QApplication::sendEvent(c, &up);
                     },
                     [] { return band_is(5, 15.0); }),
        av_curve_row("AvCurveDoubleClick", json::array({0, 0, 0, 0, 0, 9, 0, 0, 0, 0}),
                     [](EqCurveWidget* c) { QTest::mouseDClick(c, Qt::LeftButton, {}, c->point_of(5).toPoint()); },
                     [] { return band_is(5, 0.0); }),
        av_curve_row("AvCurveDragAbove", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                     [](EqCurveWidget* c) {
                         // Dragged above the plot: the band stops at +15.
                         const QPoint above(int(c->point_of(2).x()), 2);
                         QTest::mousePress(c, Qt::LeftButton, {}, above);
                         QTest::mouseMove(c, QPoint(above.x(), -40));
                         // The move and the release both go to y = −40, outside the widget.
                         QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(above.x(), -40));
                     },
                     []() -> testing::AssertionResult {
                         if (auto r = band_is(2, 15.0); !r) return r;
                         return stored_is("main_eq_preset", "Personalizado");
                     }),
        // The suite's centre: each button opens its feature over the centre, or is disabled until it exists.
        center_row("CenterEpg", 1, "📅 EPG / Guia", "EPG — Guia de Programação"),
        center_row("CenterPlayerPlus", 3, "🎛 Player+", "Player+"),
        center_row("CenterSync", 7, "☁ Sincronização", "Sincronização entre aparelhos"),
        center_row("CenterProvider", 8, "🌐 Provedor Xtream", "Provedor / Xtream Codes"),
        {"CenterListChanges", Kind::Button, "btn_more_top", Expect::Works,
         click_inside("zelvo::suite::CenterDialog", "Δ Mudanças da lista"), box_says("Total atual: "), false},
        center_row("CenterUpdates", 10, "↻ Atualização automática", "Atualização automática"),
        // The account, sync and update dialogs: every button (no address typed: nothing leaves the machine).
        {"ProviderTest", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("🌐 Provedor Xtream", "zelvo::provider_ui::ProviderDialog", {}, "Testar", status_text),
         provider_shows("on", "Configure servidor, usuário e senha."), false},
        {"ProviderImport", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("🌐 Provedor Xtream", "zelvo::provider_ui::ProviderDialog", {}, "Importar Live + VOD", status_text),
         provider_shows("on", "Configure servidor, usuário e senha."), false},
        {"ProviderSeries", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("🌐 Provedor Xtream", "zelvo::provider_ui::ProviderDialog", {}, "Listar séries", status_text),
         provider_shows("on", "Configure servidor, usuário e senha."), false},
        {"SyncUpload", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("☁ Sincronização", "zelvo::provider_ui::SyncDialog", {}, "↑ Enviar", sync_line),
         provider_shows("on", "Falha: Configure o endpoint."), false},
        {"SyncDownload", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("☁ Sincronização", "zelvo::provider_ui::SyncDialog", {}, "↓ Baixar", sync_line),
         provider_shows("on", "Falha: Configure o endpoint."), false},
        {"SyncTest", Kind::Button, "btn_more_top", Expect::Works,
         provider_inside("☁ Sincronização", "zelvo::provider_ui::SyncDialog", {}, "Testar", sync_line),
         provider_shows("on", "Falha: Configure o endpoint."), false},
        {"MenuCheckUpdate", Kind::Menu, "menu_r33/action_check_update", Expect::Works, {},
         dialog("zelvo::provider_ui::UpdateDialog")},
        {"UpdateCheck", Kind::Menu, "menu_r33/action_check_update", Expect::Works,
         provider_inside(nullptr, "zelvo::provider_ui::UpdateDialog", {}, "Verificar e baixar", status_text),
         provider_shows("on", "Configure a URL do manifesto de atualização.")},
        {"UpdateAutoCheck", Kind::Menu, "menu_r33/action_check_update", Expect::Works,
         provider_inside(nullptr, "zelvo::provider_ui::UpdateDialog",
                         [](QDialog* d) {
                             auto* box = d->findChild<QCheckBox*>();  // on its indicator: the row is wider than the text
                             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                         },
                         "Verificar e baixar", [](QDialog*) {
                             // complete_suite/update.json must hold auto_check false after the
                             // click on the box.
                             const json saved = storage::load_json(storage::app_path("complete_suite") / "update.json");
                             return saved.is_object() && saved.value("auto_check", true) == false ? QStringLiteral("off stored")
                                                                                                   : QStringLiteral("not stored");
                         }),
         provider_shows("on", "off stored")},
        {"UpdateInstall", Kind::Menu, "menu_r33/action_check_update", Expect::Works,
         provider_inside(nullptr, "zelvo::provider_ui::UpdateDialog", {}, "⬆ Instalar agora", status_text),
         provider_shows("off", "")},
        center_row("CenterDiagnostics", 12, "ⓘ Diagnóstico", "Diagnóstico"),
        center_row("CenterR32", 13, "★ Novidades R32", nullptr),
        // Player+ (P): every control.
        {"PlusBack30", Kind::Key, "P", Expect::Works, plus_click([](Fixture& f) { at_ms(f, 25000); }, "plus_back30"),
         time_is([](qint64 t, media::PlayerState) { return t < 8000; }, "thirty seconds back")},
        {"PlusBack10", Kind::Key, "P", Expect::Works, plus_click([](Fixture& f) { at_ms(f, 15000); }, "plus_back10"),
         time_is([](qint64 t, media::PlayerState) { return t < 12000; }, "ten seconds back")},
        {"PlusForward10", Kind::Key, "P", Expect::Works, plus_click(seekable, "plus_forward10"),
         time_is([](qint64 t, media::PlayerState) { return t >= 9000; }, "ten seconds on")},
        {"PlusForward30", Kind::Key, "P", Expect::Works, plus_click(seekable, "plus_forward30"),
         time_is([](qint64 t, media::PlayerState s) { return t >= 25000 || s == media::PlayerState::Ended; }, "thirty seconds on (the end of the clip)")},
        {"PlusPause", Kind::Key, "P", Expect::Works, plus_click(playing, "plus_pause"),
         time_is([](qint64, media::PlayerState s) { return s == media::PlayerState::Paused; }, "paused")},
        {"PlusSpeed", Kind::Key, "P", Expect::Works,
         plus_inside(playing,
                     [](Fixture&, QDialog* d) {
                         auto* speed = av_find<QComboBox>(d, "speed");
                         speed->setFocus();
                         // One Down step must choose "1.25x", and the player's rate must then be
                         // 1.25 within 0.01.
                         QTest::keyClick(speed, Qt::Key_Down);
                         av_probe().seen << speed->currentText();
                     }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (av_probe().seen != QStringList{"1.25x"}) return testing::AssertionFailure() << "chose " << av_probe().seen.join(',').toStdString();
             return std::abs(f.player()->rate() - 1.25f) < 0.01f ? testing::AssertionSuccess()
                                                                 : testing::AssertionFailure() << "rate " << f.player()->rate();
         })},
        {"PlusAudioTrack", Kind::Key, "P", Expect::Works,
         plus_inside(two_tracks, [](Fixture&, QDialog* d) { pick_last_track(d, "audio_tracks", 3); }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             // The notes are how many audio entries were listed (at least 3) and the id chosen,
             // which the player's audio track must equal.
             if (s.size() != 2 || s[0].toInt() < 3) return testing::AssertionFailure() << "tracks listed: " << s.join(',').toStdString();
             return f.player()->audio_track() == s[1].toInt() ? testing::AssertionSuccess()
                                                              : testing::AssertionFailure() << "audio track " << f.player()->audio_track();
         })},
        {"PlusSubtitle", Kind::Key, "P", Expect::Works,
         plus_inside(two_tracks, [](Fixture&, QDialog* d) { pick_last_track(d, "subtitle_tracks", 2); }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             // Subtitles need at least 2 entries, and the chosen id must become the player's
             // subtitle track.
             if (s.size() != 2 || s[0].toInt() < 2) return testing::AssertionFailure() << "subtitles listed: " << s.join(',').toStdString();
             return f.player()->subtitle_track() == s[1].toInt() ? testing::AssertionSuccess()
                                                                 : testing::AssertionFailure() << "subtitle " << f.player()->subtitle_track();
         })},
        {"PlusSleepTimer", Kind::Key, "P", Expect::Works,
         plus_inside(playing,
                     [](Fixture&, QDialog* d) {
                         auto* sleep = av_find<QComboBox>(d, "sleep_timer");
                         sleep->setFocus();
                         // One Down on the sleep timer must show "Sleep timer: 15 minutos" in the
                         // status.
                         QTest::keyClick(sleep, Qt::Key_Down);
                     }),
         av_then([](Fixture& f) {
             return f.status() == QStringLiteral("Sleep timer: 15 minutos") ? testing::AssertionSuccess()
                                                                            : testing::AssertionFailure() << f.status().toStdString();
         })},
        {"PlusRefreshTracks", Kind::Key, "P", Expect::Works,
         plus_inside(channels_page,
                     [](Fixture& f, QDialog* d) {
                         // Opened before anything plays: empty until "↻ Atualizar faixas" after a play.
                         auto* audio = av_find<QComboBox>(d, "audio_tracks");
                         // No track may be listed before the play.
                         av_probe().seen << QString::number(audio->count());
                         f.w.host().playback.play(f.w.host().channels.selected_channel(), host::PlayOrigin::List);
                         (void)QTest::qWaitFor([&] { return !f.player()->audio_tracks().empty(); }, 15000);
                         av_click(d, "plus_refresh_tracks");
                         av_probe().seen << QString::number(audio->count()) + "/" + QString::number(f.player()->audio_tracks().size());
                     }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             if (s.size() != 2 || s[0] != "0") return testing::AssertionFailure() << "before the play: " << s.join(',').toStdString();
             const auto counts = s[1].split('/');
             return counts[0] == counts[1] && counts[0].toInt() >= 1 ? testing::AssertionSuccess()
                                                                     : testing::AssertionFailure() << "listed/played " << s[1].toStdString();
         })},
        {"PlusScreenshot", Kind::Key, "P", Expect::Works,
         plus_inside(playing,
                     [](Fixture& f, QDialog* d) {
                         // Waits up to 10 s for any box to answer the shot.
                         av_click(d, "plus_screenshot");
                         (void)QTest::qWaitFor([&] { return !f.modals.boxes.empty(); }, 10000);
                     }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (f.modals.boxes.empty() || f.modals.boxes.back().title != QStringLiteral("Screenshot"))
                 return testing::AssertionFailure() << "no answer to the shot";
             // Without a video output (these tests' engines) libVLC has no picture to give: the
             // user is told; with one the file named exists and is not empty.
             const QString text = f.modals.boxes.back().text;
             if (text == QStringLiteral("Não foi possível capturar.")) return testing::AssertionSuccess();
             // The saved path is the text after its first line.
             const QString path = text.section(QLatin1Char('\n'), 1);
             std::error_code ec;
             return text.startsWith(QStringLiteral("Salvo em:\n")) && fs::file_size(path.toStdString(), ec) > 0 && !ec
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << text.toStdString();
         })},
        {"PlusRefreshDiagnostics", Kind::Key, "P", Expect::Works,
         plus_inside(channels_page,
                     [](Fixture& f, QDialog* d) {
                         // Before the play the diagnostics must not name Alfa. After the refresh
                         // they must name it and state "Estado VLC: Playing".
                         auto* text = av_find<QPlainTextEdit>(d, "plus_diagnostics");
                         av_probe().seen << text->toPlainText();
                         f.w.host().playback.play(f.w.host().channels.selected_channel(), host::PlayOrigin::List);
                         (void)QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing; }, 15000);
                         av_click(d, "plus_refresh_diagnostics");
                         av_probe().seen << text->toPlainText();
                     }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const QStringList& s = av_probe().seen;
             if (s.size() != 2 || s[0].contains(QStringLiteral("Canal: Alfa")) || !s[1].contains(QStringLiteral("Canal: Alfa")) ||
                 !s[1].contains(QStringLiteral("Estado VLC: Playing")))
                 return testing::AssertionFailure() << "diagnostics: " << s.join(" || ").toStdString();
             return testing::AssertionSuccess();
         })},
        // The EPG dialog (G).
        {"EpgFile", Kind::Key, "G", Expect::Works,
         epg_inside({},
                    [](Fixture& f, QDialog* d) {
                        // The file chooser returns demo_guide's path, which must then show in
                        // epg_source.
                        f.modals.choose_file(QString::fromStdString(demo_guide().string()));
                        av_click(d, "epg_file");
                        av_probe().seen << av_find<QLineEdit>(d, "epg_source")->text();
                    }),
         av_then([](Fixture&) {
             return av_probe().seen == QStringList{QString::fromStdString(demo_guide().string())}
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "source shown: " << av_probe().seen.join(',').toStdString();
         })},
        {"EpgUpdate", Kind::Key, "G", Expect::Works,
         epg_inside({},
                    [](Fixture&, QDialog* d) {
                        QTest::keyClicks(av_find<QLineEdit>(d, "epg_source"), QString::fromStdString(demo_guide().string()));
                        av_click(d, "epg_update");
                        auto* status = av_find<QLabel>(d, "epg_status");
                        (void)QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("EPG carregado")); }, 15000);
                        auto* list = av_find<QAbstractItemView>(d, "epg_list");
                        // The status and the first row are noted. The row must join channel,
                        // current and next programme, as "Alfa\nAgora: … | Próximo: …".
                        av_probe().seen << status->text() << list->model()->index(0, 0).data().toString();
                    }),
         av_then([](Fixture&) -> testing::AssertionResult {
             const QStringList want{QStringLiteral("EPG carregado: 2 programas."),
                                    QStringLiteral("Alfa\nAgora: Jornal Wired | Próximo: Depois")};
             if (av_probe().seen != want) return testing::AssertionFailure() << "shown: " << av_probe().seen.join(" || ").toStdString();
             // The path typed must also be stored as the suite's guide source.
             return guide_config().value("source", std::string()) == demo_guide().string()
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "source stored " << guide_config().dump();
         })},
        {"EpgDoubleClick", Kind::Key, "G", Expect::Works,
         epg_inside({},
                    [](Fixture&, QDialog* d) {
                        auto* list = av_find<QAbstractItemView>(d, "epg_list");
                        // Double-clicking EPG row 1 must play Beta.
                        const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                    }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (auto r = is_playing(f); !r) return r;
             auto current = f.w.host().playback.current_channel();
             return current && current->name() == "Beta" ? testing::AssertionSuccess()
                                                          : testing::AssertionFailure() << "not the row's channel";
         })},
        // The settings dialog's guide box.
        {"SettingsGuidePick", Kind::Button, "btn_config_top", Expect::Works,
         guide_box([](Fixture& f, QDialog* d) {
             f.modals.choose_file(QString::fromStdString(demo_guide().string()));
             av_click(d, "epg_pick");
             av_probe().seen << av_find<QLineEdit>(d, "epg_input")->text();
         }, false),
         av_then([](Fixture&) {
             return av_probe().seen == QStringList{QString::fromStdString(demo_guide().string())}
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "field: " << av_probe().seen.join(',').toStdString();
         }),
         false},
        {"SettingsGuideSave", Kind::Button, "btn_config_top", Expect::Works,
         guide_box([](Fixture&, QDialog* d) {
             // The suite's guide is there: without it "Módulo EPG ainda não inicializado.".
             av_probe().seen << av_find<QLabel>(d, "epg_settings_status")->text();
             // Before saving, the status must say no EPG list is configured. Saving stores the
             // path in the suite's config and says so in a box.
             av_click(d, "epg_save");
         }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (av_probe().seen != QStringList{"Nenhuma lista EPG configurada."})
                 return testing::AssertionFailure() << "status " << av_probe().seen.join(',').toStdString();
             if (f.modals.boxes.empty() || f.modals.boxes.back().text != QStringLiteral("Lista EPG salva com sucesso."))
                 return testing::AssertionFailure() << "not told";
             return guide_config().value("source", std::string()) == demo_guide().string()
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << "the suite's source: " << guide_config().dump();
         }),
         false},
        {"SettingsGuideTest", Kind::Button, "btn_config_top", Expect::Works,
         guide_box([](Fixture& f, QDialog* d) {
             // Waits up to 15 s for the box reporting the test's result.
             av_click(d, "epg_test");
             (void)QTest::qWaitFor([&] { return !f.modals.boxes.empty(); }, 15000);
             av_probe().seen << av_find<QLabel>(d, "epg_settings_status")->text();
         }),
         av_then([](Fixture& f) -> testing::AssertionResult {
             if (f.modals.boxes.empty() || f.modals.boxes.back().text != QStringLiteral("EPG carregado com sucesso.\n\n2 programas encontrados."))
                 return testing::AssertionFailure() << "told " << (f.modals.boxes.empty() ? "nothing" : f.modals.boxes.back().text.toStdString());
             if (av_probe().seen != QStringList{QStringLiteral("EPG carregado com sucesso: 2 programas.")})
                 return testing::AssertionFailure() << "status " << av_probe().seen.join(',').toStdString();
             // A successful test must leave epg_cache.json.gz behind.
             return fs::exists(storage::app_path("complete_suite/epg_cache.json.gz")) ? testing::AssertionSuccess()
                                                                                      : testing::AssertionFailure() << "no cache";
         }),
         false},
        {"SettingsGuideRemove", Kind::Button, "btn_config_top", Expect::Works,
         [](Fixture& f) {
             guide_box([](Fixture& fx, QDialog* d) {
                 av_click(d, "epg_test");  // a loaded guide with its cache first
                 (void)QTest::qWaitFor([&] { return !fx.modals.boxes.empty(); }, 15000);
                 av_probe().seen << (fs::exists(storage::app_path("complete_suite/epg_cache.json.gz")) ? "cached" : "no cache");
                 // Removing must empty epg_input. The question box is answered Yes by the handler
                 // installed after the dialog handler.
                 av_click(d, "epg_remove");
                 av_probe().seen << av_find<QLineEdit>(d, "epg_input")->text();
             })(f);
             // Installed during setup as well, so both handlers act during the activation.
             f.modals.on_box = [](QMessageBox* box) {
                 if (box->text() != QStringLiteral("Deseja remover a configuração da lista EPG?")) return false;
                 box->button(QMessageBox::Yes)->click();
                 return true;
             };
         },
         av_then([](Fixture&) -> testing::AssertionResult {
             if (av_probe().seen != QStringList{"cached", ""}) return testing::AssertionFailure() << "seen " << av_probe().seen.join(',').toStdString();
             // Removal must delete the cache and store an empty source.
             if (fs::exists(storage::app_path("complete_suite/epg_cache.json.gz"))) return testing::AssertionFailure() << "cache kept";
             return guide_config().value("source", std::string("?")).empty() ? testing::AssertionSuccess()
                                                                             : testing::AssertionFailure() << guide_config().dump();
         }),
         false},
        // R32 layer: zapping, typed numbers, last channel, its menu and centre.
        {"KeyPageDown", Kind::Key, "PgDown", Expect::Works, channels_page, plays("Beta")},
        {"KeyCtrlDown", Kind::Key, "Ctrl+Down", Expect::Works, channels_page, plays("Beta")},
        {"KeyPageUp", Kind::Key, "PgUp", Expect::Works, channels_page, plays("Gama S01E02")},
        {"KeyCtrlUp", Kind::Key, "Ctrl+Up", Expect::Works, channels_page, plays("Gama S01E02")},
        {"KeyPageDownFavorites", Kind::Key, "PgDown", Expect::Works, favorites_page, plays("Alfa")},
        {"KeyPageDownGroupOverview", Kind::Key, "PgDown", Expect::Works,
         [](Fixture& f) {
             channels_page(f);
             // The group overview, reached with backGroupsButton from the channel page; PgDown
             // must still play Beta.
             QTest::mouseClick(f.find<QPushButton>("backGroupsButton"), Qt::LeftButton);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.title().startsWith(QStringLiteral("GRUPOS")); }, 5000));
         },
         plays("Beta")},
        {"KeyDigit1", Kind::Key, "1", Expect::Works, channels_page, plays("Alfa")},
        {"KeyDigit2", Kind::Key, "2", Expect::Works, channels_page, plays("Beta")},
        {"KeyDigit3", Kind::Key, "3", Expect::Works, channels_page, plays("Aaa Filme Http")},
        {"KeyDigit4", Kind::Key, "4", Expect::Works, channels_page, plays("Filme 10")},
        {"KeyDigit5", Kind::Key, "5", Expect::Works, channels_page, plays("Filme 11")},
        {"KeyDigit6", Kind::Key, "6", Expect::Works, channels_page, plays("Filme 12")},
        {"KeyDigit7", Kind::Key, "7", Expect::Works, channels_page, plays("Filme 13")},
        {"KeyDigit8", Kind::Key, "8", Expect::Works, channels_page, plays("Filme 14")},
        {"KeyDigit9", Kind::Key, "9", Expect::Works, channels_page, plays("Filme 15")},
        {"KeyDigit0", Kind::Key, "0", Expect::Works, channels_page,
         status_is("Canal nº 0 não existe nesta lista (65 canais).")},
        {"KeyL", Kind::Key, "L", Expect::Works, played_alfa_then_beta, plays("Alfa")},
        {"KeyLWithoutPrevious", Kind::Key, "L", Expect::Works, {}, status_is("Ainda não há canal anterior.")},
        {"KeyR", Kind::Key, "R", Expect::Works, recording_question, records},
        {"KeyC", Kind::Key, "C", Expect::Works, playing, box_says("O canal ")},
        {"MenuR32Record", Kind::Menu, "menu_r32/action_r32_record", Expect::Works, recording_question, records},
        {"MenuR32Catchup", Kind::Menu, "menu_r32/action_r32_catchup", Expect::Works, playing, box_says("O canal ")},
        {"MenuR33Schedule", Kind::Menu, "menu_r33/action_r33_schedule", Expect::Works, {},
         dialog("zelvo::ScheduleListDialog")},
        {"MenuR32Multiview", Kind::Menu, "menu_r32/action_r32_multiview", Expect::Works, {},
         dialog("zelvo::multiview::MultiviewDialog")},
        {"MenuR32Tester", Kind::Menu, "menu_r32/action_r32_tester", Expect::Works, {}, dialog("zelvo::ChannelTesterDialog")},
        {"MenuR32Last", Kind::Menu, "menu_r32/action_r32_last", Expect::Works, played_alfa_then_beta, plays("Alfa")},
        {"MenuR32Center", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, {}, dialog("zelvo::r32::R32CenterDialog")},
        {"CenterEpgAuto", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_epg_auto"),
         center_and(r32_key_is("epg_auto", false)), false},
        {"CenterResume", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_resume_last"),
         center_and(r32_key_is("resume_last_channel", false)), false},
        {"CenterMinimizeToTray", Kind::Menu, "menu_r32/action_r32_center", Expect::Works,
         center_inside("r32_minimize_to_tray"), center_and(r32_key_is("minimize_to_tray", true)), false},
        {"CenterHideBroken", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_hide_broken"),
         center_and(r32_key_is("hide_broken", true)), false},
        {"CenterRecord", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_center_button_0"),
         center_and(box_says("Reproduza um canal antes de gravar.")), false},
        {"CenterCatchup", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_center_button_1"),
         center_and(box_says("Reproduza um canal ao vivo primeiro.")), false},
        {"CenterMultiview", Kind::Menu, "menu_r32/action_r32_center", Expect::Works,
         center_inside("r32_center_button_2"), center_and(dialog("zelvo::multiview::MultiviewDialog")), false},
        {"CenterTester", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_center_button_3"),
         center_and(dialog("zelvo::ChannelTesterDialog")), false},
        {"CenterLast", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_center_button_4"),
         center_and(status_is("Ainda não há canal anterior.")), false},
        {"CenterRecordFolder", Kind::Menu, "menu_r32/action_r32_center", Expect::Works,
         center_inside("r32_center_button_5"), center_and(dialog("QFileDialog")), false},
        {"CenterClose", Kind::Menu, "menu_r32/action_r32_center", Expect::Works, center_inside("r32_center_close"),
         center_closed, false},
        // The on-screen cards: banner, channel overlay, fallback, back to live and their options.
        {"KeyI", Kind::Key, "I", Expect::Works, playing, card_shown("osd_banner")},
        {"MenuR33Banner", Kind::Menu, "menu_r33/action_r33_banner", Expect::Works, playing, card_shown("osd_banner")},
        {"KeyCtrlL", Kind::Key, "Ctrl+L", Expect::Works, playing, card_shown("channel_overlay")},
        {"MenuR33Overlay", Kind::Menu, "menu_r33/action_r33_overlay", Expect::Works, playing,
         card_shown("channel_overlay")},
        {"KeyA", Kind::Key, "A", Expect::Works, playing, status_is("Não há outra fonte para este canal na lista.")},
        {"MenuR33Fallback", Kind::Menu, "menu_r33/action_r33_fallback", Expect::Works, playing,
         status_is("Não há outra fonte para este canal na lista.")},
        {"MenuR33GoLive", Kind::Menu, "menu_r33/action_r33_go_live", Expect::Works, playing,
         status_is("⏭ De volta ao vivo")},
        {"EpisodeCardWatchNow", Kind::Button, "btn_next_episode_now", Expect::Works, episode_card_shown,
         episode_card_gone},
        {"EpisodeCardCancel", Kind::Button, "btn_next_episode_cancel", Expect::Works, episode_card_shown,
         episode_card_gone},
        {"OptionBanner", Kind::Menu, "menu_r33/menu_r33_options/action_r33_opt_osd_banner", Expect::Works, {},
         r33_option_saved("osd_banner")},
        {"OptionLivePause", Kind::Menu, "menu_r33/menu_r33_options/action_r33_opt_live_pause", Expect::Works, {},
         r33_option_saved("live_pause")},
        {"OptionNextEpisode", Kind::Menu, "menu_r33/menu_r33_options/action_r33_opt_auto_next_episode", Expect::Works,
         {}, r33_option_saved("auto_next_episode")},
        {"OptionFallback", Kind::Menu, "menu_r33/menu_r33_options/action_r33_opt_fallback_sources", Expect::Works, {},
         r33_option_saved("fallback_sources")},
        {"OptionMediaKeys", Kind::Menu, "menu_r33/menu_r33_options/action_r33_opt_global_media_keys", Expect::Works,
         {}, r33_option_saved("global_media_keys")},
    };
    return table;
}

// ---- activation ----

QAction* menu_action(MainWindow& w, const QString& path, QMenu** owner) {
    // Splits paths such as "menu_view/menu_screen_format/action_mode_4_3". The first part is
    // searched anywhere under the window, each middle part as a submenu of the menu before it, and
    // the last part as an action of the last menu, by object name. owner gets that menu.
    const auto parts = path.split(QLatin1Char('/'));
    QMenu* menu = w.findChild<QMenu*>(parts.front());
    for (int i = 1; menu && i + 1 < parts.size(); ++i) menu = menu->findChild<QMenu*>(parts[i]);
    if (!menu) return nullptr;
    *owner = menu;
    for (QAction* a : menu->actions())
        if (a->objectName() == parts.back()) return a;
    return nullptr;
}

QAccessibleActionInterface* accessible_actions(QObject* object, QString* name) {
    // Puts the object's accessible name in *name and returns its action interface. Returns null,
    // leaving name untouched, when the object has no accessible interface.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface) return nullptr;
    *name = iface->text(QAccessible::Name);
    return iface->actionInterface();
}

testing::AssertionResult activate(Fixture& f, const Row& row, Way way) {
    auto& w = f.w;
    // Each kind is driven one way as a user and another way through accessibility. Keys and combo
    // boxes only have the user way, since the test skips the other.
    switch (row.kind) {
    case Kind::Button: {
        auto* b = f.find<QAbstractButton>(row.target);
        if (!b) return testing::AssertionFailure() << "no button " << row.target;
        // As a user, a left click on the button.
        if (way == Way::User) {
            QTest::mouseClick(b, Qt::LeftButton);
            return testing::AssertionSuccess();
        }
        QString name;
        auto* actions = accessible_actions(b, &name);
        // Through accessibility, the control needs a non-blank name and at least one action, and
        // the first action is performed.
        if (name.trimmed().isEmpty()) return testing::AssertionFailure() << row.target << " has no accessible name";
        if (!actions || actions->actionNames().isEmpty())
            return testing::AssertionFailure() << row.target << " has no accessible action";
        actions->doAction(actions->actionNames().front());
        return testing::AssertionSuccess();
    }
    case Kind::Menu: {
        QMenu* menu = nullptr;
        QAction* action = menu_action(w, QString::fromLatin1(row.target), &menu);
        if (!action) return testing::AssertionFailure() << "no menu entry " << row.target;
        if (way == Way::User) {
            // As a user, the menu pops up near the window's top-left, the entry is made active,
            // and Return triggers it.
            menu->popup(w.mapToGlobal(QPoint(10, 10)));
            if (!QTest::qWaitForWindowExposed(menu)) return testing::AssertionFailure() << "menu not shown";
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return testing::AssertionSuccess();
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; iface && i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            // An entry may show its key after a tab.
            QString shown = action->text().split(QLatin1Char('\t')).front();
            shown.replace(QLatin1String("&&"), QLatin1String("&"));
            if (!child || child->text(QAccessible::Name).split(QLatin1Char('\t')).front() != shown) continue;
            if (child->text(QAccessible::Name).trimmed().isEmpty())
                return testing::AssertionFailure() << row.target << " has no accessible name";
            // An entry found without actions still returns success.
            if (auto* actions = child->actionInterface(); actions && !actions->actionNames().isEmpty())
                actions->doAction(actions->actionNames().front());
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "menu entry not in the accessibility tree: " << row.target;
    }
    case Kind::Key: {
        // The target is parsed as a portable key sequence, such as "Ctrl+Q", "PgDown" or "1", and
        // sent to the window.
        const QKeySequence key(QString::fromLatin1(row.target));
        QTest::keySequence(&w, key);
        return testing::AssertionSuccess();
    }
    case Kind::Combo: {
        auto* combo = f.find<QComboBox>(row.target);
        if (!combo) return testing::AssertionFailure() << "no combo " << row.target;
        combo->setFocus();
        // Down with focus selects the next entry.
        QTest::keyClick(combo, Qt::Key_Down);
        return testing::AssertionSuccess();
    }
    case Kind::Slider: {
        auto* slider = f.find<QSlider>(row.target);
        if (!slider) return testing::AssertionFailure() << "no slider " << row.target;
        if (way == Way::User) {
            slider->setFocus();
            // As a user, PageUp on the focused slider.
            QTest::keyClick(slider, Qt::Key_PageUp);
            return testing::AssertionSuccess();
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            return testing::AssertionFailure() << row.target << " has no accessible name";
        auto* value = iface->valueInterface();
        if (!value) return testing::AssertionFailure() << row.target << " has no accessible value";
        // Through accessibility, the value goes up by the page step (at least 5) when that stays
        // within the maximum, else down by 5. With a page step of 10 and a maximum of 100, 40
        // becomes 50 but 95 becomes 90.
        const int now = slider->value();
        value->setCurrentValue(now + std::max(5, slider->pageStep()) <= slider->maximum() ? now + std::max(5, slider->pageStep())
                                                                                         : now - 5);
        return testing::AssertionSuccess();
    }
    case Kind::Text: {
        auto* edit = f.find<QLineEdit>(row.target);
        if (!edit) return testing::AssertionFailure() << "no field " << row.target;
        if (way == Way::User) {
            // Both ways enter "Beta"; the accessible way inserts it at position 0.
            QTest::keyClicks(edit, QStringLiteral("Beta"));
            return testing::AssertionSuccess();
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            return testing::AssertionFailure() << row.target << " has no accessible name";
        auto* text = iface->editableTextInterface();
        if (!text) return testing::AssertionFailure() << row.target << " is not editable through accessibility";
        text->insertText(0, QStringLiteral("Beta"));
        return testing::AssertionSuccess();
    }
    case Kind::Drag: {
        // Press, move by (-40, +30), release; the moves go where the window system sends them
        // (a widget that grabbed the mouse gets them).
        auto* widget = w.findChild<QWidget*>(QLatin1String(row.target));
        if (!widget || !widget->isVisible()) return testing::AssertionFailure() << "no visible " << row.target;
        const QPoint start = widget->rect().center();
        const QPoint global = widget->mapToGlobal(start) + QPoint(-40, 30);
        QTest::mousePress(widget, Qt::LeftButton, {}, start);
        QWidget* receiver = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : widget;
        QTest::mouseMove(receiver, receiver->mapFromGlobal(global));
        QTest::mouseRelease(receiver, Qt::LeftButton, {}, receiver->mapFromGlobal(global));
        return testing::AssertionSuccess();
    }
    case Kind::Item: {
        auto* view = f.find<QAbstractItemView>(row.target);
        // A view with no rows fails. Otherwise its first row is scrolled into view and clicked at
        // its centre.
        if (!view || view->model()->rowCount() == 0) return testing::AssertionFailure() << "no rows in " << row.target;
        const QModelIndex first = view->model()->index(0, 0);
        view->scrollTo(first);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        return testing::AssertionSuccess();
    }
    }
    // Reached only for a Kind value outside the cases above.
    return testing::AssertionFailure() << "unknown kind";
}

QObject* target_object(Fixture& f, const Row& row) {
    // The object Expect is judged on: the menu action for menus, the action holding the shortcut
    // for keys, or else the widget with that object name.
    if (row.kind == Kind::Menu) {
        QMenu* menu = nullptr;
        return menu_action(f.w, QString::fromLatin1(row.target), &menu);
    }
    if (row.kind == Kind::Key) {
        // Keys map to the first action whose shortcut equals the target. A key handled without an
        // action gives null, which the Works branch rejects.
        for (QAction* a : f.w.findChildren<QAction*>())
            if (a->shortcut() == QKeySequence(QString::fromLatin1(row.target))) return a;
        return nullptr;
    }
    return f.w.findChild<QWidget*>(QLatin1String(row.target));
}

bool enabled(QObject* o) {
    // Actions and widgets report their own enabled state; any other object counts as disabled.
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    if (auto* wdg = qobject_cast<QWidget*>(o)) return wdg->isEnabled();
    return false;
}

// ---- fixture ----

// A film from a loopback server that answers byte ranges, as a provider's does.
void serve_film(const fs::path& file, const test::TestRequest& req, test::TestConnection& c) {
    const std::string body = test::read_file(file);
    const std::string range = req.header("Range");
    std::size_t from = 0;
    // "Range: bytes=N-" starts the body at N, capped at the file size. The reply is then 206 with
    // Content-Range "bytes N-(size−1)/size", or 200 with the whole file when no Range came. For
    // example, bytes=100- on 1000 bytes sends 900 bytes, labelled "bytes 100-999/1000".
    if (range.rfind("bytes=", 0) == 0) from = std::min<std::size_t>(std::stoull(range.substr(6)), body.size());
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "video/x-matroska"},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                              std::to_string(body.size())}};
    c.send(test::http_response(range.empty() ? 200 : 206, std::string_view(body).substr(from), headers));
}

class WiredControls : public ::testing::TestWithParam<std::tuple<std::size_t, Way>> {
protected:
    // Shared by every row: the clips and the film server live for the whole suite.
    static inline test::TempDir* media_dir = nullptr;
    static inline test::TestHttpServer* film_server = nullptr;

    static void SetUpTestSuite() {
        // The private system bus before anything connects: the D-Bus library reads the bus address
        // once a process, so a later Bluetooth row would leave the casting rows without the mock.
        test::AvahiBus::for_process();
        // alfa, beta and gama are 30 s clips, and every list entry plays one of them.
        media_dir = new test::TempDir("wired");
        for (const char* name : {"alfa", "beta", "gama"}) {
            const auto clip = media_dir->path() / (std::string(name) + ".mkv");
            ASSERT_TRUE(test::make_clip(clip, {.seconds = 30}));
        }
        // The server always answers with alfa.mkv, whatever path is asked for.
        film_server = new test::TestHttpServer(
            [](const test::TestRequest& req, test::TestConnection& c) { serve_film(media_dir->path() / "alfa.mkv", req, c); });
    }
    static void TearDownTestSuite() {
        // The server goes first, then the directory holding its file.
        delete film_server;
        film_server = nullptr;
        delete media_dir;
        media_dir = nullptr;
    }

    void SetUp() override {
        // Every row starts with cleared window data and no suite files, then both lists and the
        // settings are written again.
        test::prepare_window_test();
        test::clear_window_data();
        fs::remove_all(storage::app_path("complete_suite"));  // no guide left by an earlier row
        const auto dir = media_dir->path();
        const std::string base = "file://" + dir.string() + "/";
        std::ofstream a(dir / "a.m3u");
        a << "#EXTM3U\n#EXTINF:-1 group-title=\"Demo\",Alfa\n" << base << "alfa.mkv\n"
          << "#EXTINF:-1 group-title=\"Demo\",Beta\n" << base << "beta.mkv\n";
        // Enough films for two catalogue pages (the first card comes over HTTP), and a series of two episodes.
        a << "#EXTINF:-1 group-title=\"Filmes Demo\",Aaa Filme Http\n" << film_server->url("/filme.mkv") << "\n";
        // List A holds 65 entries in this order: Alfa, Beta, Aaa Filme Http, Filme 10 to 69, then
        // Gama S01E01 and S01E02. The key rows expect 3 to play Aaa Filme Http, 4 Filme 10 and 9
        // Filme 15, and 0 to report none of 65. PgUp from Alfa must wrap to Gama S01E02.
        for (int i = 10; i < 70; ++i)
            a << "#EXTINF:-1 group-title=\"Filmes Demo\",Filme " << i << "\n" << base << "beta.mkv?n=" << i << "\n";
        for (int i = 1; i <= 2; ++i)
            a << "#EXTINF:-1 group-title=\"Séries Demo\",Gama S01E0" << i << "\n" << base << "gama.mkv?e=" << i << "\n";
        a.close();
        // Live channels only.
        std::ofstream(dir / "b.m3u") << "#EXTM3U\n#EXTINF:-1 group-title=\"CANAIS | Outro\",Gama\n" << base << "gama.mkv\n";
        json lists = json::array({json{{"id", kListA}, {"name", "Lista A"}, {"url", base + "a.m3u"}},
                                  json{{"id", kListB}, {"name", "Lista B"}, {"url", base + "b.m3u"}}});
        storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), lists);
        // List A is active when the window starts.
        storage::save_json(storage::app_path(storage::SETTINGS_FILE),
                           json{{"active_playlist_id", kListA}, {"active_playlist_name", "Lista A"}});
    }
};

TEST_P(WiredControls, ActivatedAsAUserWould) {
    // The parameter is a row index into the static table and a way.
    const auto& [index, way] = GetParam();
    const Row& row = rows()[index];
    if (way == Way::Accessibility && (!row.accessible_way || row.kind == Kind::Key || row.kind == Kind::Combo))
        GTEST_SKIP() << "no accessibility default action for this kind of control";

    auto* window = new MainWindow;
    // The guard is checked before closing and deleting, so a window deleted during the row is not
    // touched again.
    QPointer<MainWindow> guard(window);
    // The spy exists before show(), so the active list's delivery is caught; every row needs it
    // within 15 s.
    QSignalSpy delivered(window, &MainWindow::playlist_delivered);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(delivered.wait(15000)) << "the active list loads";
    // The watch starts once the list has loaded. Its records are cleared after setup, so only what
    // the activation opens counts.
    test::ModalWatch modals;
    Fixture f{*window, modals};
    if (row.setup) row.setup(f);
    if (HasFatalFailure()) return;
    modals.boxes.clear();
    modals.dialogs.clear();

    // Looked up after setup, so controls that a setup brings up (a page, a PiP) can be found.
    QObject* target = target_object(f, row);
    switch (row.expect) {
    case Expect::Absent: {
        auto* widget = qobject_cast<QWidget*>(target);
        // Absent passes when no widget has that name or the one found is hidden.
        EXPECT_TRUE(!widget || !widget->isVisible()) << row.target << " is shown";
        break;
    }
    case Expect::Disabled:
        ASSERT_TRUE(target) << "control not found: " << row.target;
        EXPECT_FALSE(enabled(target)) << row.target << " is enabled but its feature is not built";
        // On the accessible way a disabled widget is not activated. Its interface must show a
        // non-blank name and the disabled state.
        if (way == Way::Accessibility && qobject_cast<QWidget*>(target)) {
            // A screen reader hears it named and unavailable, and is offered nothing to do.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(target);
            ASSERT_TRUE(iface);
            EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << row.target << " has no name";
            EXPECT_TRUE(iface->state().disabled) << row.target;
        } else {
            EXPECT_TRUE(activate(f, row, way));
        }
        EXPECT_TRUE(row.effect(f));
        break;
    case Expect::Works:
        ASSERT_TRUE(target) << "control not found: " << row.target;
        ASSERT_TRUE(enabled(target)) << row.target << " is disabled";
        ASSERT_TRUE(activate(f, row, way));
        EXPECT_TRUE(row.effect(f)) << row.name;
        break;
    }
    // Only while the window still exists: it is closed, waited hidden for up to 5 s, then deleted.
    if (guard) {
        guard->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !guard->isVisible(); }, 5000));
        delete guard.data();
    }
}

std::string row_name(const testing::TestParamInfo<std::tuple<std::size_t, Way>>& info) {
    // The test name is the row name plus "_User" or "_Accessibility", as in "Mute_User".
    return std::string(rows()[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) == Way::User ? "_User" : "_Accessibility");
}

INSTANTIATE_TEST_SUITE_P(Table, WiredControls,
                         testing::Combine(testing::Range<std::size_t>(0, rows().size()),
                                          testing::Values(Way::User, Way::Accessibility)),
                         row_name);

// Every visible control of the window is in the table (or deliberately not a control).
TEST_F(WiredControls, EveryVisibleControlHasARow) {
    // Not a table row: one window, checked once the window is exposed, without waiting for the
    // list.
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSet<QString> covered;
    for (const auto& row : rows()) {
        const auto target = QString::fromLatin1(row.target);
        // A row covers the last part of its target: an object name, the action's name for menus,
        // or the key text.
        covered.insert(target.section(QLatin1Char('/'), -1));
    }
    QStringList missing;
    // Visible buttons must be covered by object name; unnamed ones are listed by their text.
    for (auto* b : w.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&w) && !covered.contains(b->objectName()))
            missing << (b->objectName().isEmpty() ? b->text() : b->objectName());
    for (auto* menu : w.menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->menu() && !covered.contains(a->objectName()))
                missing << (a->objectName().isEmpty() ? a->text() : a->objectName());
    // Each shortcut's portable text must equal some key row's target, such as "Ctrl+Q".
    for (QAction* a : w.findChildren<QAction*>())
        if (!a->shortcut().isEmpty() && !covered.contains(a->shortcut().toString())) missing << a->shortcut().toString();
    // The six screen formats share one row: each is the same control with another value.
    missing.removeIf([](const QString& s) { return s.startsWith(QStringLiteral("action_mode_")); });
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

// The suite's single-letter keys never steal typing from the channel search.
TEST_F(WiredControls, TypingInTheSearchOnlyEditsTheField) {
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(delivered.wait(15000));
    test::ModalWatch modals;
    auto* search = w.findChild<QLineEdit*>(QStringLiteral("search_input"));
    search->setFocus();
    // The letters and the digit typed here are shortcuts elsewhere (G, H, P, M, the digits).
    // Backspace then removes the 7, leaving "gh p m".
    QTest::keyClicks(search, QStringLiteral("gh p m7"));
    QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_EQ(search->text(), "gh p m");
    // A dialog run with exec() would have been answered inside the keys; one opened with open()
    // would be the modal window now.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_TRUE(modals.dialogs.isEmpty()) << modals.dialogs.join(';').toStdString();
    // M mutes elsewhere; typed into the field, it must leave "muted" unset or false.
    EXPECT_FALSE(storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()).value("muted", false));
}

// The channel played when the window closed plays again once the list has loaded at the next start.
TEST_F(WiredControls, LastChannelResumesAtTheNextStart) {
    {
        MainWindow w;
        QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(delivered.wait(15000));
        const auto list = w.host().channels.channels();
        // A stream (local files are never kept as the last channel).
        ASSERT_TRUE(w.host().playback.play(std::make_shared<const Channel>((*list)[2]), host::PlayOrigin::List));
        w.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
    }
    // Closing stored that channel as last_channel in r32_settings.json.
    EXPECT_EQ(r32_stored()["last_channel"]["name"], "Aaa Filme Http");
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(delivered.wait(15000));
    test::ModalWatch modals;
    Fixture f{w, modals};
    // In the second window, once its list loads, the same channel plays again with no input.
    EXPECT_TRUE(now_playing(f, "Aaa Filme Http"));
    EXPECT_TRUE(is_playing(f));
}

// Digits then Enter tune at once (well before the number's pause ends); digits typed into the
// channel search stay in the field and tune nothing.
TEST_F(WiredControls, TypedNumberWithEnterAndInTheSearch) {
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(delivered.wait(15000));
    test::ModalWatch modals;
    Fixture f{w, modals};
    channels_page(f);
    ASSERT_FALSE(HasFatalFailure());
    // Started before the digit, so the elapsed check covers the whole time from key to play.
    QElapsedTimer since;
    since.start();
    QTest::keyClick(&w, Qt::Key_2);
    QTest::keyClick(&w, Qt::Key_Return);
    // Read right after Return with no wait, so the play must already have started.
    auto current = w.host().playback.current_channel();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name(), "Beta");
    // Under 1.5 s from the first key.
    EXPECT_LT(since.elapsed(), 1500);

    auto* search = w.findChild<QLineEdit*>(QStringLiteral("search_input"));
    search->setFocus();
    // A digit typed into the search field stays as text, and the status shows no channel-number
    // message.
    QTest::keyClicks(search, QStringLiteral("1"));
    EXPECT_EQ(search->text(), "1");
    EXPECT_FALSE(f.status().startsWith(QStringLiteral("Canal nº")));
}

}  // namespace
}  // namespace zelvo

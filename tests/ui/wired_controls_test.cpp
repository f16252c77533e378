// Every button, menu entry and key of the main window, activated as a user would (a click on the
// widget found by its object name, the entry triggered through its open menu, the key sent to the
// window) and a second way through the accessibility interface (the control's default action),
// each with its visible effect checked. Controls of features not built yet must be disabled or
// absent. Each row runs on a fresh window over a small list of real clips.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/favorites_store.h"
#include "core/storage.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_env.h"
#include "ui/main_window/main_window.h"
#include "ui/playlist_settings_dialog.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kListA = "0123456789abcdef0123456789abcde1";
constexpr const char* kListB = "0123456789abcdef0123456789abcde2";

enum class Way { User, Accessibility };
enum class Kind { Button, Menu, Key, Combo, Slider, Text, Item };
enum class Expect { Works, Disabled, Absent };

struct Fixture {
    MainWindow& w;
    test::ModalWatch& modals;
    bool saw(const char* class_name) const { return modals.dialogs.contains(QLatin1String(class_name)); }
    bool nothing_shown() const { return modals.boxes.empty() && modals.dialogs.isEmpty(); }
    template <typename T>
    T* find(const char* name) const {
        return w.findChild<T*>(QLatin1String(name));
    }
    media::Player* player() const { return w.host().playback.main_player(); }
    QString status() const { return w.statusBar()->currentMessage(); }
    QString title() const { return find<QLabel>("list_title_label")->text(); }
};

using Step = std::function<void(Fixture&)>;
using Check = std::function<testing::AssertionResult(Fixture&)>;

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

testing::AssertionResult wait_for(const std::function<bool()>& condition, const char* what, int ms = 15000) {
    if (QTest::qWaitFor(condition, ms)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not seen: " << what;
}

// ---- setups ----

void channels_page(Fixture& f) {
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
    channels_page(f);
    auto channel = f.w.host().channels.selected_channel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(f.w.host().playback.play(channel, host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->state() == media::PlayerState::Playing; }, 15000));
}

void seekable(Fixture& f) {
    playing(f);
    auto* forward = f.find<QPushButton>("btn_seek_forward");
    ASSERT_TRUE(QTest::qWaitFor([&] { return forward->isEnabled(); }, 10000)) << "the clip is seekable";
}

void favorites_page(Fixture& f) {
    f.w.host().channels.favorites().add(std::string((*f.w.host().channels.channels())[0].url()));
    QTest::mouseClick(f.find<QPushButton>("favoriteNavButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.title().startsWith(QStringLiteral("FAVORITOS")); }, 5000));
}

void fullscreen(Fixture& f) {
    QTest::keyClick(&f.w, Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.w.isFullScreen(); }, 5000));
}

// ---- effects ----

Check dialog(const char* class_name) {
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
    return wait_for([&] { return !f.w.isVisible() && f.player() == nullptr; }, "window closed, engine released", 8000);
}

Check status_is(const char* text) {
    return [text](Fixture& f) {
        return wait_for([&] { return f.status() == QString::fromUtf8(text); }, text, 5000);
    };
}

Check title_starts(const char* text) {
    return [text](Fixture& f) { return wait_for([&] { return f.title().startsWith(QString::fromUtf8(text)); }, text, 5000); };
}

testing::AssertionResult nothing_opened(Fixture& f) {
    // Anything opened would have run its dialog inside the activation, before this check.
    return f.nothing_shown() ? testing::AssertionSuccess()
                             : testing::AssertionFailure() << "opened " << f.modals.dialogs.join(';').toStdString()
                                                           << " and " << f.modals.boxes.size() << " message boxes";
}


// ---- the catalogue (a modal window: driven from inside its own event loop) ----

struct CatalogProbe {
    int cards = 0;
    QString pager;
    QStringList pages;
    int episode_rows = 0;
    bool catalog_open_after_episodes = false;
    bool closed = false;
};

CatalogProbe& probe() {
    static CatalogProbe p;
    return p;
}

void close_catalog(QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_close")), Qt::LeftButton); }

// Opens nothing itself: when the row's button opens the catalogue, `inside` acts on it (the
// default clicks the first card) and `in_episodes` on the episode window; both must end by closing.
Step catalog_inside(std::function<void(QDialog*)> inside, std::function<void(QDialog*)> in_episodes = {}) {
    return [inside, in_episodes](Fixture& f) {
        probe() = {};
        f.modals.on_dialog = [inside, in_episodes](QDialog* d) {
            const bool catalog = QLatin1String(d->metaObject()->className()) == QLatin1String("zelvo::MediaCatalogDialog");
            const bool episodes = d->objectName() == QLatin1String("episode_window");
            if (!catalog && !episodes) return false;
            QPointer<QDialog> guard(d);
            // Whatever goes wrong, the window does not stay open.
            QTimer::singleShot(10000, d, [guard] {
                if (guard) guard->reject();
            });
            QTimer::singleShot(50, d, [guard, catalog, inside, in_episodes] {
                if (!guard) return;
                if (catalog) {
                    probe().cards = static_cast<int>(guard->findChildren<QToolButton*>(QStringLiteral("catalog_card")).size());
                    QObject::connect(guard.data(), &QDialog::finished, guard.data(), [] { probe().closed = true; });
                    auto* pager = guard->findChild<QLabel*>(QStringLiteral("catalog_page_label"));
                    if (inside) {
                        inside(guard);
                    } else {
                        QTest::mouseClick(guard->findChildren<QToolButton*>(QStringLiteral("catalog_card")).front(), Qt::LeftButton);
                    }
                    if (pager) probe().pager = pager->text();
                    return;
                }
                probe().episode_rows = guard->findChild<QListWidget*>(QStringLiteral("episode_list"))->count();
                QPointer<QWidget> catalogue = guard->parentWidget();
                if (in_episodes) in_episodes(guard);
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
    if (!wait_for([&] { return f.saw("zelvo::MediaCatalogDialog") && probe().closed; }, "the catalogue, opened and closed"))
        return testing::AssertionFailure() << "the catalogue did not open and close";
    return wait_for([&] { return what(probe()); }, text, 3000);
}

testing::AssertionResult film_plays(Fixture& f) {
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
        if (auto r = catalog_seen(f, [](const CatalogProbe& p) { return p.closed && p.episode_rows == 2; }, "episodes shown"); !r)
            return r;
        if (auto r = is_playing(f); !r) return r;
        auto current = f.w.host().playback.current_channel();
        return current && current->name() == name ? testing::AssertionSuccess()
                                                  : testing::AssertionFailure() << "playing " << (current ? std::string(current->name()) : "nothing");
    };
}

void only_live_list(Fixture& f) {
    QSignalSpy delivered(&f.w, &MainWindow::playlist_delivered);
    auto* combo = f.find<QComboBox>("saved_playlist_combo");
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(delivered.wait(15000));
    ASSERT_TRUE(f.find<QLabel>("active_playlist_label")->text().endsWith(QStringLiteral("Lista B")));
}

Check box_says(const char* text) {
    return [text](Fixture& f) {
        return wait_for([&] { return !f.modals.boxes.empty() && f.modals.boxes.back().text.startsWith(QString::fromUtf8(text)); },
                        text, 10000);
    };
}

// When the row's button opens the dialog of that class, the button with that text is clicked in it
// once; what it opens is answered by the watch, then the dialog itself is closed.
Step click_inside(const char* class_name, const char* text) {
    return [class_name, text](Fixture& f) {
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
                ADD_FAILURE() << "no button " << text;
                guard->reject();
            });
            return true;
        };
    };
}

// ---- the table ----

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // Top bar.
        {"OpenFile", Kind::Button, "btn_open_file_top", Expect::Works, {}, dialog("QFileDialog")},
        {"Settings", Kind::Button, "btn_config_top", Expect::Works, {}, dialog("zelvo::PlaylistSettingsDialog")},
        {"Refresh", Kind::Button, "btn_refresh_top", Expect::Works, {},
         [](Fixture& f) {
             // The refresh runs in the background: it ends in a delivery or a failure either way.
             QSignalSpy delivered(&f.w, &MainWindow::playlist_delivered);
             QSignalSpy failed(&f.w, &MainWindow::playlist_failed);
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
             auto* list = d->findChild<QListWidget*>(QStringLiteral("catalog_category_list"));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
             close_catalog(d);
         }),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.pager == QStringLiteral("1 / 1   •   2"); }, "the Demo films only"); },
         false},
        {"CatalogSearch", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) {
             QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("catalog_search")), QStringLiteral("filme 5"));
             close_catalog(d);
         }),
         [](Fixture& f) { return catalog_seen(f, [](const CatalogProbe& p) { return p.pager == QStringLiteral("1 / 1   •   10"); }, "ten matches"); },
         false},
        {"CatalogPages", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) {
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
             auto* list = e->findChild<QListWidget*>(QStringLiteral("episode_list"));
             const QPoint at = list->visualItemRect(list->item(1)).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         }),
         episode_plays("Gama S01E02"), false},
        {"CatalogClose", Kind::Button, "btn_movies_top", Expect::Works,
         catalog_inside([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("catalog_close")), Qt::LeftButton); }),
         [](Fixture& f) {
             return catalog_seen(f, [&f](const CatalogProbe& p) { return p.closed && !f.w.host().playback.current_channel(); },
                                 "closed, nothing plays");
         },
         false},
        {"Details", Kind::Button, "btn_details_top", Expect::Works, playing, dialog("zelvo::MediaDetailsDialog")},
        {"DetailsNothing", Kind::Button, "btn_details_top", Expect::Works, {},
         box_says("Selecione ou reproduza um conteúdo primeiro.")},
        {"Language", Kind::Combo, "language_combo", Expect::Works, {},
         [](Fixture& f) {
             return wait_for([&] { return f.w.menuBar()->actions().at(0)->text() == QStringLiteral("File"); },
                             "menus in English");
         }},
        {"ScreenMode", Kind::Combo, "screen_mode_combo", Expect::Works, {},
         [](Fixture& f) {
             auto* action = f.w.findChild<QAction*>(QStringLiteral("action_mode_16_9"));
             return wait_for([&] { return action && action->isChecked(); }, "16:9 chosen");
         }},
        {"FullscreenTop", Kind::Button, "btn_fullscreen_top", Expect::Works, {}, is_fullscreen},
        {"Search", Kind::Text, "search_input", Expect::Works, channels_page,
         [](Fixture& f) {
             auto* list = f.find<QListView>("channel_list");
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
             return wait_for([&] { return !f.player()->is_active() && f.status() == QStringLiteral("Parado"); }, "stopped");
         }},
        {"Favorite", Kind::Button, "btn_favorite", Expect::Works, channels_page,
         [](Fixture& f) {
             const auto url = std::string(f.w.host().channels.selected_channel()->url());
             return wait_for([&] { return f.w.host().channels.favorites().contains(url); }, "selected channel in favourites");
         }},
        {"Pip", Kind::Button, "btn_pip", Expect::Disabled, channels_page, nothing_opened},
        {"Record", Kind::Button, "btn_rec", Expect::Disabled, playing, nothing_opened},
        {"GoLive", Kind::Button, "btn_golive", Expect::Absent, {}, nothing_opened},
        {"Audio", Kind::Button, "btn_audio", Expect::Works, {}, dialog("zelvo::AudioVideoEqualizerDialog")},
        {"Image", Kind::Button, "btn_image", Expect::Works, {}, dialog("zelvo::AudioVideoEqualizerDialog")},
        {"Brand", Kind::Button, "btn_brand", Expect::Works, {}, dialog("zelvo::AboutDialog")},
        {"FullscreenStrip", Kind::Button, "btn_fullscreen", Expect::Works, {}, is_fullscreen},
        {"Mute", Kind::Button, "btn_mute", Expect::Works, {},
         [](Fixture&) {
             return wait_for([&] {
                 return storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()).value("muted", false);
             }, "muted stored");
         }},
        {"Volume", Kind::Slider, "volume_slider", Expect::Works, {},
         [](Fixture& f) {
             return wait_for([&] { return f.find<QLabel>("volume_label")->text() != QStringLiteral("80%"); }, "volume changed");
         }},
        {"SeekForward", Kind::Button, "btn_seek_forward", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 9000; }, "ten seconds on"); }},
        {"SeekBack", Kind::Button, "btn_seek_back", Expect::Works,
         [](Fixture& f) {
             seekable(f);
             f.player()->set_time_ms(15000);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.player()->time_ms() >= 14000; }, 10000));
         },
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() < 12000; }, "ten seconds back"); }},
        {"SeekSlider", Kind::Slider, "seek_slider", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 4000; }, "moved by the slider"); }},
        {"CloseButton", Kind::Button, "closeButton", Expect::Works, {}, is_closed},
        {"SavedListPicker", Kind::Combo, "saved_playlist_combo", Expect::Works, {},
         [](Fixture& f) {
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
             return wait_for([&] { return combo->currentData().toString() == QStringLiteral("4_3"); }, "4:3 chosen");
         }},
        {"MenuPip", Kind::Menu, "menu_view/action_pip", Expect::Disabled, {}, nothing_opened},
        {"MenuAbout", Kind::Menu, "menu_about/action_about", Expect::Works, {}, dialog("zelvo::AboutDialog")},
        {"MenuTechnical", Kind::Menu, "menu_about/action_technical_info", Expect::Works, {},
         dialog("zelvo::AboutDialog")},
        // Keys.
        {"KeyF11", Kind::Key, "F11", Expect::Works, {}, is_fullscreen},
        {"KeyEscape", Kind::Key, "Esc", Expect::Works, fullscreen,
         [](Fixture& f) { return wait_for([&] { return !f.w.isFullScreen(); }, "back to the window", 5000); }},
        {"KeyCtrlQ", Kind::Key, "Ctrl+Q", Expect::Works, {}, is_closed},
        {"KeyCtrlT", Kind::Key, "Ctrl+T", Expect::Works, {}, dialog("zelvo::ChannelTesterDialog")},
        {"KeyCtrlG", Kind::Key, "Ctrl+G", Expect::Disabled, {}, nothing_opened},
        // Feature suite: top-row buttons and keys.
        {"HomeTop", Kind::Button, "btn_home_top", Expect::Works, {}, dialog("zelvo::HomeDialog")},
        {"SearchTop", Kind::Button, "btn_search_top", Expect::Works, {}, dialog("zelvo::GlobalSearchDialog")},
        {"GuideTop", Kind::Button, "btn_guide_top", Expect::Works, {}, dialog("zelvo::suite::EPGDialog")},
        {"MoreTop", Kind::Button, "btn_more_top", Expect::Works, {}, dialog("zelvo::suite::CenterDialog")},
        {"KeyH", Kind::Key, "H", Expect::Works, {}, dialog("zelvo::HomeDialog")},
        {"KeyG", Kind::Key, "G", Expect::Works, {}, dialog("zelvo::suite::EPGDialog")},
        {"KeyCtrlF", Kind::Key, "Ctrl+F", Expect::Works, {}, dialog("zelvo::GlobalSearchDialog")},
        {"KeyP", Kind::Key, "P", Expect::Works, {}, dialog("zelvo::suite::PlayerPlusDialog")},
        {"KeySpace", Kind::Key, "Space", Expect::Works, playing,
         [](Fixture& f) { return wait_for([&] { return f.player()->state() == media::PlayerState::Paused; }, "paused"); }},
        {"KeyRight", Kind::Key, "Right", Expect::Works, seekable,
         [](Fixture& f) { return wait_for([&] { return f.player()->time_ms() >= 9000; }, "ten seconds on"); }},
        {"KeyLeft", Kind::Key, "Left", Expect::Works,
         [](Fixture& f) {
             seekable(f);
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
    };
    return table;
}

// ---- activation ----

QAction* menu_action(MainWindow& w, const QString& path, QMenu** owner) {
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
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface) return nullptr;
    *name = iface->text(QAccessible::Name);
    return iface->actionInterface();
}

testing::AssertionResult activate(Fixture& f, const Row& row, Way way) {
    auto& w = f.w;
    switch (row.kind) {
    case Kind::Button: {
        auto* b = f.find<QAbstractButton>(row.target);
        if (!b) return testing::AssertionFailure() << "no button " << row.target;
        if (way == Way::User) {
            QTest::mouseClick(b, Qt::LeftButton);
            return testing::AssertionSuccess();
        }
        QString name;
        auto* actions = accessible_actions(b, &name);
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
            menu->popup(w.mapToGlobal(QPoint(10, 10)));
            if (!QTest::qWaitForWindowExposed(menu)) return testing::AssertionFailure() << "menu not shown";
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return testing::AssertionSuccess();
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; iface && i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            QString shown = action->text().split(QLatin1Char('\t')).front();
            shown.replace(QLatin1String("&&"), QLatin1String("&"));
            if (!child || child->text(QAccessible::Name) != shown) continue;
            if (child->text(QAccessible::Name).trimmed().isEmpty())
                return testing::AssertionFailure() << row.target << " has no accessible name";
            if (auto* actions = child->actionInterface(); actions && !actions->actionNames().isEmpty())
                actions->doAction(actions->actionNames().front());
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "menu entry not in the accessibility tree: " << row.target;
    }
    case Kind::Key: {
        const QKeySequence key(QString::fromLatin1(row.target));
        QTest::keySequence(&w, key);
        return testing::AssertionSuccess();
    }
    case Kind::Combo: {
        auto* combo = f.find<QComboBox>(row.target);
        if (!combo) return testing::AssertionFailure() << "no combo " << row.target;
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        return testing::AssertionSuccess();
    }
    case Kind::Slider: {
        auto* slider = f.find<QSlider>(row.target);
        if (!slider) return testing::AssertionFailure() << "no slider " << row.target;
        if (way == Way::User) {
            slider->setFocus();
            QTest::keyClick(slider, Qt::Key_PageUp);
            return testing::AssertionSuccess();
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(slider);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            return testing::AssertionFailure() << row.target << " has no accessible name";
        auto* value = iface->valueInterface();
        if (!value) return testing::AssertionFailure() << row.target << " has no accessible value";
        const int now = slider->value();
        value->setCurrentValue(now + std::max(5, slider->pageStep()) <= slider->maximum() ? now + std::max(5, slider->pageStep())
                                                                                         : now - 5);
        return testing::AssertionSuccess();
    }
    case Kind::Text: {
        auto* edit = f.find<QLineEdit>(row.target);
        if (!edit) return testing::AssertionFailure() << "no field " << row.target;
        if (way == Way::User) {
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
    case Kind::Item: {
        auto* view = f.find<QAbstractItemView>(row.target);
        if (!view || view->model()->rowCount() == 0) return testing::AssertionFailure() << "no rows in " << row.target;
        const QModelIndex first = view->model()->index(0, 0);
        view->scrollTo(first);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        return testing::AssertionSuccess();
    }
    }
    return testing::AssertionFailure() << "unknown kind";
}

QObject* target_object(Fixture& f, const Row& row) {
    if (row.kind == Kind::Menu) {
        QMenu* menu = nullptr;
        return menu_action(f.w, QString::fromLatin1(row.target), &menu);
    }
    if (row.kind == Kind::Key) {
        for (QAction* a : f.w.findChildren<QAction*>())
            if (a->shortcut() == QKeySequence(QString::fromLatin1(row.target))) return a;
        return nullptr;
    }
    return f.w.findChild<QWidget*>(QLatin1String(row.target));
}

bool enabled(QObject* o) {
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
    static inline test::TempDir* media_dir = nullptr;
    static inline test::TestHttpServer* film_server = nullptr;

    static void SetUpTestSuite() {
        media_dir = new test::TempDir("wired");
        for (const char* name : {"alfa", "beta", "gama"}) {
            const auto clip = media_dir->path() / (std::string(name) + ".mkv");
            ASSERT_TRUE(test::make_clip(clip, {.seconds = 30}));
        }
        film_server = new test::TestHttpServer(
            [](const test::TestRequest& req, test::TestConnection& c) { serve_film(media_dir->path() / "alfa.mkv", req, c); });
    }
    static void TearDownTestSuite() {
        delete film_server;
        film_server = nullptr;
        delete media_dir;
        media_dir = nullptr;
    }

    void SetUp() override {
        test::prepare_window_test();
        test::clear_window_data();
        const auto dir = media_dir->path();
        const std::string base = "file://" + dir.string() + "/";
        std::ofstream a(dir / "a.m3u");
        a << "#EXTM3U\n#EXTINF:-1 group-title=\"Demo\",Alfa\n" << base << "alfa.mkv\n"
          << "#EXTINF:-1 group-title=\"Demo\",Beta\n" << base << "beta.mkv\n";
        // Enough films for two catalogue pages (the first card comes over HTTP), and a series of two episodes.
        a << "#EXTINF:-1 group-title=\"Filmes Demo\",Aaa Filme Http\n" << film_server->url("/filme.mkv") << "\n";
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
        storage::save_json(storage::app_path(storage::SETTINGS_FILE),
                           json{{"active_playlist_id", kListA}, {"active_playlist_name", "Lista A"}});
    }
};

TEST_P(WiredControls, ActivatedAsAUserWould) {
    const auto& [index, way] = GetParam();
    const Row& row = rows()[index];
    if (way == Way::Accessibility && (!row.accessible_way || row.kind == Kind::Key || row.kind == Kind::Combo))
        GTEST_SKIP() << "no accessibility default action for this kind of control";

    auto* window = new MainWindow;
    QPointer<MainWindow> guard(window);
    QSignalSpy delivered(window, &MainWindow::playlist_delivered);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(delivered.wait(15000)) << "the active list loads";
    test::ModalWatch modals;
    Fixture f{*window, modals};
    if (row.setup) row.setup(f);
    if (HasFatalFailure()) return;
    modals.boxes.clear();
    modals.dialogs.clear();

    QObject* target = target_object(f, row);
    switch (row.expect) {
    case Expect::Absent: {
        auto* widget = qobject_cast<QWidget*>(target);
        EXPECT_TRUE(!widget || !widget->isVisible()) << row.target << " is shown";
        break;
    }
    case Expect::Disabled:
        ASSERT_TRUE(target) << "control not found: " << row.target;
        EXPECT_FALSE(enabled(target)) << row.target << " is enabled but its feature is not built";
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
    if (guard) {
        guard->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !guard->isVisible(); }, 5000));
        delete guard.data();
    }
}

std::string row_name(const testing::TestParamInfo<std::tuple<std::size_t, Way>>& info) {
    return std::string(rows()[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) == Way::User ? "_User" : "_Accessibility");
}

INSTANTIATE_TEST_SUITE_P(Table, WiredControls,
                         testing::Combine(testing::Range<std::size_t>(0, rows().size()),
                                          testing::Values(Way::User, Way::Accessibility)),
                         row_name);

// Every visible control of the window is in the table (or deliberately not a control).
TEST_F(WiredControls, EveryVisibleControlHasARow) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSet<QString> covered;
    for (const auto& row : rows()) {
        const auto target = QString::fromLatin1(row.target);
        covered.insert(target.section(QLatin1Char('/'), -1));
    }
    QStringList missing;
    for (auto* b : w.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&w) && !covered.contains(b->objectName()))
            missing << (b->objectName().isEmpty() ? b->text() : b->objectName());
    for (auto* menu : w.menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->menu() && !covered.contains(a->objectName()))
                missing << (a->objectName().isEmpty() ? a->text() : a->objectName());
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
    QTest::keyClicks(search, QStringLiteral("gh p m7"));
    QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_EQ(search->text(), "gh p m");
    QTest::qWait(0);
    EXPECT_TRUE(modals.dialogs.isEmpty()) << modals.dialogs.join(';').toStdString();
    EXPECT_FALSE(storage::load_json(storage::app_path(storage::SETTINGS_FILE), json::object()).value("muted", false));
}

// The settings dialog's guide box works with the suite's guide (without it: "Módulo EPG ainda não
// inicializado."), and saving there stores the suite's source.
TEST_F(WiredControls, SettingsGuideBoxReachesTheSuite) {
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto guide = media_dir->path() / "guia.xml";
    std::ofstream(guide) << "<tv><programme channel=\"c\" start=\"20270115070000 +0000\"><title>T</title></programme></tv>";
    QString status;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PlaylistSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        status = dialog->epg_status->text();
        dialog->epg_input->setText(QString::fromStdString(guide.string()));
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        dialog->save_epg(true);
        dialog->reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btn_config_top")), Qt::LeftButton);
    EXPECT_EQ(status, "Nenhuma lista EPG configurada.");
    const json config = storage::load_json(storage::app_path("complete_suite/epg_config.json"), json::object());
    EXPECT_EQ(config.value("source", std::string()), guide.string());
}

}  // namespace
}  // namespace zelvo

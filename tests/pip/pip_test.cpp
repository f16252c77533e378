// The picture-in-picture on a fake host under Xvfb: the selector, the window's placement and
// resizing, a real silent PiP engine, the takeover on a real main player, and the streams a
// loopback provider sees.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "core/audio_engine.h"
#include "core/favorites_store.h"
#include "core/pip/pip_rules.h"
#include "core/settings_store.h"
#include "core/storage.h"
#include "features/pip/pip_feature.h"
#include "features/pip/pip_selector.h"
#include "features/pip/pip_window.h"
#include "media/engines.h"
#include "media/player.h"
#include "media/player_native.h"  // decoding statistics
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "support/queued_events.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"
#include "ui/video_frame.h"

// libVLC's video plugins leak small blocks at unload (see playback_test).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Builds a shared immutable channel; the swap test compares these pointers by identity, so the
// same object has to be passed around.
std::shared_ptr<const Channel> ch(const std::string& name, const std::string& group, const std::string& url) {
    return std::make_shared<const Channel>(Channel::make(name, group, "", url));
}

// The channels are copied into a shared const vector, the form the host's list takes.
ChannelList list_of(std::initializer_list<Channel> channels) {
    return std::make_shared<const std::vector<Channel>>(channels);
}

template <class T>
T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// Finds the first push button under root whose caption is exactly text, for buttons looked up by
// caption; nullptr when none matches.
QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Collects the display text of every row in column 0, which for channel rows is "name\ngroup" as
// row_text builds it.
QStringList rows_of(QListView* view) {
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, 0).data().toString();
    return out;
}

// Blocks of sound libVLC decoded for the player's current media.
int decoded_audio(media::Player& player) {
    // Zeroed so that a player with no current media reports 0; get_media returns a retained
    // reference, hence the release after the statistics are read.
    libvlc_media_stats_t stats{};
    if (libvlc_media_t* current = libvlc_media_player_get_media(player.native().player)) {
        libvlc_media_get_stats(current, &stats);
        libvlc_media_release(current);
    }
    return stats.i_decoded_audio;
}

QString result_title(QWidget* d) { return child<QLabel>(d, QStringLiteral("pipResultTitle"))->text(); }

// Each test gets a fresh FakeHost and PipFeature. The clips and their loopback server are built
// once per suite: three 30-second 320×240 25 fps clips served at /a.ts, /b.ts and /c.ts.
class PipTest : public ::testing::Test {
protected:
    static inline test::TempDir* dir = nullptr;
    static inline std::unique_ptr<test::StreamServer> server;

    static void SetUpTestSuite() {
        dir = new test::TempDir("pip");
        for (const char* n : {"a", "b", "c"})
            ASSERT_TRUE(test::make_clip(dir->path() / (std::string(n) + ".ts"),
                                        {.seconds = 30, .width = 320, .height = 240, .fps = 25}));
        // stream() builds channel addresses from this server, and its open_count, overlapped and
        // connections show which streams the players held.
        server = std::make_unique<test::StreamServer>(std::map<std::string, fs::path>{
            {"/a.ts", dir->path() / "a.ts"}, {"/b.ts", dir->path() / "b.ts"}, {"/c.ts", dir->path() / "c.ts"}});
    }
    static void TearDownTestSuite() {
        // The server is dropped before the directory holding the clip files it serves is deleted.
        server.reset();
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        // These tests need a real X11 platform (Xvfb) for window placement, exposure and on-screen
        // pixels.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A static switch, cleared before each test; the resize tests here drive resizing only
        // through synthetic mouse presses, moves and releases.
        pip_ui::PiPWindow::try_system_resize = false;
        // A fixed, exposed main window gives corner_position a known frame to compare the PiP
        // against.
        host.parent.setGeometry(40, 40, 1100, 700);
        host.parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.parent));
    }

    // Runs the action and gives the selector to `drive` once it shows; `drive` returns what ends it
    // inside its own loop (accept or reject).
    bool with_selector(QAction* action, const std::function<void(pip_ui::PiPChannelSelectorDialog*)>& drive) {
        // selector_opening fires while trigger() runs, before the selector's loop starts, so
        // anything in drive that ends the dialog must be queued, as the tests do with zero-delay
        // timers. The lambda captures locals by reference, so the connection is removed before
        // they go out of scope.
        bool opened = false;
        auto c = QObject::connect(feature.get(), &PipFeature::selector_opening, [&] {
            opened = true;
            // Looks for the selector as the active modal window first, then as a child of the main
            // window.
            auto* d = qobject_cast<pip_ui::PiPChannelSelectorDialog*>(QApplication::activeModalWidget());
            if (!d) d = host.parent.findChild<pip_ui::PiPChannelSelectorDialog*>();
            drive(d);
        });
        action->trigger();
        QObject::disconnect(c);
        return opened;
    }

    // A channel in group "Testes" whose address points at the loopback server.
    std::shared_ptr<const Channel> stream(const std::string& name, const std::string& path) {
        return ch(name, "Testes", server->url(path));
    }

    test::FakeHost host;
    // Members initialise in declaration order, so host already exists here; the test audio options
    // are set before the feature and its players are created.
    std::unique_ptr<PipFeature> feature = [this] {
        // ALSA's null device keeps the volume and mute it is given ("adummy" keeps none).
        media::set_extra_instance_options_for_tests({"--aout=alsa", "--alsa-audio-device=null"});
        host.declare(QStringLiteral("pip"));
        auto f = std::make_unique<PipFeature>(host.host());
        f->start();
        return f;
    }();
    void TearDown() override {
        // The feature is shut down before it is destroyed; the host is destroyed after it.
        if (feature) feature->shutdown();
        feature.reset();
    }
};

// Of five channels, CNN Brasil is playing, "Oculto" is hidden by the row filter and "Sem endereço"
// has no address, leaving two eligible channels in two groups.
TEST_F(PipTest, SelectorOffersOnlyEligibleChannelsAndSearchesGroupsToo) {
    host.list = list_of({Channel::make("Globo", "Abertos", "", "http://h/1"),
                         Channel::make("CNN Brasil", "Notícias", "", "http://h/2"),
                         Channel::make("Esporte", "World News Sports", "", "http://h/3"),
                         Channel::make("Sem endereço", "Abertos", "", ""),
                         Channel::make("Oculto", "XXX", "", "http://h/5")});
    host.playing = ch("CNN Brasil", "Notícias", "http://h/2");
    host.add_row_filter([](const Channel& c) { return c.group() != "XXX"; });
    QStringList all_rows, news_rows, groups;
    QString info;
    ASSERT_TRUE(with_selector(host.action(QStringLiteral("pip")), [&](pip_ui::PiPChannelSelectorDialog* d) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Escolher canal para o PiP"));
        info = child<QLabel>(d, QStringLiteral("pipSelectorInfo"))->text();
        auto* groups_list = child<QListWidget>(d, QStringLiteral("groupsList"));
        for (int i = 0; i < groups_list->count(); ++i) groups << groups_list->item(i)->text();
        // "Todos os canais" → the channels page of every eligible channel, first row selected.
        QTest::mouseClick(groups_list->viewport(), Qt::LeftButton, {},
                          groups_list->visualItemRect(groups_list->item(0)).center());
        auto* rows = child<QListView>(d, QStringLiteral("pipChannelList"));
        all_rows = rows_of(rows);
        // The heading counts eligible channels only: 2.
        EXPECT_EQ(result_title(d), QStringLiteral("CANAIS • TODOS  (2)"));
        EXPECT_EQ(rows->currentIndex().row(), 0);
        // Typing "news" matches Esporte through its group "World News Sports", not its name.
        QTest::keyClicks(child<QLineEdit>(d, QStringLiteral("pipSearch")), QStringLiteral("news"));
        news_rows = rows_of(rows);
        // Narrow: the short texts.
        d->resize(500, 640);
        // At 500 px wide the navigation buttons show short captions, "(0)" being the PiP favourite
        // count; at 760 px the long caption returns.
        EXPECT_EQ(child<QPushButton>(d, QStringLiteral("navButton"))->text(), QStringLiteral("☰ Canais"));
        EXPECT_EQ(child<QPushButton>(d, QStringLiteral("favoriteNavButton"))->text(), QStringLiteral("★ PiP (0)"));
        d->resize(760, 680);
        EXPECT_EQ(child<QPushButton>(d, QStringLiteral("navButton"))->text(), QStringLiteral("☰ Todos os canais"));
        // The zero timer tied to d makes the click run inside the selector's own loop, where
        // Cancelar closes it.
        QTimer::singleShot(0, d, [d] { QTest::mouseClick(button(d, QStringLiteral("Cancelar")), Qt::LeftButton); });
    }));
    EXPECT_EQ(groups, (QStringList{"Todos os canais\n2 canais", "Abertos\n1 canal", "World News Sports\n1 canal"}));
    EXPECT_EQ(all_rows, (QStringList{"Globo\nAbertos", "Esporte\nWorld News Sports"}));
    EXPECT_EQ(news_rows, (QStringList{"Esporte\nWorld News Sports"}));
    // There is no dedicated list and no active_playlist_name, so the source reads "Lista
    // principal".
    EXPECT_TRUE(info.startsWith(QStringLiteral("Canal principal: CNN Brasil\nFonte do PiP: Lista principal\n")));
    // Cancelling starts no PiP.
    EXPECT_EQ(feature->pip_channel(), nullptr);
}

// The first trigger finds no list at all. The second finds a list whose only channel is the one
// playing, so no channel is eligible. Each case shows its own message box.
TEST_F(PipTest, NoListAndNoEligibleChannelTellTheUser) {
    test::ModalWatch modals;
    host.action(QStringLiteral("pip"))->trigger();
    host.list = list_of({Channel::make("Único", "G", "", "http://h/1")});
    host.playing = ch("Único", "G", "http://h/1");
    host.action(QStringLiteral("pip"))->trigger();
    ASSERT_EQ(modals.boxes.size(), 2u);
    EXPECT_EQ(modals.boxes[0].text, QStringLiteral("Carregue uma playlist antes de escolher um canal para o PiP."));
    EXPECT_EQ(modals.boxes[1].text, QStringLiteral("Não há outro canal disponível para abrir no PiP."));
}

TEST_F(PipTest, FavouritesAreWrittenSortedAndARemovedOneLeavesTheFavouritesPage) {
    // Zeta comes before Alfa in the list.
    host.list = list_of({Channel::make("Zeta", "G", "", "http://h/z"), Channel::make("Alfa", "G", "", "http://h/a")});
    QStringList after_add, fav_page_before, fav_page_after;
    QString fav_button_after_add, nav_after_add;
    ASSERT_TRUE(with_selector(host.action(QStringLiteral("pip")), [&](pip_ui::PiPChannelSelectorDialog* d) {
        auto* groups_list = child<QListWidget>(d, QStringLiteral("groupsList"));
        QTest::mouseClick(groups_list->viewport(), Qt::LeftButton, {},
                          groups_list->visualItemRect(groups_list->item(0)).center());
        auto* rows = child<QListView>(d, QStringLiteral("pipChannelList"));
        auto* fav = button(d, QStringLiteral("☆ Favoritar no PiP"));
        ASSERT_NE(fav, nullptr);
        QTest::mouseClick(fav, Qt::LeftButton);  // Zeta
        rows->setCurrentIndex(rows->model()->index(1, 0));
        QTest::mouseClick(fav, Qt::LeftButton);  // Alfa
        ASSERT_TRUE(test::queued_events_ran());
        after_add = rows_of(rows);
        fav_button_after_add = fav->text();
        nav_after_add = child<QPushButton>(d, QStringLiteral("favoriteNavButton"))->text();
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("favoriteNavButton")), Qt::LeftButton);
        fav_page_before = rows_of(rows);
        rows->setCurrentIndex(rows->model()->index(0, 0));
        // On the favourites page, removing the current row drops it from the page at once.
        QTest::mouseClick(fav, Qt::LeftButton);  // removes Zeta
        fav_page_after = rows_of(rows);
        QTimer::singleShot(0, d, [d] { d->reject(); });
    }));
    // Rows keep list order after favouriting, both starred, and the button turns into its remove
    // form for a favourite row.
    EXPECT_EQ(after_add, (QStringList{"★ Zeta\nG", "★ Alfa\nG"}));
    EXPECT_EQ(fav_button_after_add, QStringLiteral("★ Remover dos Favoritos PiP"));
    EXPECT_EQ(nav_after_add, QStringLiteral("★ Favoritos PiP (2)"));
    EXPECT_EQ(fav_page_before, (QStringList{"★ Zeta\nG", "★ Alfa\nG"}));
    EXPECT_EQ(fav_page_after, (QStringList{"★ Alfa\nG"}));
    EXPECT_EQ(host.statuses.back(), QStringLiteral("Removido dos Favoritos PiP."));
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), QStringLiteral("Adicionado aos Favoritos PiP.")),
              host.statuses.end());
    // The store is flushed before the file is read; only Alfa's address remains in the saved
    // array.
    ASSERT_TRUE(host.pip_favorites().flush());
    std::ifstream in(storage::app_path(storage::PIP_FAVORITES_FILE));
    EXPECT_EQ(json::parse(in), json::array({"http://h/a"}));
}

// With the dedicated list switched on, triggering the action asks the host for the PiP list once;
// the list itself is handed in through pip_list_delivered.
TEST_F(PipTest, DedicatedListOpensTheSelectorOnceTheOverlayIsGoneOrAfterThirtyTries) {
    auto& s = host.settings();
    s.set("pip_use_dedicated", true);
    s.set("pip_playlist_url", "http://127.0.0.1:1/pip.m3u");
    host.list = list_of({Channel::make("Principal", "G", "", "http://h/1")});
    int opened = 0;
    // Each opening is counted and the selector is rejected on a zero timer, so the dialog closes
    // inside its own loop.
    QObject::connect(feature.get(), &PipFeature::selector_opening, feature.get(), [&] {
        ++opened;
        QTimer::singleShot(0, [] {
            // The active modal widget at that moment is taken to be a QDialog.
            if (auto* d = QApplication::activeModalWidget()) static_cast<QDialog*>(d)->reject();
        });
    });
    host.action(QStringLiteral("pip"))->trigger();
    EXPECT_EQ(host.pip_list_requests, 1);
    // The list arrives while its overlay still fades: nothing opens until it is gone.
    host.overlay_shown = true;
    host.pip_list = list_of({Channel::make("Só PiP", "P", "", "http://p/1")});
    emit host.events.pip_list_delivered(1);
    // While the host reports its overlay as shown, the feature keeps retrying and opens nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return feature->selector_retries() > 2; }, 5000));
    EXPECT_EQ(opened, 0);
    host.overlay_shown = false;
    // Once the overlay is gone, the next retry opens the selector.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 2000));

    // Under another modal window it waits 30 tries, then opens anyway.
    QDialog other(&host.parent);
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &other; }, 2000));
    host.action(QStringLiteral("pip"))->trigger();  // loaded already: scheduled at once
    // opened is already 1, so this returns at once; the next two lines check that the selector did
    // not open under the other modal window straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened >= 1; }, 5000));
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_EQ(opened, 1);
    int retries_seen = 0;
    // The largest retry count seen while waiting must reach max_retries before the selector opens
    // anyway.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        retries_seen = std::max(retries_seen, feature->selector_retries());
        return opened == 2;
    }, 8000));
    EXPECT_EQ(retries_seen, PipFeature::max_retries);
}

// A started PiP: its picture, no sound track, the main player's volume unchanged.
TEST_F(PipTest, StartedPipShowsAPictureWithoutSoundAndLeavesTheMain) {
    // A real main player that the host points at; host.player is cleared at the end, before this
    // local is destroyed.
    media::Player main(media::main_instance_options());
    host.player = &main;
    ASSERT_TRUE(host.play(stream("Principal", "/a.ts"), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000));
    ASSERT_TRUE(main.set_volume(55));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.volume() == 55; }, 5000));

    feature->start_pip_channel(stream("Filho", "/b.ts"));
    auto* w = feature->window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->title()->text(), QStringLiteral("PiP • Filho"));
    // No pip_size is stored, so the window opens at the default size.
    EXPECT_EQ(w->size(), pip::kDefaultSize);
    EXPECT_EQ(host.statuses.back(), QStringLiteral(
        "PiP isolado: Filho • somente vídeo • áudio permanece exclusivo da tela principal"));
    media::Player* p = feature->pip_player();
    QSignalSpy outputs(p, &media::Player::video_output);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state() == media::PlayerState::Playing; }, 20000));
    // More than 40 colours on the PiP surface is taken as a real picture; the count is printed on
    // failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::colours_on_screen(w->surface()) > 40; }, 15000))
        << test::colours_on_screen(w->surface());
    // No sound track is chosen and no audio block is decoded, while the main player keeps its
    // volume of 55 and keeps playing.
    EXPECT_EQ(p->audio_track(), -1) << "no sound track chosen";
    EXPECT_EQ(decoded_audio(*p), 0);
    EXPECT_EQ(main.volume(), 55);
    EXPECT_EQ(main.state(), media::PlayerState::Playing);

    // "✕": the PiP stops and its stream goes.
    QTest::mouseClick(child<QPushButton>(w, QStringLiteral("pipCloseButton")), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(host.statuses.back(), QStringLiteral("PiP fechado."));
    // After closing, the server counts no open connection to /b.ts within 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/b.ts") == 0; }, 5000));
    host.player = nullptr;
}

// While the main player is paused, the PiP is swapped for an audible player on the same channel;
// unpausing swaps it back to a silent one.
TEST_F(PipTest, PauseHandsTheSoundToThePipAndPlayTakesItBackWithOneStreamAtATime) {
    media::Player main(media::main_instance_options());
    host.player = &main;
    // The host's volume of 64 is what the audible player gets, after effective_volume applies the
    // settings.
    host.volume_value = 64;
    ASSERT_TRUE(host.play(stream("Principal", "/a.ts"), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000));
    feature->start_pip_channel(stream("Filho", "/c.ts"));
    auto* w = feature->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feature->pip_player()->state() == media::PlayerState::Playing; }, 20000));

    host.set_paused(true);
    // The 🔊 in the title marks the takeover; the audible player is a separate Player from the
    // silent one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->title()->text() == QStringLiteral("PiP 🔊 • Filho"); }, 5000));
    EXPECT_EQ(w->hint()->text(), QStringLiteral("🔊 COM SOM enquanto a tela principal está pausada"));
    media::Player* audible = feature->audible_player();
    ASSERT_NE(audible, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return audible->state() == media::PlayerState::Playing; }, 20000));
    const int want = audio_engine::effective_volume(host.settings().map(), 64);
    EXPECT_TRUE(QTest::qWaitFor([&] { return audible->volume() == want; }, 3000)) << audible->volume();
    EXPECT_TRUE(QTest::qWaitFor([&] { return decoded_audio(*audible) > 0; }, 10000));
    // Mute follows the host's muted value both ways; muted() is optional, so an unknown state
    // matches neither value.
    host.muted_value = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return audible->muted() == std::optional<bool>(true); }, 3000));
    host.muted_value = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return audible->muted() == std::optional<bool>(false); }, 3000));

    host.set_paused(false);
    // The title is restored as soon as set_paused(false) returns, with no wait.
    EXPECT_EQ(w->title()->text(), QStringLiteral("PiP • Filho"));
    EXPECT_FALSE(feature->takeover_active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return feature->pip_player()->state() == media::PlayerState::Playing; }, 20000));
    // The stream ends with exactly one open connection and never two at once: the silent and
    // audible players take turns, three connections in all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/c.ts") == 1; }, 5000));
    EXPECT_FALSE(server->overlapped("/c.ts")) << "the silent and the audible player held the stream at once";
    int c_connections = 0;
    for (const auto& c : server->connections()) c_connections += c.path == "/c.ts";
    EXPECT_EQ(c_connections, 3);  // silent, audible, silent again
    feature->stop_pip();
    host.player = nullptr;
}

// The takeover menu entry starts checked; triggering it writes false to pip_takeover_on_pause,
// after which a pause leaves the PiP silent.
TEST_F(PipTest, TakeoverSwitchedOffKeepsThePipSilent) {
    media::Player main(media::main_instance_options());
    host.player = &main;
    ASSERT_TRUE(host.play(stream("Principal", "/a.ts"), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000));
    feature->start_pip_channel(stream("Filho", "/b.ts"));
    QAction* entry = feature->takeover_entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();
    EXPECT_EQ(host.settings().value("pip_takeover_on_pause"), json(false));
    host.set_paused(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Paused; }, 5000));
    // Gives a takeover time to show if one were going to start.
    QTest::qWait(400);
    EXPECT_EQ(feature->window()->title()->text(), QStringLiteral("PiP • Filho"));
    EXPECT_EQ(feature->audible_player(), nullptr);
    feature->stop_pip();
    host.player = nullptr;
}

TEST_F(PipTest, SwapMovesThePipToTheMainAndTheMainToThePip) {
    test::ModalWatch modals;
    auto main_ch = ch("Principal", "G", "http://127.0.0.1:1/x.ts");
    auto pip_ch = ch("Filho", "G", "http://127.0.0.1:1/y.ts");
    // With main_ch playing, asking for it in the PiP is refused with a box and no PiP starts.
    host.playing = main_ch;
    feature->start_pip_channel(main_ch);  // the main one: refused with its box
    ASSERT_EQ(modals.boxes.size(), 1u);
    EXPECT_EQ(modals.boxes[0].title, QStringLiteral("Canal já está no principal"));
    EXPECT_EQ(feature->pip_channel(), nullptr);

    feature->start_pip_channel(pip_ch);
    // Swapping hands the PiP channel to the host and the previous main channel to the PiP; the
    // status names the new main channel and the volume.
    QTest::mouseClick(button(feature->window(), QStringLiteral("⇄ Trocar")), Qt::LeftButton);
    EXPECT_EQ(host.playing, pip_ch);
    EXPECT_EQ(feature->pip_channel(), main_ch);
    EXPECT_EQ(feature->window()->title()->text(), QStringLiteral("PiP • Principal"));
    EXPECT_EQ(host.statuses.back(), QStringLiteral("Canal principal: Filho • volume 80% • PiP isolado sem áudio"));

    // Nothing on the main screen: the PiP channel moves there and the PiP closes.
    host.playing.reset();
    QTest::mouseClick(button(feature->window(), QStringLiteral("⇄ Trocar")), Qt::LeftButton);
    EXPECT_EQ(host.playing, main_ch);
    EXPECT_EQ(feature->pip_channel(), nullptr);
    EXPECT_FALSE(feature->window()->isVisible());

    // A guard that refuses the PiP origin keeps the PiP closed.
    host.add_play_guard([](const Channel&, host::PlayOrigin o) { return o != host::PlayOrigin::Pip; });
    // pip_ch is not the main channel here, so the refusal comes from the guard alone.
    feature->start_pip_channel(pip_ch);
    EXPECT_EQ(feature->pip_channel(), nullptr);
}

TEST_F(PipTest, CornerButtonWalksTheCornersOfTheMainWindow) {
    feature->start_pip_channel(ch("Filho", "G", "http://127.0.0.1:1/y.ts"));
    auto* w = feature->window();
    const QRect frame = host.parent.frameGeometry();
    // Positions are computed from the PiP's frame size, decorations included, not its client size.
    auto at = [&](pip::Corner c) { return pip::corner_position(frame, w->frameGeometry().size(), c); };
    // A new PiP starts at TopRight; each click on "↗ Canto" moves it one step along the
    // next_corner cycle.
    EXPECT_EQ(w->pos(), at(pip::Corner::TopRight));
    const pip::Corner walk[] = {pip::Corner::TopLeft, pip::Corner::BottomLeft, pip::Corner::BottomRight,
                                pip::Corner::TopRight};
    for (auto corner : walk) {
        QTest::mouseClick(button(w, QStringLiteral("↗ Canto")), Qt::LeftButton);
        EXPECT_EQ(feature->corner(), corner);
        EXPECT_EQ(w->pos(), at(corner));
    }
}

TEST_F(PipTest, ResizingFromTheRightKeepsTheCornerFromTheLeftLeavesItWhereTheUserPutIt) {
    feature->start_pip_channel(ch("Filho", "G", "http://127.0.0.1:1/y.ts"));
    auto* w = feature->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QRect frame = host.parent.frameGeometry();
    const QSize start = w->size();
    const int y = start.height() / 2;
    // Pressed 3 px inside the right edge at mid height, which edges_at counts as the right edge;
    // the 60 px drag widens the window by 60.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(start.width() - 3, y));
    QTest::mouseMove(w, QPoint(start.width() - 3 + 60, y));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(start.width() - 3 + 60, y));
    EXPECT_EQ(w->width(), start.width() + 60);
    // After widening, the window is put back at TopRight, so it grows leftwards, and it still
    // counts as not placed by the user.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return w->pos() == pip::corner_position(frame, w->frameGeometry().size(), pip::Corner::TopRight);
    }, 2000)) << "grows inwards from its corner";
    EXPECT_FALSE(feature->user_positioned());
    // pip_size follows 500 ms after the last resize.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return host.settings().value("pip_size") == json::array({w->width(), w->height()});
    }, 3000));

    // Dragging the left edge 40 px outwards moves the window 40 px left and marks it as placed by
    // the user, so it is not snapped back to a corner.
    const QPoint before = w->pos();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, y));
    QTest::mouseMove(w, QPoint(3 - 40, y));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(3 - 40, y));
    EXPECT_TRUE(feature->user_positioned());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->pos() == before - QPoint(40, 0); }, 3000)) << "at " << w->pos().x();
    // The corner button clears the user placement and steps on from TopRight to TopLeft.
    QTest::mouseClick(button(w, QStringLiteral("↗ Canto")), Qt::LeftButton);
    EXPECT_FALSE(feature->user_positioned());
    EXPECT_EQ(w->pos(), pip::corner_position(frame, w->frameGeometry().size(), pip::Corner::TopLeft));

    // The title drags the window and marks it placed.
    auto* title = w->title();
    // A 50×40 drag on the title counts as a move by the user.
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(title, QPoint(60, 45));
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(60, 45));
    EXPECT_TRUE(feature->user_positioned());
}

TEST_F(PipTest, StoredSizeBelowTheMinimumOpensAtTheMinimum) {
    // 100×100 is below the minimum, so the window opens at kMinimumSize; its maximum is 80% of the
    // screen's available area, truncated to whole pixels.
    host.settings().set("pip_size", json::array({100, 100}));
    feature->start_pip_channel(ch("Filho", "G", "http://127.0.0.1:1/y.ts"));
    EXPECT_EQ(feature->window()->size(), pip::kMinimumSize);
    const QSize max = feature->window()->maximumSize();
    const QSize screen = feature->window()->screen()->availableGeometry().size();
    EXPECT_EQ(max, QSize(int(screen.width() * 0.8), int(screen.height() * 0.8)));
}

TEST_F(PipTest, FullScreenKeepsThePipAndLeavingItPlacesItAgain) {
    feature->start_pip_channel(ch("Filho", "G", "http://127.0.0.1:1/y.ts"));
    auto* w = feature->window();
    // While in full screen the window may be moved anywhere; leaving full screen keeps it visible
    // and puts it back at TopRight, since the user never placed it.
    emit host.events.fullscreen_changed(true);
    w->move(5, 5);  // where full screen left it
    emit host.events.fullscreen_changed(false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return w->pos() == pip::corner_position(host.parent.frameGeometry(), w->frameGeometry().size(), pip::Corner::TopRight);
    }, 2000));
}

TEST_F(PipTest, CloseRequestOfTheWindowSystemOnlyStopsThePip) {
    feature->start_pip_channel(ch("Filho", "G", "http://127.0.0.1:1/y.ts"));
    auto* w = feature->window();
    // close() returns false because the close is refused, yet the window hides, the PiP channel
    // clears and the main window stays up.
    EXPECT_FALSE(w->close());  // refused
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(feature->pip_channel(), nullptr);
    EXPECT_TRUE(host.parent.isVisible());
}

}  // namespace
}  // namespace zelvo

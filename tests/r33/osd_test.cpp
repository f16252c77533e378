// The viewing aids over the video: name rules and alternatives, banner texts and places, the
// channel overlay, the delay behind live with its button, fallback sources on a real player and
// loopback servers, the live-pause decision and the next-episode card.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <limits>
#include <atomic>

#include "core/channel_tester.h"
#include "core/r33/alternatives.h"
#include "core/r33/live_pause.h"
#include "core/r33/names.h"
#include "core/r33/options.h"
#include "core/r33/osd.h"
#include "core/storage.h"
#include "features/features_r32/r32_manager.h"
#include "features/features_r33/r33_cards.h"
#include "features/features_r33/r33_manager.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/queued_events.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"
#include "ui/video_frame.h"

// Returning "detect_leaks=0" turns off AddressSanitizer's leak report at exit for this whole test
// binary. The sanitizer reads this hook at start-up; a build without AddressSanitizer never looks
// at it.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace zelvo;
using r33::R33Manager;

namespace {

// Builds one shared channel with group "G" and an empty third field. Tests use it where a channel
// must exist outside any list: the reader_for checks, the episode season and the "Outro" play that
// drops the queue.
std::shared_ptr<const Channel> record(std::string_view name, std::string_view url) {
    return std::make_shared<const Channel>(Channel::make(name, "G", "", url));
}

// Keeps the entries in order, so entry i of the argument is index i of the returned list. The
// alternatives, overlay-number and fallback tests depend on those positions.
ChannelList list_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<Channel> records;
    for (const auto& [name, url] : entries) records.push_back(Channel::make(name, "G", "", url));
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

// Sets only start, stop and title. A stop of 0 is how the banner cases below express a programme
// with no known end.
epg::EpgProgramInfo program(double start, double stop, const std::string& title) {
    epg::EpgProgramInfo p;
    p.start = start;
    p.stop = stop;
    p.title = title;
    return p;
}

// ---- the rules ----

TEST(R33Names, NormalisedNamesFindTheSameChannel) {
    // Going by these cases, the normaliser does several things. It drops a leading tag before "|"
    // or ":" and a country prefix with "-". It drops quality, codec and fps words and anything in
    // brackets, braces or parentheses. It folds case and accents. A "+" between words becomes a
    // space, while a trailing "+" is removed. A name made only of tags, or an empty name,
    // normalises to "".
    const std::pair<const char*, const char*> cases[] = {
        {"BR | ESPN 2 FHD [H265]", "espn 2"},
        {"ESPN 2 HD", "espn 2"},
        {"  pt: Canal Ação 4K (backup)", "canal acao"},
        {"US-HBO Plus 60 fps", "hbo"},
        {"Globo+ SD", "globo"},
        {"Disney+Kids", "disney kids"},
        {"Sport {alt} 1080p HEVC", "sport"},
        {"TNT h.265 hdr", "tnt"},
        {"Band 720", "band"},
        {"CNN Brasil", "cnn brasil"},
        {"HD", ""},
        {"[VIP] (reserva)", ""},
        {"", ""},
    };
    // Streaming the input name into the failure message shows which case failed.
    for (const auto& [name, expected] : cases) EXPECT_EQ(r33::normalize_channel_name(name), expected) << name;
}

TEST(R33Names, QualityRankAndDelayFormat) {
    // Lower ranks are better: 4K 0, UHD 1, FHD 2, 1080p 3, HD 4, 720 5, SD 6. A name with no
    // quality word ranks 4, the same as HD, so it sorts ahead of 720 and SD.
    const std::pair<const char*, int> ranks[] = {{"X 4K", 0},   {"X UHD", 1}, {"X FHD", 2}, {"X 1080p", 3},
                                                  {"X HD", 4},   {"X 720", 5}, {"X SD", 6},  {"X", 4}};
    for (const auto& [name, rank] : ranks) EXPECT_EQ(r33::_quality_rank(name), rank) << name;
    // _fmt prints mm:ss below one hour, switches to hh:mm:ss at exactly 3600 s, and clamps a
    // negative delay to 00:00.
    EXPECT_EQ(r33::_fmt(6), "00:06");
    EXPECT_EQ(r33::_fmt(3599), "59:59");
    EXPECT_EQ(r33::_fmt(3600), "01:00:00");
    EXPECT_EQ(r33::_fmt(-4), "00:00");
}

TEST(R33Alternatives, BestFirstBrokenLastAndBuiltOncePerList) {
    // Indices are 0 "ESPN SD", 1 "BR: ESPN 4K", 2 "ESPN", 3 "Outro" and 4 "HD". Entries 0 to 2
    // share the normalised name "espn"; entry 4 normalises to nothing.
    const auto list = list_of({{"ESPN SD", "http://h/sd"},
                               {"BR: ESPN 4K", "http://h/4k"},
                               {"ESPN", "http://h/plain"},
                               {"Outro", "http://h/o"},
                               {"HD", "http://h/empty"}});
    r33::AlternativesIndex index;
    // The first update builds the index and returns true. Passing the same list again returns
    // false, so nothing is rebuilt.
    EXPECT_TRUE(index.update(list));
    EXPECT_FALSE(index.update(list));
    const Channel& third = (*list)[2];
    // For the plain ESPN at index 2, the result is the other same-name entries, best rank first.
    // The 4K (index 1, rank 0) comes before the SD (index 0, rank 6). The channel itself and
    // "Outro" are left out.
    EXPECT_EQ(index.alternatives(third, {}), (std::vector<std::size_t>{1, 0}));
    const auto broken_4k = [](std::string_view url) { return url == "http://h/4k"; };
    // The predicate reports the 4K URL as broken. That moves index 1 behind the SD, giving {0, 1},
    // even though its rank is better.
    EXPECT_EQ(index.alternatives(third, broken_4k), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(index.alternatives((*list)[4], {}).empty());  // normalises to nothing
    const std::set<std::string> tried{"http://h/4k"};
    // first_untried walks the ordered alternatives {1, 0} and returns the first whose URL is not
    // in the tried set. The 4K is tried, so the answer is index 0.
    EXPECT_EQ(r33::first_untried(index.alternatives(third, {}), *list, tried), 0u);
    // Another list of the same size is another identity.
    EXPECT_TRUE(index.update(list_of({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}})));
}

TEST(R33Banner, LinesBadgesAndPlaces) {
    // The programme runs for exactly one hour from a fixed instant. That keeps the percentages
    // below exact.
    const double start = 1'800'000'000, stop = start + 3600;
    struct Case {
        std::optional<epg::EpgProgramInfo> current, next;
        bool has_name;
        QString current_line;
        std::optional<int> percent;
        bool next_shown;
    };
    // The expected lines are built with clock_text itself, so they match whatever it prints for
    // these two instants.
    const QString from = r33::clock_text(start), to = r33::clock_text(stop);
    // All cases are evaluated at start + 900. The first gives 900 / 3600 = 25 % and shows the next
    // programme. A stop of 0 leaves nothing after the dash and gives no percent. With no guide but
    // a known name, the placeholder text appears. With no name, the line is empty.
    const Case cases[] = {
        {program(start, stop, "Jornal"), program(stop, stop + 60, "Filme"), true,
         "Agora  " + from + "–" + to + "  Jornal", 25, true},
        {program(start, 0, "Sem fim"), {}, true, "Agora  " + from + "–  Sem fim", {}, false},
        {{}, {}, true, "Sem guia de programação para este canal", {}, false},
        {{}, {}, false, "", {}, false},
    };
    for (const auto& c : cases) {
        const auto lines = r33::banner_lines(c.current, c.next, c.has_name, start + 900);
        EXPECT_EQ(lines.current, c.current_line);
        EXPECT_EQ(lines.percent, c.percent) << lines.current.toStdString();
        EXPECT_EQ(!lines.next.isEmpty(), c.next_shown);
    }
    // With no current programme the "next" line still appears. It uses the next programme's start,
    // which equals stop here, so it reads `to`.
    EXPECT_EQ(r33::banner_lines({}, program(stop, 0, "Filme"), true, start).next, "A seguir  " + to + "  Filme");
    // The pause part of the badge appears from a 6 s delay; 5 s gives nothing. Recording adds "●
    // REC" ahead of it, and with no delay REC stands alone.
    EXPECT_EQ(r33::banner_badge(false, 5), "");
    EXPECT_EQ(r33::banner_badge(false, 6), "⏸ -00:06");
    EXPECT_EQ(r33::banner_badge(true, 6), "● REC  ⏸ -00:06");
    EXPECT_EQ(r33::banner_badge(true, 0), "● REC");
    // width 70 % within 360..760; centred; bottom max(24, h/14) above the video's bottom
    EXPECT_EQ(r33::banner_rect({0, 0, 400, 300}, 100), QRect(20, 300 - 24 - 100, 360, 100));
    // Here 70 % of 1920 is 1344, which is capped at 760. That gives x = 100 + (1920 − 760) / 2 =
    // 100 + 580. The margin is max(24, 1080 / 14 = 77) = 77, measured from the video's own bottom
    // at 50 + 1080.
    EXPECT_EQ(r33::banner_rect({100, 50, 1920, 1080}, 100), QRect(100 + 580, 50 + 1080 - 77 - 100, 760, 100));
    // 70 % of 800 is 560, which lies inside 360..760 and is kept as it is.
    EXPECT_EQ(r33::banner_rect({0, 0, 800, 600}, 80).width(), 560);
    // The overlay sits 16 px in from the video's top-left corner. On this wide, short video it is
    // 460 wide and 300 tall, even though the video is only 200 tall.
    EXPECT_EQ(r33::overlay_rect({10, 20, 2000, 200}), QRect(26, 36, 460, 300));
    // On a narrow, tall video the width is 300 and the height is 800 − 2 × 16 = 768.
    EXPECT_EQ(r33::overlay_rect({0, 0, 500, 800}), QRect(16, 16, 300, 768));
    // The card is 380 wide, 24 px from the right edge and 40 px above the bottom. That gives x =
    // 1000 − 24 − 380 = 596 and y = 600 − 40 − 100 = 460.
    EXPECT_EQ(r33::episode_card_rect({0, 0, 1000, 600}, 100), QRect(1000 - 24 - 380, 600 - 40 - 100, 380, 100));
}

TEST(R33LivePause, WhichOpeningsMayBePausedAndTheDelay) {
    // kPlenty is 10 GiB. kGiB (1 GiB) falls in the low-disk case, while exactly kMinFreeBytes
    // still counts as enough.
    constexpr std::uint64_t kPlenty = 10ULL << 30, kGiB = 1ULL << 30;
    struct Case {
        bool on, live;
        const char* url;
        std::uint64_t free;
        r33::PauseMode mode;
    };
    // Buffered is chosen only when the feature is on, the opening is live, the scheme is http or
    // https (matched in any case), and there is enough disk. rtsp, local paths, non-live openings
    // and the switched-off feature all play Direct.
    const Case cases[] = {
        {true, true, "http://h/live/1.ts", kPlenty, r33::PauseMode::Buffered},
        {true, true, "HTTPS://h/live/1.ts", r33::kMinFreeBytes, r33::PauseMode::Buffered},
        {true, true, "http://h/live/1.ts", kGiB, r33::PauseMode::LowDisk},
        {true, true, "rtsp://h/cam", kPlenty, r33::PauseMode::Direct},
        {true, true, "/home/u/a.ts", kPlenty, r33::PauseMode::Direct},
        {true, false, "http://h/movie/1.mp4", kPlenty, r33::PauseMode::Direct},
        {false, true, "http://h/live/1.ts", kPlenty, r33::PauseMode::Direct},
    };
    for (const auto& c : cases) EXPECT_EQ(r33::pause_mode(c.on, c.live, c.url, c.free), c.mode) << c.url;

    // LiveDelay takes (paused, monotonic ms) observations. Repeated paused observations keep the
    // first pause's start time.
    r33::LiveDelay d;
    d.observe(false, 0);
    d.observe(true, 1000);
    d.observe(true, 4000);  // the same pause, noted once
    // The pause began at 1000 ms, so at 7000 ms the delay is (7000 − 1000) / 1000 = 6 s.
    EXPECT_EQ(d.seconds(7000), 6);
    d.observe(false, 7000);
    EXPECT_EQ(d.seconds(60000), 6);  // resumed: the delay stays
    // A second pause adds to the 6 s already held rather than restarting. At 63000 ms the delay is
    // 6 + 2 = 8.
    d.observe(true, 61000);
    EXPECT_EQ(d.seconds(63000), 8);
    // The go-live text uses the same 6 s threshold as the badge, and it is empty whenever the
    // channel is not behind live.
    EXPECT_EQ(r33::go_live_text(true, 6), "⏭ Ao vivo  -00:06");
    EXPECT_EQ(r33::go_live_text(true, 5), "");
    EXPECT_EQ(r33::go_live_text(false, 60), "");
}

TEST(R33Settings, WrongTypesFallBackPerKeyAndOtherKeysStay) {
    test::TempDir dir("r33s");
    const auto file = dir / R33_SETTINGS_FILE;
    // The file holds osd_banner as a string and global_media_keys as a number, both the wrong
    // type. It also holds group_alias and favorites_order, which none of the r33 option keys read.
    storage::save_json(file, json{{"osd_banner", "sim"},
                                  {"live_pause", false},
                                  {"global_media_keys", 1},
                                  {"group_alias", json{{"Esportes", "Bola"}}},
                                  {"favorites_order", json::array({"http://a"})}});
    r33::Options o(std::make_shared<R33SettingsStore>(file));
    // The wrongly typed "sim" is not read as true; the option falls back to its default, which is
    // on.
    EXPECT_TRUE(o.get(r33::kOsdBanner));
    EXPECT_FALSE(o.get(r33::kLivePause));
    // auto_next_episode is missing from the file, so it takes its default, on.
    EXPECT_TRUE(o.get(r33::kAutoNextEpisode));
    // The number 1 is not accepted as a boolean, so global_media_keys falls back to off.
    EXPECT_FALSE(o.get(r33::kGlobalMediaKeys));
    o.set(r33::kFallbackSources, false);
    // save rewrites the file, but the keys the options do not own must survive. The next two
    // checks confirm that.
    ASSERT_TRUE(o.save());
    const json back = storage::load_json(file);
    EXPECT_EQ(back["group_alias"]["Esportes"], "Bola");
    EXPECT_EQ(back["favorites_order"][0], "http://a");
    EXPECT_EQ(back["fallback_sources"], false);
    EXPECT_EQ(back["live_pause"], false);
    EXPECT_EQ(back["osd_banner"], true);  // the wrong value is written back as the default
    EXPECT_EQ(back["auto_next_episode"], true);
}

// ---- the feature on a host ----

struct Layer {
    // The fixture couples a FakeHost with real R32 and R33 managers. The temporary directory holds
    // R33's settings file and anything the managers write there.
    test::TempDir data{"r33"};
    test::FakeHost host;
    // The button's Qt parent is host.parent, which owns and deletes it, so a raw pointer is enough
    // here.
    QPushButton* go_live_button = nullptr;
    std::unique_ptr<r32::R32Manager> r32;
    std::unique_ptr<R33Manager> r33;
    // R33 calls this through its toggle link. It is empty unless a test sets it, as LiveRig does
    // to flip the host's pause state.
    std::function<void()> toggles;
    // R33 reads this through its reconnect-count link. A test raises it to stand for a reconnect
    // attempt that has already run.
    int reconnects = 0;

    Layer() {
        // These action ids are declared on the host before either manager starts. The live-pause
        // test later triggers "go_live" through host.action.
        for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester", "go_live"})
            host.declare(QLatin1String(id));
        go_live_button = new QPushButton(QStringLiteral("⏭ Ao vivo"), &host.parent);
        // The button is created hidden under the name btn_golive. The live-pause test expects R33
        // to show it and set its text while behind live, and to hide it again on return.
        go_live_button->setObjectName(QStringLiteral("btn_golive"));
        go_live_button->hide();
        host.parent.resize(800, 600);
    }
    // R33's links hold a raw pointer to R32, so R33 is shut down first, then R32, and only then is
    // the host's player stopped.
    ~Layer() {
        if (r33) r33->shutdown();
        if (r32) r32->shutdown();
        if (host.player) host.player->stop();
    }
    // Every row of the list is made visible, in list order. A null list leaves no rows.
    void show_rows(ChannelList list) {
        host.list = std::move(list);
        host.current_rows.clear();
        for (std::size_t i = 0; host.list && i < host.list->size(); ++i) host.current_rows.push_back(i);
    }
    R33Manager& start() {
        // R32 is created and started first because its pointer is passed into R33's links.
        r32 = std::make_unique<r32::R32Manager>(host.host(), r32::SuiteLinks{}, data.path());
        r32->start();
        r33::Links links{r32.get(), [this] { if (toggles) toggles(); }, [this] { return reconnects; }, nullptr, {}};
        r33 = std::make_unique<R33Manager>(host.host(), std::move(links), data.path(),
                                           std::make_shared<R33SettingsStore>(data / R33_SETTINGS_FILE));
        // Free space is stubbed at 100 GiB before start. The pause decision then never depends on
        // the test machine's disk and stays clear of the low-disk case.
        r33->measure_free = [](const std::filesystem::path&) { return 100ULL << 30; };
        r33->start();
        return *r33;
    }
    // Returns the latest status message, or an empty string when none has been posted.
    QString status() const { return host.statuses.empty() ? QString() : host.statuses.back(); }
    bool banner_shows(const QString& name) {
        // The test polls for up to 3 s because the banner may appear after queued work runs, not
        // during the play call.
        return QTest::qWaitFor([&] { return r33->banner()->isVisible() && r33->banner()->name_label->text() == name; },
                               3000);
    }
};

TEST(R33Osd, BannerFollowsChannelChangesAndFullScreenTakesMessages) {
    Layer l;
    l.show_rows(list_of({{"Um", "http://127.0.0.1:9/1.ts"}, {"Dois", "http://127.0.0.1:9/2.ts"}}));
    auto& r33 = l.start();
    // Playing row 1 should bring up the banner with "Dois" and the number 2, so the number is the
    // 1-based position in the list.
    l.host.play(std::make_shared<const Channel>((*l.host.list)[1]), host::PlayOrigin::List);
    ASSERT_TRUE(l.banner_shows("Dois"));
    EXPECT_EQ(r33.banner()->number_label->text(), "2");
    // With no guide data the placeholder text shows, and both the progress bar and the "next" line
    // stay hidden.
    EXPECT_EQ(r33.banner()->current_label->text(), "Sem guia de programação para este canal");
    EXPECT_FALSE(r33.banner()->bar->isVisible());
    EXPECT_FALSE(r33.banner()->next_label->isVisible());

    // R32's messages: the status bar, and the banner's toast in full screen.
    l.r32->osd(QStringLiteral("janela"), 2500);
    // Outside full screen, R32's on-screen message goes to the status bar.
    EXPECT_EQ(l.status(), "janela");
    emit l.host.events.fullscreen_changed(true);
    // The status count is recorded here to prove the full-screen message never reaches the status
    // bar.
    const auto statuses = l.host.statuses.size();
    l.r32->osd(QStringLiteral("tela cheia"), 300);
    EXPECT_TRUE(r33.banner()->isVisible());
    // In toast mode the banner reuses name_label for the message and hides the programme line.
    EXPECT_EQ(r33.banner()->name_label->text(), "tela cheia");
    EXPECT_FALSE(r33.banner()->current_label->isVisible());
    EXPECT_EQ(l.host.statuses.size(), statuses);
    // After the 300 ms toast the banner hides. The next wait checks that the programme line is no
    // longer hidden, ready for a regular banner.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r33.banner()->isVisible(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !r33.banner()->current_label->isHidden(); }, 3000));

    // Off: a channel change shows nothing; I still does.
    r33.banner()->hide();
    // The banner is hidden first, so the 600 ms wait below can only see a fresh show caused by the
    // channel change.
    r33.settings().set(r33::kOsdBanner, false);
    l.host.play(std::make_shared<const Channel>((*l.host.list)[0]), host::PlayOrigin::List);
    // Queued events are drained so the play's handlers have already run before the test checks
    // that nothing appears.
    ASSERT_TRUE(test::queued_events_ran());
    QTest::qWait(0);
    EXPECT_FALSE(QTest::qWaitFor([&] { return r33.banner()->isVisible(); }, 600));
    r33.show_banner_now();
    EXPECT_TRUE(l.banner_shows("Um"));
}

TEST(R33Osd, OverlayCapsNumbersFiltersAndPlays) {
    Layer l;
    std::vector<std::pair<std::string, std::string>> entries;
    // There are 2000 channels. Entry 11 (index 10) is left unnamed so the filter test can find a
    // row with no name.
    for (int i = 1; i <= 2000; ++i)
        entries.emplace_back(i == 11 ? std::string() : "Canal " + std::to_string(i),
                             "http://127.0.0.1:9/" + std::to_string(i) + ".ts");
    l.show_rows(list_of(entries));
    auto& r33 = l.start();
    l.host.play(std::make_shared<const Channel>((*l.host.list)[41]), host::PlayOrigin::List);
    r33.open_overlay();
    auto* o = r33.overlay();
    ASSERT_TRUE(o->isVisible());
    // The overlay lists at most 1500 rows even though the list holds 2000.
    EXPECT_EQ(o->list->count(), 1500);
    EXPECT_EQ(o->title->text(), "CANAIS • 1500");
    // The number is right-aligned in four characters, then followed by two spaces and the name.
    EXPECT_EQ(o->list->item(0)->text(), "   1  Canal 1");
    // Index 41 is playing, so row 41 ("Canal 42") is selected when the overlay opens.
    EXPECT_EQ(o->list->currentRow(), 41);  // the playing channel
    // The filter numbers by the position in the whole list; an unnamed channel answers to "Canal".
    o->filter->setText(QStringLiteral("canal 170"));
    // "canal 170" matches 170 and 1700 to 1709, which makes 11 rows. Most of those lie beyond the
    // 1500-row cap, so the filter searches the whole list, not only the shown rows.
    EXPECT_EQ(o->list->count(), 11);
    EXPECT_EQ(o->list->item(1)->text(), "1700  Canal 1700");
    o->filter->setText(QStringLiteral("CANAL"));
    // The unnamed entry at position 11 still matches "CANAL". It shows its number followed by an
    // empty name.
    EXPECT_EQ(o->list->item(10)->text(), "  11  ");
    o->filter->setText(QStringLiteral("CANAL 1999"));
    ASSERT_EQ(o->list->count(), 1);
    EXPECT_EQ(o->list->item(0)->text(), "1999  Canal 1999");
    o->list->setCurrentRow(0);
    // Return on the selected row plays that channel and closes the overlay.
    QTest::keyClick(o->list, Qt::Key_Return);
    EXPECT_FALSE(o->isVisible());
    ASSERT_TRUE(l.host.playing);
    EXPECT_EQ(l.host.playing->name(), "Canal 1999");

    // Esc closes; Backspace closes unless typing in the filter.
    r33.open_overlay();
    // Reopening the overlay clears the filter text left from the previous search.
    EXPECT_EQ(o->filter->text(), "");
    QTest::keyClick(o->list, Qt::Key_Escape);
    EXPECT_FALSE(o->isVisible());
    r33.open_overlay();
    o->filter->setFocus();
    QTest::keyClick(o->filter, Qt::Key_A);
    // Backspace inside the filter only edits the text. The same key on the list closes the
    // overlay.
    QTest::keyClick(o->filter, Qt::Key_Backspace);
    EXPECT_TRUE(o->isVisible());
    QTest::keyClick(o->list, Qt::Key_Backspace);
    EXPECT_FALSE(o->isVisible());
    // Closes by itself after the idle time.
    r33.open_overlay();
    // The idle timer is shortened to 200 ms so the self-close happens well within the 3 s wait.
    o->idle_timer.setInterval(200);
    o->idle_timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !o->isVisible(); }, 3000));
}

TEST(R33Osd, EnterInFullScreenOpensTheOverlayUnlessDigitsWereTyped) {
    Layer l;
    l.show_rows(list_of({{"Um", "http://127.0.0.1:9/1.ts"}, {"Dois", "http://127.0.0.1:9/2.ts"}}));
    auto& r33 = l.start();
    l.host.parent.show();
    l.host.parent.activateWindow();
    // Key clicks go to the active window, so the test waits until the parent is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&l.host.parent));
    QTest::keyClick(&l.host.parent, Qt::Key_Return);
    // Outside full screen, Enter does not open the overlay.
    EXPECT_FALSE(r33.overlay()->isVisible());  // not in full screen
    emit l.host.events.fullscreen_changed(true);
    // A digit is pending in R32's number entry, so the next Enter confirms that number instead of
    // opening the overlay.
    l.r32->type_digit('2');
    QTest::keyClick(&l.host.parent, Qt::Key_Return);
    EXPECT_FALSE(r33.overlay()->isVisible());
    ASSERT_TRUE(l.host.playing);
    EXPECT_EQ(l.host.playing->name(), "Dois");  // Enter confirmed the number
    l.host.parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&l.host.parent));
    // With no digits pending, the keypad Enter in full screen opens the overlay.
    QTest::keyClick(&l.host.parent, Qt::Key_Enter);
    EXPECT_TRUE(r33.overlay()->isVisible());
}

TEST(R33Fallback, ManualPicksBestUntriedAndSaysWhenNoneIsLeft) {
    Layer l;
    // Indices are 0 SD, 1 4K, 2 plain and 3 "Solo"; only "Solo" has no alternative with the same
    // name.
    l.show_rows(list_of({{"ESPN SD", "http://127.0.0.1:9/sd"},
                         {"ESPN 4K", "http://127.0.0.1:9/4k"},
                         {"ESPN", "http://127.0.0.1:9/plain"},
                         {"Solo", "http://127.0.0.1:9/solo"}}));
    auto& r33 = l.start();
    l.host.play(std::make_shared<const Channel>((*l.host.list)[2]), host::PlayOrigin::List);
    // Starting from the plain ESPN, the first call moves to the best untried alternative, the 4K.
    // The next call moves to the SD. The third call finds every alternative tried, leaves the SD
    // playing and posts the "no other source" message.
    r33.next_source(false);
    EXPECT_EQ(l.host.playing->name(), "ESPN 4K");
    EXPECT_EQ(l.status(), "Fonte reserva: ESPN 4K");
    r33.next_source(false);
    EXPECT_EQ(l.host.playing->name(), "ESPN SD");
    r33.next_source(false);
    EXPECT_EQ(l.host.playing->name(), "ESPN SD");
    EXPECT_EQ(l.status(), "Não há outra fonte para este canal na lista.");

    // Another channel empties the tried set; a broken 4K goes last.
    l.host.play(std::make_shared<const Channel>((*l.host.list)[3]), host::PlayOrigin::List);
    // Playing "Solo" resets the tried set. It has no same-name alternative, so the call only posts
    // the message.
    r33.next_source(false);
    EXPECT_EQ(l.status(), "Não há outra fonte para este canal na lista.");
    // Marking the 4K URL unhealthy in R32's health record puts it last, so from the plain ESPN the
    // SD comes first.
    l.r32->health().set("http://127.0.0.1:9/4k", false);
    l.host.play(std::make_shared<const Channel>((*l.host.list)[2]), host::PlayOrigin::List);
    r33.next_source(false);
    EXPECT_EQ(l.host.playing->name(), "ESPN SD");
}

std::filesystem::path make_ts(const test::TempDir& dir, int seconds) {
    const auto ts = dir / "clip.ts";
    // The command runs ffmpeg from the PATH to write a 160x120, 10 fps MPEG-2 picture in an
    // MPEG-TS of the given length.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t " +
                            std::to_string(seconds) + " -c:v mpeg2video -q:v 8 -f mpegts '" + ts.string() + "'";
    // EXPECT, not ASSERT: a failed encode is reported, but the path is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ts;
}

// This fixture uses a real media::Player shown in a VideoFrame, with the host's player pointer
// aimed at it.
struct PlayerLayer : Layer {
    VideoFrame frame;
    media::Player player{{"--aout=adummy", "--no-video-title-show"}};
    PlayerLayer() {
        frame.setGeometry(600, 380, 320, 240);
        frame.show();
        // The test waits until the frame is on screen before attaching the player to it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        EXPECT_TRUE(frame.attach(player));
        host.player = &player;
    }
    // The base destructor runs after this one. It finds host.player already null, so it does not
    // stop the player a second time through the host.
    ~PlayerLayer() {
        if (r33) r33->shutdown();
        player.stop();
        host.player = nullptr;
    }
    // The default wait is 20 s, long enough for opening a real stream to settle into the asked
    // state.
    bool wait_state(media::PlayerState state, int ms = 20000) {
        return QTest::qWaitFor([&] { return player.state() == state; }, ms);
    }
};

TEST(R33Fallback, DroppedSourceSwitchesToItsAlternativeThenGivesUp) {
    PlayerLayer l;
    const auto ts = make_ts(l.data, 30);
    // The stream server is held by a unique_ptr so the test can destroy it later and make the
    // backup fail.
    auto streams = std::make_unique<test::StreamServer>(std::map<std::string, std::filesystem::path>{{"/backup.ts", ts}});
    std::atomic<int> dead_requests{0};
    // The dead server answers every request with 404. The atomic counter lets the test prove that
    // no request arrives after R33 gives up.
    test::TestHttpServer dead([&](const test::TestRequest&, test::TestConnection& c) {
        ++dead_requests;
        c.send(test::http_response(404, "nada"));
    });
    l.show_rows(list_of({{"Globo HD", dead.url("/live/globo.ts")}, {"Globo SD", streams->url("/backup.ts")}}));
    auto& r33 = l.start();
    l.host.play(std::make_shared<const Channel>((*l.host.list)[0]), host::PlayOrigin::List);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Error));
    // A reconnect count of 1 stands for the suite's own reconnect having run and failed.
    l.reconnects = 1;  // the suite's reconnect ran and failed as well
    // A single tick in the error state keeps the channel. The second tick switches to the
    // alternative.
    r33.tick();
    EXPECT_EQ(l.host.playing->name(), "Globo HD");  // one bad tick is not enough
    r33.tick();
    ASSERT_EQ(l.host.playing->name(), "Globo SD");
    EXPECT_EQ(l.status(), "⚠ Fonte caiu. Fonte reserva: Globo SD");
    ASSERT_TRUE(l.wait_state(media::PlayerState::Playing));
    // The backup was opened exactly once, so the switch caused no retry storm.
    EXPECT_EQ(streams->open_count("/backup.ts"), 1);

    // The backup drops as well: both were tried, nothing else plays.
    streams.reset();
    // The backup is played again with the Feature origin. Its server is now gone, so it fails.
    l.host.play(std::make_shared<const Channel>((*l.host.list)[1]), host::PlayOrigin::Feature);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Error));
    // The play and request counts are recorded to prove that the extra ticks start nothing.
    const auto played = l.host.played.size();
    const int requests = dead_requests.load();
    // After two ticks in error with both sources tried, R33 posts the "all sources failed"
    // message. The two ticks that follow start no new play.
    r33.tick();
    r33.tick();
    EXPECT_EQ(l.status(), "Todas as fontes deste canal falharam.");
    r33.tick();
    r33.tick();
    EXPECT_EQ(l.host.played.size(), played);
    EXPECT_EQ(dead_requests.load(), requests);
}

// A constant-rate live TS of the given length: returns its rate in bytes per second.
std::size_t make_live_ts(const std::filesystem::path& ts, int seconds, int mux_bits) {
    // Most of the rate is picture, not padding, as in a real channel.
    const std::string video = std::to_string(mux_bits * 3 / 4);
    // The video bitrate is 3/4 of the mux rate, and min, max and buffer size are pinned to it for
    // a constant rate. For example, 8 000 000 mux bits gives 6 000 000 for video.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t " + std::to_string(seconds) +
                            " -c:v mpeg2video -b:v " + video + " -minrate " + video + " -maxrate " + video +
                            " -bufsize " + video + " -muxrate " + std::to_string(mux_bits) + " -f mpegts '" +
                            ts.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The rate is the file size divided by its length. At 8 Mbit/s that is roughly 1 MB per
    // second.
    return static_cast<std::size_t>(std::filesystem::file_size(ts) / static_cast<std::uintmax_t>(seconds));
}

struct LiveRig : PlayerLayer {
    std::unique_ptr<test::StreamServer> streams;
    std::size_t rate = 0;
    QElapsedTimer wall;
    QTimer follow;
    void serve(int seconds, int mux_bits) {
        const auto ts = data / "live.ts";
        rate = make_live_ts(ts, seconds, mux_bits);
        streams = std::make_unique<test::StreamServer>(std::map<std::string, std::filesystem::path>{{"/live/1.ts", ts}});
        // The server sends at the file's own byte rate, so the stream arrives at live pace rather
        // than as fast as the socket allows.
        streams->set_rate("/live/1.ts", rate);
        show_rows(list_of({{"Ao vivo", streams->url("/live/1.ts")}}));
        start();
        // The toggle link flips the host's pause state from the player's actual state. That is how
        // the "play" media key below pauses and resumes.
        toggles = [this] { host.set_paused(player.state() != media::PlayerState::Paused); };
        wall.start();
        // Every 20 ms the host's monotonic clock is copied from the wall timer, so R33 sees real
        // elapsed time between ticks.
        QObject::connect(&follow, &QTimer::timeout, [this] { host.clock.mono = wall.elapsed(); });
        follow.start(20);
    }
    // The feature's clock follows the wall clock in these tests.
    void tick() {
        // The clock is updated just before ticking so the tick sees the current time.
        host.clock.mono = wall.elapsed();
        r33->tick();
    }
    std::uint64_t sent() const {
        std::uint64_t n = 0;
        // The total counts bytes over every connection the server has had, including a later
        // reconnect.
        for (const auto& c : streams->connections()) n += c.bytes;
        return n;
    }
};

TEST(R33LivePause, PausedLiveChannelResumesBehindLiveFromItsBufferAndCatchesUp) {
    LiveRig l;
    l.serve(40, 8'000'000);
    // This is five seconds of stream bytes at the measured rate, used as the floor for buffer and
    // transfer checks.
    const std::uint64_t five_s = 5 * l.rate;
    l.host.play(std::make_shared<const Channel>((*l.host.list)[0]), host::PlayOrigin::List);
    // The open time is the reference for measuring how far playback lags behind live.
    const qint64 opened = l.wall.elapsed();
    ASSERT_TRUE(l.wait_state(media::PlayerState::Playing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.player.time_ms() > 500; }, 10000));
    auto* pull = l.r33->live_pull();
    ASSERT_TRUE(pull);
    auto buffer = pull->buffer();
    EXPECT_TRUE(buffer->files().empty());  // at live the bytes pass through memory

    l.r33->media_key(QStringLiteral("play"));
    ASSERT_TRUE(l.wait_state(media::PlayerState::Paused, 5000));
    // This tick lets R33 note the pause at the current clock.
    l.tick();
    const qint64 paused_at = l.host.clock.mono;
    const std::uint64_t sent_at_pause = l.sent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.wall.elapsed() - paused_at >= 6000; }, 8000));
    l.tick();
    const long long delay = l.r33->delay_seconds();
    // A 6 s pause is allowed to read as 6 or 7 because ticks and timers add jitter.
    EXPECT_GE(delay, 6);
    EXPECT_LE(delay, 7);
    EXPECT_EQ(l.go_live_button->text(), r33::go_live_text(true, delay));
    EXPECT_FALSE(l.go_live_button->isHidden());
    // A single connection shows that the pause kept the pull open rather than reconnecting.
    EXPECT_EQ(l.streams->connections().size(), 1u);
    // The server kept sending at least five seconds' worth of bytes while the picture was paused.
    EXPECT_GE(l.sent() - sent_at_pause, five_s);  // the server kept sending while paused
    EXPECT_FALSE(buffer->files().empty()) << buffer->written() << " " << buffer->consumed();
    // Those bytes spilled from memory into files holding at least five seconds of stream.
    EXPECT_GE(buffer->on_disk(), five_s);

    l.r33->media_key(QStringLiteral("play"));
    ASSERT_TRUE(l.wait_state(media::PlayerState::Playing, 5000));
    // The engine's clock stands still for about as long as the pause before the picture moves on.
    const qint64 time_at_resume = l.player.time_ms();
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.player.time_ms() > time_at_resume + 200; }, 15000));
    const qint64 moving = l.wall.elapsed();
    const qint64 time_moving = l.player.time_ms();
    bool behind = true;
    qint64 worst_cursor_gap = std::numeric_limits<qint64>::max();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The lag is the wall time since opening minus the player's time. It must stay above 5
            // s for the whole 3 s window, which shows playback runs behind live.
            const qint64 lag = l.wall.elapsed() - opened - l.player.time_ms();
            behind = behind && lag > 5000;
            // The smallest gap between the written and consumed cursors must remain at least five
            // seconds of bytes, so the buffer is not drained.
            worst_cursor_gap = std::min<qint64>(worst_cursor_gap, static_cast<qint64>(buffer->written() - buffer->consumed()));
            return l.wall.elapsed() - moving >= 3000;
        },
        6000));
    EXPECT_TRUE(behind);
    EXPECT_GT(l.player.time_ms(), time_moving + 2000);  // it plays, from the buffer
    EXPECT_GE(worst_cursor_gap, static_cast<qint64>(five_s));
    EXPECT_EQ(l.streams->connections().size(), 1u);
    l.tick();
    EXPECT_FALSE(l.go_live_button->isHidden());  // still behind live

    // The file names are copied before going live, so the test can check afterwards that they were
    // removed.
    const auto old_files = buffer->files();
    ASSERT_FALSE(old_files.empty());
    // The test releases its reference to the buffer before the go_live action runs.
    buffer.reset();
    l.host.action(QStringLiteral("go_live"))->trigger();
    const qint64 reopened = l.wall.elapsed();
    EXPECT_TRUE(l.go_live_button->isHidden());
    EXPECT_EQ(l.r33->delay_seconds(), 0);
    EXPECT_EQ(l.status(), "⏭ De volta ao vivo");
    // A second connection means going live opened a fresh pull at the live edge.
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.streams->connections().size() == 2; }, 10000));
    for (const auto& f : old_files) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    ASSERT_TRUE(l.wait_state(media::PlayerState::Playing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.player.time_ms() > 1500; }, 10000));
    // Back at live, the lag from reopening falls under 2 s.
    EXPECT_LT(l.wall.elapsed() - reopened - l.player.time_ms(), 2000);
}

TEST(R33LivePause, FullBufferHoldsThePullBackAndPlaybackGoesOn) {
    LiveRig l;
    l.serve(40, 16'000'000);
    // The buffer cap is two seconds of bytes at a 16 Mbit/s rate, so it fills quickly during the
    // pause.
    l.r33->buffer_cap_bytes = 2 * l.rate;
    l.host.play(std::make_shared<const Channel>((*l.host.list)[0]), host::PlayOrigin::List);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Playing));
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.player.time_ms() > 500; }, 10000));
    auto buffer = l.r33->live_pull()->buffer();
    l.r33->media_key(QStringLiteral("play"));
    ASSERT_TRUE(l.wait_state(media::PlayerState::Paused, 5000));
    const qint64 paused_at = l.wall.elapsed();
    // held_back reports that the full buffer has stopped reading from the pull.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffer->held_back(); }, 15000));
    EXPECT_LE(buffer->on_disk(), 2 * l.rate);
    // The server's count stops once the socket buffers are full too.
    std::uint64_t last = l.sent();
    QElapsedTimer still;
    // The wait ends once the server's byte count has stayed unchanged for a full second.
    still.start();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::uint64_t now = l.sent();
            if (now != last) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 1000;
        },
        30000));
    const qint64 time_before = l.player.time_ms();
    // The pause length sizes the resume wait, because the player's clock holds for about that
    // long.
    const qint64 paused_for = l.wall.elapsed() - paused_at;
    l.r33->media_key(QStringLiteral("play"));
    // As after any pause, the engine's clock waits about as long as the pause lasted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.player.time_ms() > time_before + 1000; },
                                static_cast<int>(paused_for) + 15000));
    // Holding back did not drop the connection; the same single pull goes on.
    EXPECT_EQ(l.streams->connections().size(), 1u);
}

TEST(R33LivePause, BufferOnlyForLiveHttpAndOneLowDiskWarningPerRun) {
    Layer l;
    auto& r33 = l.start();
    const auto live = record("Ao vivo", "http://127.0.0.1:9/live/u/p/1.ts");
    // A live http URL ending in .ts gets a reader while the pause feature is on.
    EXPECT_TRUE(l.host.reader_for(*live));
    // The engine's own timeshift options do nothing here; only its prefetch is kept small.
    EXPECT_EQ(l.host.options_for(*live), std::vector<std::string>{":prefetch-buffer-size=4"});
    // rtsp, a movie path and an .m3u8 playlist each get no reader.
    EXPECT_FALSE(l.host.reader_for(*record("Câmera", "rtsp://127.0.0.1/cam")));
    EXPECT_FALSE(l.host.reader_for(*record("Filme (2020)", "http://127.0.0.1:9/movie/u/p/9.mp4")));
    EXPECT_FALSE(l.host.reader_for(*record("Lista HLS", "http://127.0.0.1:9/live/u/p/1.m3u8")));
    // Asking for a reader alone does not start a live pull.
    EXPECT_FALSE(r33.live_pull());
    r33.settings().set(r33::kLivePause, false);
    EXPECT_FALSE(l.host.reader_for(*live));
    r33.settings().set(r33::kLivePause, true);

    // With 1 GiB free the decision becomes low-disk, so neither the http nor the https live URL
    // gets a reader.
    r33.measure_free = [](const std::filesystem::path&) { return 1ULL << 30; };
    EXPECT_FALSE(l.host.reader_for(*live));
    EXPECT_FALSE(l.host.reader_for(*record("Outro", "https://127.0.0.1:9/live/u/p/2.ts")));
    ASSERT_TRUE(test::queued_events_ran());
    // Two refusals produce a single low-disk status message, not one per opening.
    EXPECT_EQ(std::count(l.host.statuses.begin(), l.host.statuses.end(),
                         QStringLiteral("Disco quase cheio: pausa ao vivo desligada")),
              1);
}

TEST(R33Episodes, EndedEpisodeOffersTheNextAndTheLastOffersNothing) {
    PlayerLayer l;
    auto& r33 = l.start();
    std::vector<std::shared_ptr<const Channel>> season;
    for (int i = 1; i <= 2; ++i) {
        const auto clip = l.data / ("e" + std::to_string(i) + ".mkv");
        // Each episode is a silent 2 s clip, so it reaches Ended quickly.
        ASSERT_TRUE(test::make_clip(clip, {.seconds = 2, .width = 160, .height = 120, .fps = 10, .sound = false}));
        season.push_back(record("S01E0" + std::to_string(i), clip.string()));
    }
    l.host.play(season[0], host::PlayOrigin::Catalog);
    // The queue is set after the play here. Later, after a Cancelar, it is set before the play,
    // and the card still appears.
    r33.set_episode_queue(season, 0);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Ended));
    // The card appears on the tick after Ended, not the moment the player stops.
    r33.tick();
    auto* card = r33.episode_card();
    ASSERT_TRUE(card->isVisible());
    // The card counts down from 10 s and names the next episode.
    EXPECT_TRUE(card->text->text().contains("Próximo episódio em <b>10s</b>"));
    EXPECT_TRUE(card->text->text().contains("S01E02"));
    card->watch_now->click();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(l.host.playing, season[1]);
    // "Watch now" plays the next episode at once and moves the queue index to 1.
    EXPECT_EQ(r33.episode_index(), 1);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Ended));
    // After the last episode ends, the tick shows no card.
    r33.tick();
    EXPECT_FALSE(card->isVisible());

    // Cancelar drops the queue; another channel drops it as well.
    r33.set_episode_queue(season, 0);
    l.host.play(season[0], host::PlayOrigin::Catalog);
    ASSERT_TRUE(l.wait_state(media::PlayerState::Ended));
    r33.tick();
    ASSERT_TRUE(card->isVisible());
    // Cancelar hides the card and drops the whole queue.
    card->cancel->click();
    EXPECT_FALSE(r33.has_episode_queue());
    r33.set_episode_queue(season, 0);
    // Playing a channel outside the queue also drops it.
    l.host.play(record("Outro", "http://127.0.0.1:9/x.ts"), host::PlayOrigin::List);
    EXPECT_FALSE(r33.has_episode_queue());
}

}  // namespace

// The schedule's rules over a given time: when items fire, what they become, pruning, the file's
// shape, and the names of recording files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <filesystem>
#include <fstream>

#include "core/recording/grid_layout.h"
#include "core/recording/schedule.h"
#include "core/storage.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::recording;

namespace {

// 20:00 UTC on some day; every time below is relative to it.
const double T20 = QDateTime(QDate(2030, 5, 6), QTime(20, 0), Qt::UTC).toSecsSinceEpoch();

// Every call without an argument yields a channel with the same URL, so items built from it count
// as the same channel; passing another URL, as the dedup test does, gives a different one.
Channel channel(const std::string& url = "http://127.0.0.1:9/live/u/p/1.ts") {
    return Channel::make("Canal 1", "Esportes", "", url);
}

// Records the minutes each StartRecording call is given and answers with `answer`, so a case can
// make the recorder refuse; an empty `minutes` shows the recorder was never called.
struct Starts {
    std::vector<int> minutes;
    bool answer = true;
    // The callback captures this, so the Starts object must outlive every check() that uses it;
    // each test keeps it on the stack around its checks.
    Schedule::StartRecording fn() {
        return [this](const Item&, int m) {
            minutes.push_back(m);
            return answer;
        };
    }
};

// Linear search by id; a missing id records a non-fatal failure and returns Waiting, so the test
// goes on and reports its own mismatches as well.
State state_of(const Schedule& s, const std::string& id) {
    for (const auto& i : s.items())
        if (i.id == id) return i.state;
    ADD_FAILURE() << "no item " << id;
    return State::Waiting;
}

}  // namespace

TEST(Schedule, RecordingTimeline) {
    // Checks every 10 s from 19:58:00: the recording of 20:00–21:00 starts at the 19:59:00 check
    // with 64 minutes and turns done at the first check after 21:05.
    Schedule s;
    const auto id = s.add(Kind::Record, channel(), "Jornal", T20, T20 + 3600).id;
    Starts starts;
    double started_at = 0, done_at = 0;
    // Runs from T20−120 to T20+4000 in 10 s steps, so checks land exactly on T20−60 and T20+3900,
    // the two boundaries the expectations pin down.
    for (double now = T20 - 120; now <= T20 + 3600 + 400; now += 10) {
        bool changed = false;
        // Every event a check returns must come with changed set to true.
        for (const auto& e : s.check(now, starts.fn(), &changed)) {
            EXPECT_TRUE(changed);
            if (e.type == CheckEvent::Started) started_at = now;
            if (e.type == CheckEvent::Done) done_at = now;
        }
    }
    // The 19:58:50 check is 70 s before the start and does nothing; the start window opens 60 s
    // before the start.
    EXPECT_EQ(started_at, T20 - 60);
    // A single start for the whole run means later checks do not start a Recording item again. The
    // minutes fit (stop + 180 − now) / 60 with the fraction dropped: (3600 + 180 + 60) / 60 = 64.
    ASSERT_EQ(starts.minutes, std::vector<int>{64});
    // The check at T20+3900, exactly 300 s after the stop, leaves the item recording; the next
    // one, 10 s later, finishes it.
    EXPECT_EQ(done_at, T20 + 3600 + 310);
    EXPECT_EQ(state_of(s, id), State::Done);
}

// Each case builds a fresh schedule with one item and runs a single check at `now`.
TEST(Schedule, CheckOutcomes) {
    struct Case {
        const char* what;
        Kind kind;
        double start, stop, now;
        bool recorder_answer;
        State expected;
        std::vector<int> minutes;
    };
    // The late start follows the timeline's arithmetic: (3600 + 180 − 3540.5) / 60 = 3.99, kept as
    // 3. Reminders never call the recorder and go straight to Done from 60 s before the start on,
    // however late. A recording still waiting when now reaches its stop becomes Missed without a
    // call.
    const Case cases[] = {
        {"too early", Kind::Record, T20, T20 + 3600, T20 - 61, true, State::Waiting, {}},
        {"window passed while closed", Kind::Record, T20, T20 + 3600, T20 + 3600, true, State::Missed, {}},
        {"refused by the recorder", Kind::Record, T20, T20 + 3600, T20 - 60, false, State::Failed, {64}},
        {"late start, fraction dropped", Kind::Record, T20, T20 + 3600, T20 + 3540.5, true, State::Recording, {3}},
        {"reminder a minute early", Kind::Remind, T20, T20 + 3600, T20 - 60, true, State::Done, {}},
        {"reminder late still fires", Kind::Remind, T20, T20 + 3600, T20 + 7200, true, State::Done, {}},
        {"reminder too early", Kind::Remind, T20, T20 + 3600, T20 - 61, true, State::Waiting, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Schedule s;
        const auto id = s.add(c.kind, channel(), "P", c.start, c.stop).id;
        Starts starts;
        starts.answer = c.recorder_answer;
        bool changed = false;
        const auto events = s.check(c.now, starts.fn(), &changed);
        EXPECT_EQ(state_of(s, id), c.expected);
        EXPECT_EQ(starts.minutes, c.minutes);
        // A check that moves the item out of Waiting reports exactly one event and sets changed;
        // one that leaves it waiting reports neither.
        EXPECT_EQ(changed, c.expected != State::Waiting);
        EXPECT_EQ(events.size(), c.expected != State::Waiting ? 1u : 0u);
    }
}

TEST(Schedule, AddDeduplicatesPerKindAndSortsByStart) {
    Schedule s;
    bool added = false;
    const auto first = s.add(Kind::Record, channel(), "A", T20 + 600, T20 + 1200, &added).id;
    EXPECT_TRUE(added);
    // Adding the same kind, channel URL and start again returns the existing id with added false,
    // whatever the title.
    EXPECT_EQ(s.add(Kind::Record, channel(), "A again", T20 + 600, T20 + 1200, &added).id, first);
    EXPECT_FALSE(added);
    // A reminder of the same programme coexists with its recording.
    s.add(Kind::Remind, channel(), "A", T20 + 600, T20 + 1200, &added);
    EXPECT_TRUE(added);
    // Another channel at the same start is another item.
    s.add(Kind::Record, channel("http://127.0.0.1:9/live/u/p/2.ts"), "B", T20 + 600, 0, &added);
    EXPECT_TRUE(added);
    // Adding without the out-flag is allowed; this item starts before the others, so it lands at
    // the front.
    s.add(Kind::Record, channel(), "Earlier", T20, T20 + 600);
    ASSERT_EQ(s.items().size(), 4u);
    EXPECT_EQ(s.items().front().title, "Earlier");
    // back() is B, the last added of the three items that start at T20+600.
    EXPECT_EQ(s.items().back().stop, T20 + 600 + 3600);  // no stop: an hour
    EXPECT_TRUE(s.scheduled(Kind::Remind, "http://127.0.0.1:9/live/u/p/1.ts", T20 + 600));
    // After a successful remove, scheduled() no longer finds the recording by kind, URL and start.
    EXPECT_TRUE(s.remove(first));
    EXPECT_FALSE(s.scheduled(Kind::Record, "http://127.0.0.1:9/live/u/p/1.ts", T20 + 600));
    // A second remove of the same id finds nothing and returns false.
    EXPECT_FALSE(s.remove(first));
}

TEST(Schedule, PruneAtStart) {
    Schedule s;
    const auto old = s.add(Kind::Remind, channel(), "old", T20 - 7200, T20 - 3600).id;
    const auto recent = s.add(Kind::Remind, channel(), "recent", T20 - 7000, T20 - 3599).id;
    const auto interrupted = s.add(Kind::Record, channel(), "rec", T20 - 600, T20 + 600).id;
    Starts starts;
    // One check at T20−600 with no changed flag: both reminders fire and turn Done, and the
    // recording starts exactly at its start time.
    s.check(T20 - 600, starts.fn(), nullptr);
    ASSERT_EQ(state_of(s, interrupted), State::Recording);
    // Pruning at T20 drops "old", whose stop is exactly an hour back, and keeps "recent", stopped
    // 3599 s back; it returns true because it changed the list.
    ASSERT_TRUE(s.prune(T20));
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(state_of(s, recent), State::Done);  // fired by the check above
    // Left recording by a run that closed during it: failed, never done.
    EXPECT_EQ(state_of(s, interrupted), State::Failed);
    // Nothing is left to change, so a second prune reports false.
    EXPECT_FALSE(s.prune(T20));
    (void)old;
}

TEST(ScheduleFile, RoundTripShapeAndBadEntries) {
    test::TempDir dir("schedule");
    const auto file = dir.path() / kScheduleFile;
    {
        std::ofstream out(file);
        // Of the six entries only x1 is understood: x2 has an unknown kind, x3 a text start, x4 an
        // unknown state, and the last two are not objects.
        out << R"([
          {"id":"x1","kind":"remind","ch":{"name":"N"},"title":"T","start":100,"stop":200,"state":"waiting"},
          {"id":"x2","kind":"sing","ch":{},"title":"T","start":50,"stop":200,"state":"waiting"},
          {"id":"x3","kind":"record","ch":{},"title":"T","start":"soon","stop":200,"state":"waiting"},
          {"id":"x4","kind":"record","ch":{},"title":"T","start":40,"stop":200,"state":"sleeping"},
          7, "text"
        ])";
    }
    Schedule s = load_schedule(file);
    ASSERT_EQ(s.items().size(), 1u);
    // Items not understood never fire.
    bool changed = false;
    // Far in the future, the single loaded reminder fires and turns Done; an empty callback is
    // enough because reminders never call the recorder in these tests.
    s.check(1e12, {}, &changed);
    // Start 10 is the earliest, so the new recording is saved first.
    s.add(Kind::Record, Channel::make("Canal", "G", "L", "http://h/1"), "Prog", 10, 20);
    save_schedule(file, s);
    const auto doc = storage::load_json(file);
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 5u);  // two items, three kept as they were; non-objects dropped
    const auto& first = doc[0];
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "ch", "title", "start", "stop", "state"}));
    // The generated id has 10 characters, and the key order checked above is fixed on save.
    EXPECT_EQ(first["id"].get<std::string>().size(), 10u);
    EXPECT_EQ(first["kind"], "record");
    EXPECT_EQ(first["state"], "waiting");
    EXPECT_EQ(first["ch"]["name"], "Canal");
    EXPECT_EQ(first["ch"]["url"], "http://h/1");
    std::vector<std::string> ch_keys;
    for (auto it = first["ch"].begin(); it != first["ch"].end(); ++it) ch_keys.push_back(it.key());
    EXPECT_EQ(ch_keys, (std::vector<std::string>{"name", "group", "logo", "url", "attrs"}));
    // doc[1] is x1 after the check; doc[2] to doc[4] are x2, x3 and x4, written back verbatim in
    // their order after the understood items.
    EXPECT_EQ(doc[1]["state"], "done");
    EXPECT_EQ(doc[2]["kind"], "sing");
    EXPECT_EQ(doc[3]["start"], "soon");
    EXPECT_EQ(doc[4]["state"], "sleeping");
    // Reading it back gives the same understood items.
    EXPECT_EQ(load_schedule(file).items().size(), 2u);
}

TEST(ScheduleFile, NotAnArrayReadsEmpty) {
    test::TempDir dir("schedule");
    const auto file = dir.path() / kScheduleFile;
    // The temporary stream writes and closes at the end of the statement, before load_schedule
    // reads the file.
    std::ofstream(file) << R"({"id":"x"})";
    EXPECT_TRUE(load_schedule(file).items().empty());
    // trunc replaces the object with text that is not JSON; that also loads as an empty schedule.
    std::ofstream(file, std::ios::trunc) << "not json";
    EXPECT_TRUE(load_schedule(file).items().empty());
}

TEST(RecordingNames, SafeNameAndFileName) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Esporte/HD: 24h"), QStringLiteral("Esporte HD 24h")},
        {QStringLiteral("  a\\*?\"<>|b  "), QStringLiteral("a b")},
        {QStringLiteral("tab\there\nline\x01x"), QStringLiteral("tab here line x")},
        {QStringLiteral("a    b"), QStringLiteral("a b")},
        {QStringLiteral("///"), QStringLiteral("canal")},
        {QString(), QStringLiteral("canal")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_name(in), out) << in.toStdString();
    const QString title(100, QLatin1Char('t'));
    // Names are cut to 80 characters.
    EXPECT_EQ(safe_name(title).size(), 80);
    const QDateTime at(QDate(2025, 3, 5), QTime(20, 0, 0));
    // Channel and title each go through safe_name and are joined with " - ", followed by the start
    // as yyyy-MM-dd_HH-mm-ss and ".ts".
    EXPECT_EQ(recording_file_name(QStringLiteral("Canal/1: HD"), title, at),
              QStringLiteral("Canal 1 HD - ") + QString(80, QLatin1Char('t')) + QStringLiteral("_2025-03-05_20-00-00.ts"));
    // Without a title only the channel part comes before the date.
    EXPECT_EQ(recording_file_name(QStringLiteral("Canal"), std::nullopt, at), QStringLiteral("Canal_2025-03-05_20-00-00.ts"));
}

TEST(RecordingNames, NeverOverwrites) {
    test::TempDir dir("names");
    const QString name = QStringLiteral("Canal_2025-03-05_20-00-00.ts");
    EXPECT_EQ(unique_path(dir.path(), name).filename(), "Canal_2025-03-05_20-00-00.ts");
    std::ofstream(dir.path() / "Canal_2025-03-05_20-00-00.ts") << "x";
    // An existing file makes unique_path insert " (2)" before the extension; the counter climbs
    // until a free name is found.
    EXPECT_EQ(unique_path(dir.path(), name).filename(), "Canal_2025-03-05_20-00-00 (2).ts");
    std::ofstream(dir.path() / "Canal_2025-03-05_20-00-00 (2).ts") << "x";
    EXPECT_EQ(unique_path(dir.path(), name).filename(), "Canal_2025-03-05_20-00-00 (3).ts");
}

TEST(RecordingNames, SoutEscapesTheDestination) {
    EXPECT_EQ(sout_option("/tmp/a b/x.ts"), R"(:sout=#std{access=file,mux=ts,dst="/tmp/a b/x.ts"})");
    // Inside dst the path sits in double quotes, with each quote and backslash escaped by a
    // backslash.
    EXPECT_EQ(sout_option(R"(/tmp/q"u\o/x.ts)"), R"(:sout=#std{access=file,mux=ts,dst="/tmp/q\"u\\o/x.ts"})");
}

TEST(RecordingTexts, ElapsedAndSize) {
    EXPECT_EQ(elapsed_text(0), QStringLiteral("00:00:00"));
    // Hours, minutes and seconds are each zero-padded to two digits: 12307 s is 03:25:07.
    EXPECT_EQ(elapsed_text(3 * 3600 + 25 * 60 + 7), QStringLiteral("03:25:07"));
    EXPECT_EQ(megabytes(0), QStringLiteral("0.0"));
    // Bytes are divided by 1048576 and shown with one decimal: 1572864 / 1048576 = 1.5.
    EXPECT_EQ(megabytes(1572864), QStringLiteral("1.5"));
}

TEST(Catchup, PastProgrammesAndHourBound) {
    struct P {
        double start, stop;
        std::string title;
    };
    const double now = T20;
    std::vector<P> guide;
    // 72 h of hourly programmes ending at now + 2 h.
    for (int h = -72; h < 2; ++h) guide.push_back({now + h * 3600.0, now + (h + 1) * 3600.0, "p" + std::to_string(h)});
    guide.push_back({now - 1800, 0, "no stop"});
    // With 2 days the window is 48 h: only programmes starting after now − 48 h and before now
    // count, so p0, starting at now, is left out.
    const auto past = past_programs(guide, now, 2);
    ASSERT_FALSE(past.empty());
    EXPECT_EQ(past.front().title, "no stop");  // newest first
    // A missing stop becomes start + 3600, even though that end lies after now.
    EXPECT_EQ(past.front().end, now - 1800 + 3600);
    EXPECT_EQ(past[1].title, "p-1");
    EXPECT_EQ(past.back().title, "p-47");  // after now - 48 h, not at it
    // p-47 through p-1 make 47 items, plus "no stop": 48.
    EXPECT_EQ(past.size(), 48u);
    for (std::size_t i = 1; i < past.size(); ++i) EXPECT_GT(past[i - 1].start, past[i].start);
    // Zero days gives nothing at all.
    EXPECT_TRUE(past_programs(guide, now, 0).empty());

    // catchup_max_hours takes days and returns days × 24 hours, never below 1.
    EXPECT_EQ(catchup_max_hours(2), 48);
    EXPECT_EQ(catchup_max_hours(0), 1);
    EXPECT_EQ(catchup_max_hours(-5), 1);
    // 2^40 days is far past int, and for LLONG_MAX even days × 24 does not fit in long long; both
    // saturate at INT_MAX.
    EXPECT_EQ(catchup_max_hours(1LL << 40), std::numeric_limits<int>::max());
    EXPECT_EQ(catchup_max_hours(std::numeric_limits<long long>::max()), std::numeric_limits<int>::max());
}

namespace {
// Formats in local time, so the expected cell texts hold in any time zone.
QString hm(double t) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toLocalTime().toString(QStringLiteral("HH:mm")); }
}  // namespace

TEST(TableGuide, StartOfTheColumns) {
    // grid_t0 rounds now down to a half hour and then moves by the given number of hours: T20+1000
    // falls back to T20, while T20+1800 is already on a boundary.
    EXPECT_EQ(grid_t0(T20 + 1000, 0), T20);
    EXPECT_EQ(grid_t0(T20 + 1800, 0), T20 + 1800);
    EXPECT_EQ(grid_t0(T20 + 1000, -2), T20 - 7200);  // "-2 h": two hours before the current half hour
    // T20+1799 still rounds down to T20, then 24 hours are added.
    EXPECT_EQ(grid_t0(T20 + 1799, 24), T20 + 86400);
}

TEST(TableGuide, CellsOfARow) {
    const double t0 = T20;
    const std::vector<GridProgram> programs{
        {t0 - 3600, t0 + 2700, "Antes", "desc"},         // started before T0: from column 0, two slots
        {t0 + 3600, t0 + 4200, "Curto A", ""},           // two 10-minute programmes in one slot
        {t0 + 4200, t0 + 4800, "Curto B", ""},
        {t0 + 5400, 0, "Sem fim", std::string(500, 'd')},  // no stop: one slot
        {t0 + 5500, t0 + 9000, "Empurrado", ""},         // its slot is taken: moves to the next free one
        {t0 + 8 * 3600, t0 + 9 * 3600, "Depois", ""},    // after the eight hours: left out
        {t0 - 7200, t0 - 3600, "Passado", ""},           // before T0: left out
        {t0 + 7 * 3600 + 1800, t0 + 10 * 3600, "Final", ""},
    };
    const double now = t0 + 600;
    // The grid has sixteen 30-minute columns from t0; the predicate receives a start, and its true
    // answer for t0+5400 marks that cell with "● ".
    const auto cells = layout_row(programs, t0, now, [&](double start) { return start == t0 + 5400; });
    // Five cells: "Depois" and "Passado" fall outside the eight hours, and "Curto B" shares a cell
    // with "Curto A".
    ASSERT_EQ(cells.size(), 5u);

    EXPECT_EQ(cells[0].column, 0);
    // Clipped to t0, [t0, t0+2700) covers slots 0 and 1; now = t0+600 lies inside it, so it is on
    // air.
    EXPECT_EQ(cells[0].span, 2);
    EXPECT_TRUE(cells[0].on_air);
    EXPECT_EQ(cells[0].text, hm(t0 - 3600) + QStringLiteral("  Antes"));
    EXPECT_TRUE(cells[0].tooltip.startsWith(QStringLiteral("Antes\n"))) << cells[0].tooltip.toStdString();
    EXPECT_TRUE(cells[0].tooltip.endsWith(QStringLiteral("–") + hm(t0 + 2700) + QStringLiteral("\n\ndesc")));

    EXPECT_EQ(cells[1].column, 2);
    EXPECT_EQ(cells[1].span, 1);
    EXPECT_FALSE(cells[1].on_air);
    EXPECT_FALSE(cells[1].finished);
    // Programmes starting in the same slot are joined into one cell with "  •  ", and the later
    // ones carry their time with a single space.
    EXPECT_EQ(cells[1].text, hm(t0 + 3600) + QStringLiteral("  Curto A  •  ") + hm(t0 + 4200) + QStringLiteral(" Curto B"));
    EXPECT_TRUE(cells[1].tooltip.endsWith(QStringLiteral("\n\nCurto B — ") + hm(t0 + 4200)));

    EXPECT_EQ(cells[2].column, 3);
    EXPECT_EQ(cells[2].span, 1);
    // A missing stop gives an end of start + 1800, one slot.
    EXPECT_EQ(cells[2].end, t0 + 5400 + 1800);
    EXPECT_EQ(cells[2].text, QStringLiteral("● ") + hm(t0 + 5400) + QStringLiteral("  Sem fim"));
    // The description in the tooltip is cut to 400 of its 500 characters.
    EXPECT_TRUE(cells[2].tooltip.endsWith(QString(400, QLatin1Char('d'))));
    EXPECT_FALSE(cells[2].tooltip.endsWith(QString(401, QLatin1Char('d'))));

    EXPECT_EQ(cells[3].column, 4);  // [5500, 9000) wanted slots 3..4, 3 was taken
    EXPECT_EQ(cells[3].span, 1);
    EXPECT_EQ(cells[3].title, "Empurrado");

    // t0 + 7.5 h is slot 15, the last of sixteen.
    EXPECT_EQ(cells[4].column, 15);
    EXPECT_EQ(cells[4].span, 1);  // capped at the last column

    // Finished programmes.
    const auto later = layout_row(programs, t0, t0 + 20000);
    EXPECT_TRUE(later[0].finished);
    EXPECT_FALSE(later[0].on_air);
}

TEST(TableGuide, InfoText) {
    EXPECT_EQ(grid_info(0), QStringLiteral("Nenhum canal com guia. Configure ou atualize o EPG (tecla G)."));
    EXPECT_EQ(grid_info(3), QStringLiteral("3 canais com guia"));
    // At 400 channels the text adds a note that only the first 400 are shown.
    EXPECT_EQ(grid_info(400), QStringLiteral("400 canais com guia (mostrando os primeiros 400)"));
}

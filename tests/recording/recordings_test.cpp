// Recording for real: a second libVLC connection writing a loopback live stream to a file beside
// the main playback, its failures (each reported failed, never done), scheduled recordings carried
// out by the scheduler, and catch-up of a past programme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/app_log.h"
#include "core/epg/epg_index.h"
#include "core/r32_settings.h"
#include "core/recording/schedule.h"
#include "core/storage.h"
#include "features/epg_grid/epg_grid_dialog.h"
#include "features/features_r32/r32_manager.h"
#include "features/recordings/catchup_dialog.h"
#include "features/recordings/recordings_feature.h"
#include "features/scheduler/scheduler.h"
#include "host/guide.h"
#include "media/engines.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "support/stream_server.h"
#include "support/temp_dir.h"

using namespace zelvo;
namespace fs = std::filesystem;
using Behaviour = test::StreamServer::Behaviour;

namespace {

// Returns 0 both for an empty file and for one that does not exist yet or cannot be read, so the
// polling waits below can start before the recording creates its file.
std::uint64_t size_of(const fs::path& p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
}

// Runs a shell command and returns everything it wrote to stdout; if popen fails the result is
// just empty. Used with ffprobe, whose stderr the command itself discards.
std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists a directory sorted by path; with the error_code overload a missing or unreadable folder
// yields an empty list instead of throwing.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A guide holding a prepared index.
class TestGuide final : public host::Guide {
public:
    // The only state of this guide: each test assigns a built index here before opening a dialog,
    // and index() hands it out unchanged. Every other member returns an empty or zero value.
    epg::EpgIndexPtr idx;
    QString source() const override { return {}; }
    QString set_source(const QString& s) override { return s; }
    void clear() override {}
    void load(Done, Failed) override {}
    QString status_text() const override { return {}; }
    epg::EpgIndexPtr index() const override { return idx; }
    epg::CurrentNext now_next(const Channel&) const override { return {}; }
    double now_seconds() const override { return 0; }
};

// Fixture shared by all tests: one clip served over loopback HTTP under several paths with
// different behaviours, plus fresh settings, recordings feature and scheduler built on a fake host
// for each test.
class RecordingsTest : public ::testing::Test {
protected:
    // Suite-wide, raw-owned by the fixture: created in SetUpTestSuite, deleted in
    // TearDownTestSuite.
    static inline test::TempDir* media = nullptr;
    // One server for the whole suite; tests tell their connections apart by path.
    static inline std::unique_ptr<test::StreamServer> server;

    // The same 30 s clip backs all five paths, so every difference between them comes from the
    // per-path behaviours set below.
    static void SetUpTestSuite() {
        // No sound card or display needed: the main player's output goes nowhere.
        media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
        // The clip is made once; if it cannot be made, the ASSERT stops the suite setup.
        media = new test::TempDir("rec-media");
        ASSERT_TRUE(test::make_clip(media->path() / "a.ts", {.seconds = 30, .width = 320, .height = 240, .fps = 25}));
        const auto a = media->path() / "a.ts";
        server = std::make_unique<test::StreamServer>(std::map<std::string, fs::path>{
            {"/main.ts", a}, {"/live.ts", a}, {"/short.ts", a}, {"/silent.ts", a}, {"/sched.ts", a}});
        // /live.ts and /sched.ts get the same pacing; /short.ts adds end_after_ms = 2000, which
        // the failure test expects to be reported as an interrupted transmission.
        server->set_behaviour("/live.ts", {.pace_ms = 30000});
        server->set_behaviour("/sched.ts", {.pace_ms = 30000});
        server->set_behaviour("/short.ts", {.pace_ms = 30000, .end_after_ms = 2000});
        // Per the failure cases this path sends headers and then nothing, so the recording gets no
        // data.
        server->set_behaviour("/silent.ts", {.silent = true});
        // /missing.ts has no file in the map; only this behaviour answers it, with a 404.
        server->set_behaviour("/missing.ts", {.status = 404});
    }
    // The server goes first so nothing still reads the clip when the temporary media folder is
    // deleted.
    static void TearDownTestSuite() {
        server.reset();
        delete media;
        media = nullptr;
    }

    // The action ids are declared before any feature starts, so the features find them on the
    // host.
    void SetUp() override {
        for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester"})
            host.declare(QLatin1String(id));
        // The button is named "btn_rec"; the tests check that the feature changes its text,
        // tooltip and "recording" property.
        button = new QPushButton(QStringLiteral("● REC"), &host.parent);
        button->setObjectName(QStringLiteral("btn_rec"));
        r32 = std::make_unique<r32::R32Manager>(host.host(), r32::SuiteLinks{}, data.path());
        r32->start();
        // Each test records under its own temporary data folder unless it changes record_dir
        // itself.
        r32->settings().set("record_dir", out_dir().string());
        recordings = std::make_unique<RecordingsFeature>(host.host(), *r32, &guide);
        recordings->start();
        // Replaces opening the folder with a record, so "Abrir pasta" can be checked without
        // starting a file manager.
        recordings->open_folder = [this](const QString& f) { opened_folders << f; };
        // The scheduler takes the recordings feature, so it is built last.
        scheduler = std::make_unique<Scheduler>(host.host(), *r32, *recordings, data.path(), &guide);
    }
    // Shuts down in reverse order of construction: the scheduler uses recordings, and both use the
    // manager.
    void TearDown() override {
        scheduler->shutdown();
        recordings->shutdown();
        r32->shutdown();
    }

    fs::path out_dir() const { return data.path() / "gravacoes"; }

    // Wraps a served path in a channel with group "Testes"; the name is what shows up in file
    // names and status texts.
    std::shared_ptr<const Channel> stream(const std::string& name, const std::string& path) {
        return std::make_shared<const Channel>(Channel::make(name, "Testes", "", server->url(path)));
    }
    // The duration question answered with minutes.
    void answer_duration(test::ModalWatch& watch, int minutes) {
        // Returns false for any dialog that is not an input dialog, so other handlers of the watch
        // still get to act on it. Each question is kept as "title|label" and is checked to allow
        // 0–600 minutes in steps of 5.
        watch.on_dialog = [minutes, this](QDialog* d) {
            auto* input = qobject_cast<QInputDialog*>(d);
            if (!input) return false;
            questions << input->windowTitle() + QStringLiteral("|") + input->labelText();
            EXPECT_EQ(input->intMaximum(), 600);
            EXPECT_EQ(input->intStep(), 5);
            input->setIntValue(minutes);
            input->accept();
            return true;
        };
    }
    // Counts the recorded connections whose path matches, whether or not they are still open;
    // open_count is used where only live ones matter.
    int connections_to(const std::string& path) const {
        int n = 0;
        for (const auto& c : server->connections()) n += c.path == path;
        return n;
    }

    test::TempDir data{"rec"};
    test::FakeHost host;
    TestGuide guide;
    QPushButton* button = nullptr;
    std::unique_ptr<r32::R32Manager> r32;
    std::unique_ptr<RecordingsFeature> recordings;
    std::unique_ptr<Scheduler> scheduler;
    // Every duration question answered by answer_duration, as "title|label".
    QStringList questions;
    // Folders that the "Abrir pasta" button asked to open.
    QStringList opened_folders;
};

// REC with duration 0 records beside the main playback on its own connection; R stops it and the
// file is a readable MPEG-TS.
TEST_F(RecordingsTest, RecRecordsBesideTheMainUntilR) {
    // A real player, so the main playback holds its own connection next to the recording's.
    media::Player main(media::main_instance_options());
    host.player = &main;
    ASSERT_TRUE(host.play(stream("Canal Demo", "/live.ts"), host::PlayOrigin::List));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.state() == media::PlayerState::Playing; }, 20000));
    // Before recording there is exactly one connection, the main playback's.
    ASSERT_EQ(server->open_count("/live.ts"), 1);

    test::ModalWatch watch;
    answer_duration(watch, 0);
    QSignalSpy changed(recordings.get(), &RecordingsFeature::recording_changed);
    button->click();  // the window links its button to the action; here the test does it
    host.action(QStringLiteral("record"))->trigger();
    // Duration 0 from the answered question means record until stopped, so the recording is still
    // running here.
    ASSERT_TRUE(recordings->recording());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Gravar canal|Gravar \"Canal Demo\".\n\nDuração em minutos (0 = até você parar):"
                                           "\n\nObs.: a gravação usa uma conexão extra com o provedor."));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(button->text(), QStringLiteral("■ REC"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Parar gravação"));
    EXPECT_TRUE(button->property("recording").toBool());
    // The name is channel name, date and time joined by underscores, inside record_dir.
    const fs::path file = recordings->file();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Canal Demo_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.ts$"))
                    .match(QString::fromStdString(file.filename().string()))
                    .hasMatch())
        << file;
    EXPECT_EQ(file.parent_path(), out_dir());
    EXPECT_TRUE(host.statuses.back().startsWith(QStringLiteral("● Gravando Canal Demo → Canal Demo_")));

    // The file grows while the main keeps its own connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return size_of(file) > 64 * 1024; }, 20000));
    const auto first = size_of(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return size_of(file) > first + 32 * 1024; }, 10000));
    // Two open connections to the same path: the main playback and the recording's own.
    EXPECT_EQ(server->open_count("/live.ts"), 2);
    // The status line becomes an elapsed-time ticker; "00:00:0" means fewer than ten seconds have
    // passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.statuses.back().startsWith(QStringLiteral("● REC 00:00:0")); }, 3000));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^● REC \\d\\d:\\d\\d:\\d\\d • Canal Demo • \\d+\\.\\d MB$"))
                    .match(host.statuses.back())
                    .hasMatch())
        << host.statuses.back().toStdString();

    // Only the completion box is handled here; clicking "Abrir pasta" reaches the open_folder stub
    // set up in SetUp.
    watch.on_box = [](QMessageBox* box) {
        if (box->windowTitle() != QStringLiteral("Gravação concluída")) return false;
        for (auto* b : box->buttons())
            if (b->text() == QStringLiteral("Abrir pasta")) b->click();
        return true;
    };
    // The R shortcut stops a running recording; the checks below show the button goes back to its
    // idle look.
    host.keys.at(QKeySequence(Qt::Key_R))->trigger();
    EXPECT_FALSE(recordings->recording());
    EXPECT_EQ(button->text(), QStringLiteral("● REC"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Gravar o canal atual (R)"));
    EXPECT_FALSE(button->property("recording").toBool());
    ASSERT_EQ(watch.boxes.size(), 1u);
    EXPECT_EQ(watch.boxes[0].title, QStringLiteral("Gravação concluída"));
    // The box states the final size in MB, formatted by recording::megabytes from the size on
    // disk, and the full path.
    EXPECT_EQ(watch.boxes[0].text, QStringLiteral("Arquivo salvo (%1 MB):\n%2")
                                       .arg(recording::megabytes(size_of(file)), QString::fromStdString(file.string())));
    EXPECT_EQ(opened_folders, QStringList{QString::fromStdString(out_dir().string())});
    // Only the recording's connection closes; the main playback keeps playing on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count("/live.ts") == 1; }, 5000));
    EXPECT_EQ(main.state(), media::PlayerState::Playing);
    // ffprobe lists the codec types of the streams it can read; finding "video" shows the file is
    // a readable transport stream.
    const std::string streams =
        run_output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file.string() + "' 2>/dev/null");
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;

    // Again within the same second (the injected clock stands still): another file, none overwritten.
    watch.on_box = {};
    host.action(QStringLiteral("record"))->trigger();
    ASSERT_TRUE(recordings->recording());
    // Same second, same base name: the second file gets " (2)" before the extension and the first
    // is kept.
    EXPECT_EQ(recordings->file().filename().string(), file.stem().string() + " (2).ts");
    // Ends the second recording before the player goes, so nothing is still recording when
    // TearDown runs.
    recordings->stop_recording(RecordingsFeature::StopReason::Shutdown);
    main.stop();
}

// Each failure says failed, never done, and leaves nothing running.
TEST_F(RecordingsTest, FailuresAreReportedAsFailed) {
    // One failure scenario: the path played, the start of the single box expected, and whether the
    // recording gets as far as requesting the source.
    struct Case {
        const char* what;
        std::string path;
        QString text;  // start of the one box shown
        // False only for the folder case, which fails before any request, so no finished signal
        // and no server traffic are expected.
        bool requests_source = true;
    };
    const QString no_data = QStringLiteral("A gravação terminou sem dados. O provedor pode ter recusado a conexão extra.");
    const Case cases[] = {
        {"404", "/missing.ts", no_data},
        {"stream ends after 2 s", "/short.ts", QStringLiteral("A gravação foi interrompida: a transmissão terminou.\n\nArquivo salvo (")},
        {"headers then silence", "/silent.ts", no_data},
        {"folder under a regular file", "/live.ts", QStringLiteral("Não foi possível criar a pasta:\n"), false},
    };
    // Lowered to 3000 ms so the cases that get no data can end within the 30 s wait below.
    recordings->set_stall_ms(3000);
    // A regular file named "plain": "plain/sub" can then not be created as a folder, which gives
    // the folder case.
    std::ofstream(data.path() / "plain") << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case except the folder one records into the normal output folder.
        r32->settings().set("record_dir", c.requests_source ? out_dir().string() : (data.path() / "plain" / "sub").string());
        host.playing = stream("Canal", c.path);
        // Counts taken before the trigger let the folder case prove that no request was made.
        const int before = connections_to(c.path);
        const auto requests_before = server->requests().size();
        test::ModalWatch watch;
        answer_duration(watch, 0);
        QSignalSpy finished(recordings.get(), &RecordingsFeature::recording_finished);
        host.action(QStringLiteral("record"))->trigger();
        if (c.requests_source) {
            ASSERT_TRUE(recordings->recording());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recordings->recording(); }, 30000));
            ASSERT_EQ(finished.count(), 1);
            // The first argument of recording_finished is false: a failure, never a completion.
            EXPECT_FALSE(finished[0][0].toBool());
        } else {
            EXPECT_FALSE(recordings->recording());
            EXPECT_EQ(finished.count(), 0);
            // Not even a request was logged, so the folder check comes before the connection is
            // opened.
            EXPECT_EQ(server->requests().size(), requests_before);
            EXPECT_EQ(connections_to(c.path), before);
        }
        // The box may arrive after the recording has stopped, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.boxes.empty(); }, 5000));
        ASSERT_EQ(watch.boxes.size(), 1u);
        EXPECT_TRUE(watch.boxes[0].text.startsWith(c.text)) << watch.boxes[0].text.toStdString();
        EXPECT_NE(watch.boxes[0].title, QStringLiteral("Gravação concluída"));
        EXPECT_EQ(button->text(), QStringLiteral("● REC"));
        // Whatever the cause, no connection to the path stays open afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->open_count(c.path) == 0; }, 5000));
    }
    // Shows the 404 case really reached the server and did not fail locally.
    EXPECT_NE(std::find(server->requests().begin(), server->requests().end(), "/missing.ts"), server->requests().end());
}

// Scheduled: a start during an interactive recording is refused and the item fails; once free, a
// scheduled recording into a folder named with " and \ reaches its (scaled) end silently, the
// item turns done five minutes after its stop.
TEST_F(RecordingsTest, ScheduledRecordings) {
    // The scheduler reads the fake host's clock, which stands still unless the test moves it.
    auto& clock = host.clock;
    const double now = static_cast<double>(clock.at.toSecsSinceEpoch());
    scheduler->start();
    test::ModalWatch watch;
    answer_duration(watch, 0);

    // An interactive recording is running, so the scheduled start that follows has no free
    // recorder.
    host.playing = stream("Canal", "/live.ts");
    host.action(QStringLiteral("record"))->trigger();
    ASSERT_TRUE(recordings->recording());
    Channel sched = Channel::make("Canal Agendado", "G", "", server->url("/sched.ts"));
    // Although the start is 30 s ahead of the clock, one check() already tries it and marks it
    // failed because of the running recording.
    const auto busy = scheduler->add_item(recording::Kind::Record, sched, now + 30, now + 90, "Primeiro").id;
    scheduler->check();
    ASSERT_EQ(scheduler->items().front().state, recording::State::Failed);
    EXPECT_EQ(host.statuses.back(), QStringLiteral("Gravação não iniciada: Canal Agendado — já existe outra gravação em "
                                                   "andamento ou a fonte recusou."));
    recordings->stop_recording(RecordingsFeature::StopReason::Shutdown);
    // Both the recorder and the schedule are cleared before the second part.
    scheduler->remove(busy);

    // The folder name holds a double quote and a backslash; the recording must still land in it.
    const fs::path odd = data.path() / "a\"b\\c";
    r32->settings().set("record_dir", odd.string());
    recordings->set_minute_ms(1500);  // 3 minutes last 4.5 s
    // This title contains a colon; the file name check below expects it as "Jornal 20h".
    const auto id = scheduler->add_item(recording::Kind::Record, sched, now + 30, now + 45, "Jornal: 20h").id;
    scheduler->check();
    ASSERT_TRUE(recordings->recording());
    ASSERT_TRUE(recordings->scheduled_recording());
    EXPECT_EQ(scheduler->items().front().state, recording::State::Recording);
    EXPECT_EQ(host.statuses.back(), QStringLiteral("● Gravação iniciada: Canal Agendado — Jornal: 20h"));
    // Scaled minutes make the recording end on its own within the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordings->recording(); }, 20000));
    const auto written = files_in(odd);
    // Exactly one file: the recording did not spread across several or write anywhere else.
    ASSERT_EQ(written.size(), 1u) << "recorded into another file";
    EXPECT_EQ(written[0].filename().string().rfind("Canal Agendado - Jornal 20h_", 0), 0u) << written[0];
    EXPECT_GT(size_of(written[0]), 0u);
    EXPECT_EQ(watch.boxes.size(), 0u) << "a scheduled recording ends silently";
    // The item keeps Recording after the file is finished; its state is only changed by a later
    // check() on the clock.
    EXPECT_EQ(scheduler->items().front().state, recording::State::Recording);

    // The stop is at now+45, so now+345 is exactly 300 s after it: still Recording. One more
    // second, now+346, and the item turns Done.
    clock.at = clock.at.addSecs(45 + 300);
    scheduler->check();
    EXPECT_EQ(scheduler->items().front().state, recording::State::Recording);
    clock.at = clock.at.addSecs(1);
    scheduler->check();
    EXPECT_EQ(scheduler->items().front().state, recording::State::Done);
    // The state change is saved to the schedule file in the data folder, with "done" as its
    // string.
    const auto doc = storage::load_json(data.path() / recording::kScheduleFile);
    ASSERT_TRUE(doc.is_array());
    EXPECT_EQ(doc[0]["id"], id);
    EXPECT_EQ(doc[0]["state"], "done");
}

// A scheduled recording whose source goes away turns failed (never done) with its notification.
TEST_F(RecordingsTest, ScheduledRecordingThatEndsEarlyFails) {
    scheduler->start();
    const double now = static_cast<double>(host.clock.at.toSecsSinceEpoch());
    // The programme runs from now to now+600, but /short.ts stops after about 2 s.
    scheduler->add_item(recording::Kind::Record, Channel::make("Curto", "G", "", server->url("/short.ts")), now, now + 600,
                        "Prog");
    scheduler->check();
    ASSERT_TRUE(recordings->recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordings->recording(); }, 20000));
    // Ended early, so it is Failed, and the status names channel and title.
    EXPECT_EQ(scheduler->items().front().state, recording::State::Failed);
    EXPECT_EQ(host.statuses.back(), QStringLiteral("Gravação falhou: Curto — Prog"));
    // Far past the stop plus the five minutes, check() still leaves it Failed: an early end never
    // turns into done.
    host.clock.at = host.clock.at.addSecs(2000);
    scheduler->check();
    EXPECT_EQ(scheduler->items().front().state, recording::State::Failed);
}

// Catch-up of an Xtream-style channel: 48 h of past programmes newest first, up to 48 h back, and
// the timeshift address with the server's offset; the password reaches no log.
TEST_F(RecordingsTest, CatchupPlaysThePastProgrammeWithTheOffset) {
    // Logging goes to a test file so the password check at the end can read it.
    const fs::path log = data.path() / "app.log";
    app_log::reopen_for_tests(log, false);
    const double now = static_cast<double>(host.clock.at.toSecsSinceEpoch());
    auto index = std::make_shared<epg::EpgIndex>();
    // Programmes of one hour from h = -72 to 3, each 600 s before its hour mark: h = 0 runs from
    // now-600 to now+3000 and is on air at now.
    for (int h = -72; h < 4; ++h)
        index->append_program("c77", now + h * 3600.0 - 600, now + (h + 1) * 3600.0 - 600, "Programa " + std::to_string(h), "");
    index->finish(true);
    guide.idx = index;

    // The address holds a user, a password and the stream id 77; the timeshift address below is
    // built from them.
    Channel ch = Channel::make("Canal Xtream", "G", "", server->url("/live/user/s3cretpw/77.ts"));
    ch.set_attr("tvg-id", "c77");
    ch.set_attr("tv_archive", "1");
    // With tv_archive_duration "2" the test expects at most 48 hours back.
    ch.set_attr("tv_archive_duration", "2");
    media::Player main(media::main_instance_options());
    host.player = &main;
    host.playing = std::make_shared<const Channel>(ch);

    test::ModalWatch watch;
    int listed = 0, max_hours = 0;
    QString first, window_title;
    watch.on_dialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<CatchupDialog*>(d);
        if (!dialog) return false;
        window_title = dialog->windowTitle();
        listed = dialog->programmes->count();
        first = dialog->programmes->item(0)->text();
        max_hours = dialog->hours->maximum();
        // A 2-hour offset chosen in the dialog; the check below shows it is stored in the
        // settings.
        dialog->offset->setValue(2);
        dialog->programmes->setCurrentRow(0);
        dialog->watch_selected->click();
        return true;
    };
    host.action(QStringLiteral("catchup"))->trigger();
    EXPECT_EQ(window_title, QStringLiteral("Catch-up — Canal Xtream"));
    // 48 entries, newest first: Programa 0, the one on air, down to Programa -47.
    EXPECT_EQ(listed, 48);
    EXPECT_TRUE(first.endsWith(QStringLiteral("  Programa 0"))) << first.toStdString();
    EXPECT_EQ(max_hours, 48);
    EXPECT_EQ(r32->settings().catchup_tz_offset_hours(), 2);

    ASSERT_TRUE(host.playing);
    EXPECT_EQ(std::string(host.playing->name()), "⏪ Canal Xtream — Programa 0");
    // Programa 0 begins at now-600; the timeshift start is that time in local time plus the 2 h
    // offset, formatted "yyyy-MM-dd:HH-mm".
    const auto start = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now - 600)).toLocalTime().addSecs(2 * 3600);
    const std::string expected_path =
        "/timeshift/user/s3cretpw/60/" + start.toString(QStringLiteral("yyyy-MM-dd:HH-mm")).toStdString() + "/77.ts";
    EXPECT_EQ(std::string(host.playing->url()), server->url(expected_path));
    // The new address must really be requested from the server, not only set on the channel.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto r = server->requests();
        return std::find(r.begin(), r.end(), expected_path) != r.end();
    }, 10000));
    main.stop();

    // Without a catch-up mode: the information, no dialog.
    host.playing = stream("Simples", "/main.ts");
    host.action(QStringLiteral("catchup"))->trigger();
    ASSERT_FALSE(watch.boxes.empty());
    EXPECT_TRUE(watch.boxes.back().text.startsWith(QStringLiteral("O canal \"Simples\" não informa suporte")));
    // Logging moves to another file before the first one is read.
    app_log::reopen_for_tests(data.path() / "after.log", false);
    const std::string logged = read_text(log);
    EXPECT_NE(logged.find("Catch-up: "), std::string::npos);
    // The catch-up line is logged, but the password from the address is not.
    EXPECT_EQ(logged.find("s3cretpw"), std::string::npos) << logged;
}

// A reminder fires at start − 60 s: its window plays the list's channel; the list removes items.
TEST_F(RecordingsTest, ReminderAndScheduleList) {
    const double now = static_cast<double>(host.clock.at.toSecsSinceEpoch());
    // The loaded list holds a channel with the same address as the reminder's stored copy but a
    // different name and a logo.
    std::vector<Channel> records{Channel::make("Canal Lista", "G", "logo", server->url("/main.ts"))};
    host.list = std::make_shared<const std::vector<Channel>>(std::move(records));
    scheduler->start();
    scheduler->add_item(recording::Kind::Remind, Channel::make("Copia", "G", "", server->url("/main.ts")), now + 60,
                        now + 600, "Novela");
    // Port 9 on loopback, two hours ahead: the item stays waiting and is never opened during the
    // test.
    const auto keep = scheduler->add_item(recording::Kind::Record, Channel::make("Outro", "G", "", "http://127.0.0.1:9/x"),
                                          now + 7200, now + 9000, "Filme").id;
    // The reminder is 60 s ahead, which matches the start minus 60 s rule, so this check fires it.
    scheduler->check();
    EXPECT_EQ(host.statuses.back(), QStringLiteral("⏰ Lembrete: Novela começa agora em Copia"));
    const auto boxes = scheduler->reminders();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0] && boxes[0]->isVisible());
    EXPECT_EQ(boxes[0]->windowTitle(), QStringLiteral("Lembrete"));
    // The reminder window is not modal, so the test can click into it directly.
    EXPECT_FALSE(boxes[0]->isModal());
    QTest::mouseClick(boxes[0]->findChild<QPushButton*>(QStringLiteral("reminder_watch")), Qt::LeftButton);
    ASSERT_TRUE(host.playing);
    EXPECT_EQ(std::string(host.playing->name()), "Canal Lista");  // the loaded record, not the stored copy

    test::ModalWatch watch;
    QStringList lines, after;
    watch.on_dialog = [&](QDialog* d) {
        auto* list = qobject_cast<ScheduleListDialog*>(d);
        if (!list) return false;
        // Deferred with a zero timer so it runs once the list dialog's own event loop is going;
        // closing it ends that loop.
        QTimer::singleShot(0, list, [&, list] {
            for (int i = 0; i < list->list->count(); ++i) lines << list->list->item(i)->text();
            list->list->setCurrentRow(0);
            QTest::mouseClick(list->remove_button, Qt::LeftButton);
            // The rows are read again after removing the first one, to show the list refreshes.
            for (int i = 0; i < list->list->count(); ++i) after << list->list->item(i)->text();
            QTest::mouseClick(list->close_button, Qt::LeftButton);
        });
        return true;
    };
    // The last menu entry registered on the host opens the schedule list.
    host.menu_entries.back()->trigger();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("⏰ "))) << lines[0].toStdString();
    // The fired reminder shows as done; the untouched recording item as waiting.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  Copia — Novela   [concluído]"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  Outro — Filme   [aguardando]"))) << lines[1].toStdString();
    ASSERT_EQ(after.size(), 1);
    // Removing from the list removes from the scheduler too, and the schedule file is rewritten
    // with one item.
    ASSERT_EQ(scheduler->items().size(), 1u);
    EXPECT_EQ(scheduler->items()[0].id, keep);
    EXPECT_EQ(storage::load_json(data.path() / recording::kScheduleFile).size(), 1u);
}

// The table guide on a prepared guide: the rows, the start choice, and what a cell does.
TEST_F(RecordingsTest, TableGuideCells) {
    const double now = static_cast<double>(host.clock.at.toSecsSinceEpoch());
    // Times below are placed relative to the grid start t0, so each programme lands in a known
    // column.
    const double t0 = recording::grid_t0(now, 0);
    auto index = std::make_shared<epg::EpgIndex>();
    for (const char* id : {"g1", "g2"}) {
        // Each of g1 and g2 gets a finished, an on-air and a future programme; g3 gets none.
        index->append_program(id, t0 - 7200, t0 - 3600, "Terminado", "");
        index->append_program(id, t0 - 3600, t0 + 3600, "No ar", "");
        index->append_program(id, t0 + 3600, t0 + 7200, "Futuro", "");
    }
    index->finish(true);
    guide.idx = index;
    std::vector<Channel> records;
    for (int i = 1; i <= 3; ++i) {
        records.push_back(Channel::make("Canal " + std::to_string(i), "G", "", server->url("/c" + std::to_string(i) + ".ts")));
        records.back().set_attr("tvg-id", "g" + std::to_string(i));  // g3 has no guide data
    }
    host.list = std::make_shared<const std::vector<Channel>>(std::move(records));
    // All three list rows count as current, yet only the two with guide data become grid rows.
    host.current_rows = {0, 1, 2};
    scheduler->start();

    test::ModalWatch watch;
    QStringList seen;
    std::function<void(EpgGridDialog*)> drive;
    // Driven once per opening: the watch sees the grid again after each box it closed.
    QPointer<EpgGridDialog> driven;
    watch.on_dialog = [&](QDialog* d) {
        auto* grid = qobject_cast<EpgGridDialog*>(d);
        if (!grid) return false;
        if (driven != grid) QTimer::singleShot(0, grid, [&, grid] { drive(grid); });
        driven = grid;
        return true;
    };
    // Searches one row for the cell whose programme title matches; -1 when there is none.
    auto column_of = [](EpgGridDialog* g, int row, const QString& title) {
        for (int c = 0; c < g->table->columnCount(); ++c)
            if (const auto* cell = g->cell_at(row, c); cell && cell->title == title.toStdString()) return c;
        return -1;
    };
    // Emits the table's signal directly, without a real mouse event.
    auto double_click = [](EpgGridDialog* g, int row, int column) {
        emit g->table->cellDoubleClicked(row, column);
    };
    drive = [&](EpgGridDialog* g) {
        EXPECT_EQ(g->windowTitle(), QStringLiteral("Guia de programação — grade"));
        EXPECT_EQ(g->info->text(), QStringLiteral("2 canais com guia"));
        EXPECT_EQ(g->table->rowCount(), 2);
        const int future = column_of(g, 0, QStringLiteral("Futuro"));
        // These values fit 1800 s columns starting at t0: Futuro starts 3600 s later, column 2,
        // and lasts 3600 s, two columns.
        ASSERT_EQ(future, 2);
        EXPECT_EQ(g->table->columnSpan(0, future), 2);
        // A future programme offers watching the channel, recording and a reminder; the on-air
        // cell checked next lacks the reminder.
        EXPECT_EQ(g->context_entries(0, future),
                  (QStringList{QStringLiteral("▶ Assistir canal agora"), QStringLiteral("● Gravar este programa"),
                               QStringLiteral("⏰ Lembrar quando começar")}));
        EXPECT_EQ(g->context_entries(0, 0), (QStringList{QStringLiteral("▶ Assistir"), QStringLiteral("● Gravar este programa")}));
        // Recording from the menu marks the cell with "●" and shows the first box, "Gravação
        // agendada".
        g->run_context_entry(0, future, QStringLiteral("● Gravar este programa"));
        EXPECT_TRUE(g->table->item(0, future)->text().startsWith(QStringLiteral("● ")));
        // Double-clicking a future cell creates a reminder, which gives the second box.
        double_click(g, 1, column_of(g, 1, QStringLiteral("Futuro")));  // still to come: a reminder

        // Index 1 moves the grid start 2 h earlier, which the first header shows as t0-7200.
        g->start_choice->setCurrentIndex(1);  // "-2 h"
        EXPECT_EQ(g->table->horizontalHeaderItem(0)->text(),
                  QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t0 - 7200)).toLocalTime(),
                                             QStringLiteral("ddd HH:mm")));
        // Finished, on a channel without catch-up: the information, the dialog stays.
        g->activate(0, column_of(g, 0, QStringLiteral("Terminado")));
        EXPECT_TRUE(g->isVisible());
        // On air: the live channel plays and the dialog closes.
        g->run_context_entry(1, column_of(g, 1, QStringLiteral("No ar")), QStringLiteral("▶ Assistir"));
        EXPECT_FALSE(g->isVisible());
    };
    // Blocks until the drive function closes the grid; the boxes and items are checked afterwards.
    scheduler->open_grid();
    ASSERT_EQ(watch.boxes.size(), 3u);
    EXPECT_EQ(watch.boxes[0].title, QStringLiteral("Gravação agendada"));
    EXPECT_TRUE(watch.boxes[0].text.startsWith(QStringLiteral("Gravação agendada:\nFuturo\nCanal 1 — ")));
    EXPECT_TRUE(watch.boxes[0].text.endsWith(QStringLiteral("\n\nDeixe o app aberto (pode ficar na bandeja).")));
    EXPECT_EQ(watch.boxes[1].title, QStringLiteral("Lembrete criado"));
    EXPECT_EQ(watch.boxes[2].text, QStringLiteral("Este canal não oferece catch-up para programas passados."));
    ASSERT_EQ(scheduler->items().size(), 2u);
    // The items are in the order they were made: the recording from the menu, then the reminder
    // from the double click.
    EXPECT_EQ(scheduler->items()[0].kind, recording::Kind::Record);
    EXPECT_EQ(scheduler->items()[1].kind, recording::Kind::Remind);
    ASSERT_TRUE(host.playing);
    // "No ar" on row 1 started Canal 2 live.
    EXPECT_EQ(std::string(host.playing->name()), "Canal 2");

    // 450 channels with guide: 400 rows.
    auto many = std::make_shared<epg::EpgIndex>();
    std::vector<Channel> lots;
    for (int i = 0; i < 450; ++i) {
        const std::string id = "m" + std::to_string(i);
        many->append_program(id, t0, t0 + 1800, "P", "");
        lots.push_back(Channel::make("Canal " + id, "G", "", "http://127.0.0.1:9/" + id));
        lots.back().set_attr("tvg-id", id);
    }
    many->finish(true);
    guide.idx = many;
    host.list = std::make_shared<const std::vector<Channel>>(std::move(lots));
    host.current_rows.clear();
    drive = [&](EpgGridDialog* g) {
        // Index 2 of the channel choice is expected to show at most 400 rows, with the info text
        // saying so.
        g->channels_choice->setCurrentIndex(2);
        EXPECT_EQ(g->table->rowCount(), 400);
        EXPECT_EQ(g->info->text(), QStringLiteral("400 canais com guia (mostrando os primeiros 400)"));
        // Closes the grid, so open_grid returns without any box.
        g->reject();
    };
    scheduler->open_grid();
}

}  // namespace

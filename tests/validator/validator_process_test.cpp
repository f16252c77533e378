// The built RUNTIME_VALIDATOR as the installation engine runs it: a process, headless, with its
// own data folder.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage.h"
#include "support/temp_dir.h"
#include "validator/report.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What a fresh run prints, in order, on Linux with the system libVLC.
const std::vector<std::string> kFreshRun = {"Arquivo ZELVO_Start",
                                            "Arquivo libvlc.so.5",
                                            "Arquivo libvlccore.so.9",
                                            "Arquivo plugins",
                                            "libcurl",
                                            "Certificados TLS",
                                            "libVLC carregado",
                                            "Qt 6",
                                            "MainWindow",
                                            "VLC principal",
                                            "MediaPlayer principal",
                                            "Recursos R32",
                                            "Recursos R33",
                                            "Teste de canais",
                                            "LAME (MP3 para o Sonos)",
                                            "Efeitos de áudio VLC (libvlccore)",
                                            "DPAPI/segredos",
                                            "Encerramento"};

// The validator process's exit code, its stdout split into lines, and its whole stderr.
struct Result {
    int code = -1;
    std::vector<std::string> out;
    std::string err;
};

// Splits only on '\n', so any '\r' stays in the line. Inner blank lines become "" entries, which
// the expected tails rely on, and a trailing piece without a newline is kept.
std::vector<std::string> lines(const QByteArray& bytes) {
    std::vector<std::string> out;
    std::string all = bytes.toStdString(), line;
    for (char c : all) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// The name of a check line ("OK   libcurl - 7.88" -> "libcurl"), or "" for other lines.
std::string check_name(const std::string& line, const std::string& prefix) {
    // rfind from position 0 tests for the prefix, e.g. "FAIL libcurl" with the prefix "OK   "
    // gives "".
    if (line.rfind(prefix, 0) != 0) return {};
    std::string rest = line.substr(prefix.size());
    // Without " - " the whole rest is the name, since find returns npos.
    return rest.substr(0, rest.find(" - "));
}

// Processes whose parent is this one: orphans of the validator land here (child subreaper).
std::vector<std::string> children() {
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Only the numeric entries in /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The last ')' ends the command name, which may itself contain spaces or parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After "pid (comm) ": state, then the parent's pid.
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // Keeps "pid (comm)" so the failure message names each process left behind.
        if (ppid == self) found.push_back(stat.substr(0, close + 1));
    }
    return found;
}

class ValidatorProcessTest : public ::testing::Test {
protected:
    // As a child subreaper, this process adopts the validator's orphaned descendants, so
    // children() can see them after the validator exits. It is set once for the whole suite.
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    test::TempDir dir{"validator-process"};
    fs::path local = dir.path() / "localappdata";
    fs::path home = dir.path() / "home";
    fs::path config = dir.path() / "config";
    // Where the validator is expected to keep its data when LOCALAPPDATA points at local. SetUp
    // does not create it, so a fresh run starts without it.
    fs::path data = local / storage::APP_DIR_NAME;

    void SetUp() override {
        for (const auto& p : {local, home, config}) fs::create_directories(p);
    }

    // An install folder: the validator itself (a link, so that it sees this folder as its own),
    // the player when asked for, and the extra entries.
    fs::path install_copy(bool with_player) {
        const fs::path folder = dir.path() / "install";
        fs::create_directories(folder);
        std::error_code ec;
        // A hard link keeps the validator's own path inside this folder. If linking fails, for
        // example across file systems, a copy is made instead.
        fs::create_hard_link(ZELVO_VALIDATOR_EXE, folder / "RUNTIME_VALIDATOR", ec);
        if (ec) fs::copy_file(ZELVO_VALIDATOR_EXE, folder / "RUNTIME_VALIDATOR");
        // Without this link the validator's ZELVO_Start file check fails.
        if (with_player) fs::create_symlink(ZELVO_PLAYER_EXE, folder / "ZELVO_Start");
        return folder;
    }

    Result run(const fs::path& program, bool with_local_app_data = true) {
        // The environment is built from nothing, so none of the test's own variables reach the
        // validator. HOME and the config folder point into the temporary folder, Qt runs offscreen
        // and the session bus is disabled.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        if (with_local_app_data)
            env.insert(QStringLiteral("LOCALAPPDATA"), QString::fromStdString(local.string()));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        process.start(QString::fromStdString(program.string()), {});
        Result r;
        // Allows 30 s to start and 300 s to finish. On timeout the process is killed and reaped,
        // and the Result keeps code -1.
        if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the validator did not finish";
            return r;
        }
        // A crash would show as an abnormal exit, with stderr shown as the reason.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit)
            << process.readAllStandardError().toStdString();
        r.code = process.exitCode();
        r.out = lines(process.readAllStandardOutput());
        r.err = process.readAllStandardError().toStdString();
        // Runs after the validator has exited, so any process still parented here is one it left
        // behind.
        EXPECT_EQ(children(), std::vector<std::string>{}) << "processes left behind";
        return r;
    }

    static json report_at(const fs::path& folder) {
        return json::parse(read_file(folder / validator::REPORT_FILE));
    }

    // Every entry below `folder` with its bytes ("/" for a folder).
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            files[fs::relative(e.path(), folder).string()] =
                e.is_directory() ? "/" : read_file(e.path());
        return files;
    }
};

TEST_F(ValidatorProcessTest, FreshFolderPassesWithEveryCheckInOrderAndLeavesNothingRunning) {
    const Result r = run(ZELVO_VALIDATOR_EXE);
    ASSERT_EQ(r.code, 0) << r.err;
    // Four header lines, one line per check in kFreshRun (18), and two closing lines.
    ASSERT_GE(r.out.size(), 4 + kFreshRun.size() + 2);
    EXPECT_EQ(r.out[0], "=== ZELVO Stream Player FULL R41 validator ===");
    EXPECT_EQ(r.out[1], "Runtime: C++ nativo (Qt 6 + libVLC 3)");
    EXPECT_EQ(r.out[2], std::string("Executable: ") + ZELVO_VALIDATOR_EXE);
    EXPECT_EQ(r.out[3], "Base: " + fs::path(ZELVO_VALIDATOR_EXE).parent_path().string());
    std::vector<std::string> ok_lines;
    for (std::size_t i = 4; i < r.out.size() - 2; ++i)
        ok_lines.push_back(check_name(r.out[i], "OK   "));
    EXPECT_EQ(ok_lines, kFreshRun);
    EXPECT_EQ(r.out[r.out.size() - 2], "ZELVO FULL R41 VALIDATION: OK");
    EXPECT_EQ(r.out.back(), "Detailed report: " + (data / validator::REPORT_FILE).string());

    const json report = report_at(data);
    EXPECT_EQ(report["ok"], true);
    EXPECT_FALSE(report.contains("error"));
    EXPECT_FALSE(report.contains("traceback"));
    ASSERT_EQ(report["checks"].size(), kFreshRun.size());
    for (std::size_t i = 0; i < kFreshRun.size(); ++i) {
        EXPECT_EQ(report["checks"][i]["name"], kFreshRun[i]);
        EXPECT_EQ(report["checks"][i]["ok"], true);
        const std::string detail = report["checks"][i]["detail"];
        // Rebuilds each printed line from the report, e.g. an empty detail gives just "OK   Qt 6"
        // with no " - ".
        EXPECT_EQ(r.out[4 + i], "OK   " + kFreshRun[i] + (detail.empty() ? "" : " - " + detail));
    }
    EXPECT_FALSE(fs::exists(data / "fatal_error.log"));
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_FALSE(fs::exists(data / "playlists.json"));
}

// Saved settings, lists and favourites with one corrupt file: the window still builds, nothing the
// user has changes; the report, the corrupt file's copy and the log are all that is new.
TEST_F(ValidatorProcessTest, UserFilesKeepTheirBytesAlsoBesideACorruptOne) {
    // The same id names the active playlist in settings, the entry in playlists.json and the
    // cached file under playlists/.
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::map<std::string, std::string> valid = {
        {"settings.json", R"({"language": "en", "volume": 35, "active_playlist_id": ")" + id +
                              R"(", "last_playlist_source": "http://127.0.0.1:9/antiga.m3u"})"},
        {"playlists.json",
         R"([{"id": ")" + id + R"(", "name": "Minha", "url": "http://127.0.0.1:9/a.m3u"}])"},
    };
    // Each round corrupts one of the two files and leaves the other valid.
    for (const char* corrupt : {"playlists.json", "settings.json"}) {
        SCOPED_TRACE(corrupt);
        // Removing the data folder makes every round start from the same files.
        fs::remove_all(data);
        fs::create_directories(data / "playlists");
        for (const auto& [name, text] : valid) write_file(data / name, text);
        // Overwrites the valid version just written with text that is not valid JSON.
        write_file(data / corrupt, "[{\"id\": quebrado");
        write_file(data / "favorites.json", R"(["http://127.0.0.1:9/canal.ts"])");
        write_file(data / "pip_favorites.json", R"(["http://127.0.0.1:9/pip.ts"])");
        write_file(data / "channel_health.json",
                   R"({"http://127.0.0.1:9/canal.ts": {"ok": false, "ts": 1}})");
        write_file(data / "playlists" / (id + ".m3u"),
                   "#EXTM3U\n#EXTINF:-1,Canal\nhttp://127.0.0.1:9/canal.ts\n");
        const auto before = snapshot(data);

        const Result r = run(ZELVO_VALIDATOR_EXE);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.at(r.out.size() - 2), "ZELVO FULL R41 VALIDATION: OK");
        auto after = snapshot(data);
        for (const auto& [name, bytes] : before) {
            // after[name] inserts "" for a missing entry, so a deleted file fails here too.
            // Erasing leaves only the new entries in after.
            EXPECT_EQ(after[name], bytes) << name;
            after.erase(name);
        }
        std::set<std::string> added;
        for (const auto& [name, bytes] : after) added.insert(name);
        // The corrupt file's copy takes its name plus ".corrupt", while the corrupt original
        // itself still matches its bytes above.
        EXPECT_EQ(added, (std::set<std::string>{validator::REPORT_FILE,
                                                std::string(corrupt) + ".corrupt", "app.log"}));
    }
}

TEST_F(ValidatorProcessTest, WithoutThePlayerTheRunStopsAtItsFileCheck) {
    const fs::path install = install_copy(false);
    const fs::path player = install / "ZELVO_Start";
    const Result r = run(install / "RUNTIME_VALIDATOR");
    EXPECT_EQ(r.code, 1);
    // Skips the four header lines. min keeps begin() + 4 within range if the output is shorter.
    const std::vector<std::string> tail(r.out.begin() + std::min<std::size_t>(4, r.out.size()),
                                        r.out.end());
    const std::string message = "Falha: Arquivo ZELVO_Start: " + player.string();
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "FAIL Arquivo ZELVO_Start - " + player.string(), "",
                        "=== VALIDATION ERROR ===", "TYPE: std::runtime_error",
                        "MESSAGE: " + message, "TRACEBACK COMPLETO:",
                        "Detailed report: " + (data / validator::REPORT_FILE).string()}));
    EXPECT_NE(r.err.find("Etapa: arquivos"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;

    const json report = report_at(data);
    EXPECT_EQ(report["ok"], false);
    // The report holds only the player check, so the run stopped at the first failure.
    EXPECT_EQ(report["checks"],
              json::parse(R"([{"name": "Arquivo ZELVO_Start", "ok": false, "detail": ")" +
                          player.string() + "\"}]"));
    EXPECT_EQ(report["error"], "std::runtime_error(\"" + message + "\")");
    const std::string trace = report["traceback"];
    EXPECT_NE(trace.find("Etapa: arquivos"), std::string::npos) << trace;
    // The traceback includes the source location of the check that threw.
    EXPECT_NE(trace.find("app/validator/checks.cpp:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Verificações executadas: 1"), std::string::npos) << trace;
}

TEST_F(ValidatorProcessTest, PrivateEngineWithoutItsCoreStopsBeforeLibVlcLoads) {
    const fs::path install = install_copy(true);
    // A private runtime folder with plugins and libvlc.so.5 but no libvlccore.so.9.
    const fs::path vlc = install / "runtime" / "vlc";
    fs::create_directories(vlc / "plugins");
    const fs::path system_libvlc = "/usr/lib/x86_64-linux-gnu/libvlc.so.5";
    // The test needs the system libVLC at this exact path and fails otherwise.
    ASSERT_TRUE(fs::exists(system_libvlc)) << "Debian's libVLC stands in for a private copy";
    fs::create_symlink(system_libvlc, vlc / "libvlc.so.5");
    const Result r = run(install / "RUNTIME_VALIDATOR");
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> checks;
    for (const auto& line : r.out)
        if (line.rfind("OK   ", 0) == 0 || line.rfind("FAIL ", 0) == 0) checks.push_back(line);
    // The file checks stop at libvlccore.so.9, so "libVLC carregado" and every later check never
    // print.
    EXPECT_EQ(checks, (std::vector<std::string>{
                          "OK   Arquivo ZELVO_Start - " + (install / "ZELVO_Start").string(),
                          "OK   Arquivo libvlc.so.5 - " + (vlc / "libvlc.so.5").string(),
                          "FAIL Arquivo libvlccore.so.9 - " + (vlc / "libvlccore.so.9").string()}));
    EXPECT_EQ(report_at(data)["ok"], false);
}

TEST_F(ValidatorProcessTest, WithoutLocalAppDataTheReportGoesInTheInstallFolder) {
    const fs::path install = install_copy(true);
    // LOCALAPPDATA is left out of the environment, so the data folder is expected under the
    // install folder.
    const Result r = run(install / "RUNTIME_VALIDATOR", false);
    EXPECT_EQ(r.code, 0) << r.err;
    const fs::path folder = install / storage::APP_DIR_NAME;
    EXPECT_EQ(r.out.back(), "Detailed report: " + (folder / validator::REPORT_FILE).string());
    EXPECT_EQ(report_at(folder)["ok"], true);
    // HOME is not used as a fallback for the report either.
    EXPECT_FALSE(fs::exists(home / storage::APP_DIR_NAME / validator::REPORT_FILE));
}

// A data folder that cannot exist (its parent is a file): every check still runs, and the last line
// says the report was not written instead of pointing at a file that is not there.
TEST_F(ValidatorProcessTest, UnwritableDataFolderIsToldAndTheVerdictStands) {
    write_file(dir.path() / "blocker", "um arquivo comum");
    // Reassigning local after SetUp points LOCALAPPDATA at a plain file, so the data folder
    // beneath it cannot be created.
    local = dir.path() / "blocker";
    const Result r = run(ZELVO_VALIDATOR_EXE);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.at(r.out.size() - 2), "ZELVO FULL R41 VALIDATION: OK");
    const std::string path = (local / storage::APP_DIR_NAME / validator::REPORT_FILE).string();
    // The last line gives the intended path, then "(não gravado: " and the reason, while the exit
    // code and the verdict stay OK.
    EXPECT_EQ(r.out.back().rfind("Detailed report: " + path + " (não gravado: ", 0), 0u)
        << r.out.back();
}

}  // namespace
}  // namespace zelvo

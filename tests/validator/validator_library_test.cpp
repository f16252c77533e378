// The validator's library in this process, with feature lists made for the case.
#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage.h"
#include "features/feature_list.h"
#include "support/temp_dir.h"
#include "validator/report.h"
#include "validator/validator.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Feature whose self-checks are the list given at construction and whose shutdown throws when
// asked to. This lets each test set the check results and the shutdown outcome itself; start does
// nothing.
class FakeFeature final : public Feature {
public:
    FakeFeature(std::vector<NamedCheck> checks, bool fails_to_stop = false)
        : Feature(QStringLiteral("falso")),
          checks_(std::move(checks)),
          fails_to_stop_(fails_to_stop) {}
    void start() override {}
    void shutdown() override {
        // The validator's shutdown test expects this message after the feature's name "falso" and
        // the exception type, as in "recurso falso: std::runtime_error: não parou".
        if (fails_to_stop_) throw std::runtime_error("não parou");
    }
    // Returns the stored list by value, so every call hands the validator its own copy of the same
    // checks.
    std::vector<NamedCheck> self_checks() override { return checks_; }

private:
    std::vector<NamedCheck> checks_;
    bool fails_to_stop_;
};

// Builds a check that always passes with the detail "respondeu". The ordering test reads that
// detail back in "OK   VLC PiP isolado - respondeu".
Feature::NamedCheck passing(const char* name) {
    return {QString::fromUtf8(name), [] {
                return Feature::Check{true, QStringLiteral("respondeu")};
            }};
}

// Everything one in-process run leaves behind: the exit code (-1 until run sets it), stdout split
// into lines, the whole of stderr, and the report file as parsed JSON.
struct Outcome {
    int code = -1;
    std::vector<std::string> out;
    std::string err;
    json report;
};

class ValidatorLibraryTest : public ::testing::Test {
protected:
    test::TempDir base{"validator-base"};

    // Puts a ZELVO_Start file in the base folder so the validator's file check for the player
    // finds it and the run gets past the file stage.
    void SetUp() override { test::write_file(base.path() / "ZELVO_Start", "player"); }

    // Runs the validator as if its executable sat in the temporary base folder. Output goes into
    // string streams, so nothing reaches the console. pool_limit is how long shutdown may wait for
    // background tasks: 200ms shows up as "após 0.2 s" in the pool case.
    Outcome run(MainWindow::FeatureInstaller install, std::chrono::milliseconds pool_limit = 30s) {
        std::ostringstream out, err;
        validator::Options options;
        options.executable = base.path() / "RUNTIME_VALIDATOR";
        options.base_folder = base.path();
        options.install_features = std::move(install);
        options.out = &out;
        options.err = &err;
        options.pool_limit = pool_limit;
        Outcome r;
        r.code = validator::run(options);
        std::istringstream lines(out.str());
        // getline drops each '\n', and a final newline adds no empty line, but blank lines inside
        // the output are kept as "" entries.
        for (std::string line; std::getline(lines, line);) r.out.push_back(line);
        r.err = err.str();
        // The report is read from the same folder the validator prints in "Detailed report:", so
        // even a failed run has to have written it.
        r.report =
            storage::load_json(validator::report_folder(base.path()) / validator::REPORT_FILE);
        return r;
    }

    // Returns the lines after the first exact match of line. The result is empty both when the
    // line is missing and when it is the last one.
    static std::vector<std::string> after(const Outcome& r, const std::string& line) {
        auto it = std::find(r.out.begin(), r.out.end(), line);
        return it == r.out.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(it + 1, r.out.end());
    }
};

TEST_F(ValidatorLibraryTest, FeatureThatCannotBeBuiltFailsTheRunWithItsErrorAndTrace) {
    // The installer throws while the feature list is being built, so the failure comes after the
    // last OK line "Qt 6", at the main-window stage.
    const Outcome r = run([](host::Host&) -> std::unique_ptr<FeatureList> {
        throw std::runtime_error("recurso \"quebrado\"");
    });
    EXPECT_EQ(r.code, 1);
    // In stdout, "TRACEBACK COMPLETO:" is followed straight by the report line: the trace itself
    // is expected on stderr, as the stderr check below confirms.
    EXPECT_EQ(after(r, "OK   Qt 6 - " + std::string(qVersion()) + " (plataforma offscreen)"),
              (std::vector<std::string>{
                  "", "=== VALIDATION ERROR ===", "TYPE: std::runtime_error",
                  "MESSAGE: recurso \"quebrado\"", "TRACEBACK COMPLETO:",
                  "Detailed report: " +
                      (validator::report_folder(base.path()) / validator::REPORT_FILE).string()}));
    EXPECT_EQ(r.report["ok"], false);
    // The report's error field holds the type followed by the message as a quoted literal, with
    // the inner quotes escaped.
    EXPECT_EQ(r.report["error"], "std::runtime_error(\"recurso \\\"quebrado\\\"\")");
    const std::string trace = r.report["traceback"];
    EXPECT_NE(trace.find("Etapa: janela principal"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(última: Qt 6)"), std::string::npos) << trace;
    EXPECT_EQ(r.err, trace);
    // The failing stage adds no entry of its own, so the last recorded check is still "Qt 6".
    EXPECT_EQ(r.report["checks"].back()["name"], "Qt 6");
}

// The checks the validator has always printed keep their places whatever the feature order; other
// features' checks follow "Recursos R33"; live effects missing is a warning and the run passes.
TEST_F(ValidatorLibraryTest, FeatureChecksRunInTheirPlacesAndMissingEffectsOnlyWarn) {
    // The first feature brings Extra A and a failing effects check, and the second brings R33,
    // Extra B and the PiP check. PiP and R33 therefore arrive after the extras they must print
    // ahead of.
    const Outcome r = run([](host::Host&) {
        auto list = std::make_unique<FeatureList>();
        list->add(std::make_unique<FakeFeature>(std::vector<Feature::NamedCheck>{
            passing("Extra A"),
            {QStringLiteral("Efeitos de áudio VLC (libvlccore)"), [] {
                 return Feature::Check{false, QStringLiteral("libvlccore sem filtros")};
             }}}));
        list->add(std::make_unique<FakeFeature>(std::vector<Feature::NamedCheck>{
            passing("Recursos R33"), passing("Extra B"), passing("VLC PiP isolado")}));
        return list;
    });
    EXPECT_EQ(r.code, 0) << r.err;
    const auto tail = after(r, "OK   MediaPlayer principal - estado: ocioso");
    std::vector<std::string> heads;  // the lines without their details
    // Cuts each line at " - ", e.g. "OK   Extra A - respondeu" becomes "OK   Extra A". A line
    // without " - " stays whole, because find returns npos.
    for (const auto& line : tail) heads.push_back(line.substr(0, line.find(" - ")));
    ASSERT_GE(heads.size(), 8u);
    // PiP and R33 keep their fixed places, Extra A and Extra B follow R33 in feature order, and
    // the failed effects check prints as AVISO rather than FAIL.
    EXPECT_EQ(std::vector<std::string>(heads.begin(), heads.begin() + 8),
              (std::vector<std::string>{"OK   VLC PiP isolado", "OK   Recursos R33", "OK   Extra A",
                                        "OK   Extra B", "OK   LAME (MP3 para o Sonos)",
                                        "AVISO Efeitos de áudio VLC (libvlccore)",
                                        "OK   DPAPI/segredos", "OK   Encerramento"}));
    EXPECT_EQ(tail[0], "OK   VLC PiP isolado - respondeu");
    EXPECT_EQ(r.report["ok"], true);
    bool seen = false;
    for (const auto& c : r.report["checks"]) {
        if (c["name"] != "Efeitos de áudio VLC (libvlccore)") continue;
        seen = true;
        EXPECT_EQ(c["ok"], false);
        // The report keeps ok false for the effects check but stores the validator's fallback text
        // instead of the feature's "libvlccore sem filtros", while the run as a whole stays ok.
        EXPECT_EQ(c["detail"], "aviso: plano B (só equalizador)");
    }
    EXPECT_TRUE(seen);
}

// ok means "and the shutdown finished": a feature that fails to stop, or a task still running when
// the wait is over, fails "Encerramento" with the cause.
TEST_F(ValidatorLibraryTest, ShutdownThatDoesNotFinishFailsTheRun) {
    {
        SCOPED_TRACE("feature");
        const Outcome r = run([](host::Host&) {
            auto list = std::make_unique<FeatureList>();
            // The feature has no checks and throws from shutdown, so the only failure can come
            // from "Encerramento".
            list->add(std::make_unique<FakeFeature>(std::vector<Feature::NamedCheck>{}, true));
            return list;
        });
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(after(r, "OK   Encerramento"), std::vector<std::string>{});
        const auto tail =
            after(r, "FAIL Encerramento - recurso falso: std::runtime_error: não parou");
        ASSERT_FALSE(tail.empty());
        // tail[0] is the blank line printed before the error block.
        EXPECT_EQ(tail[1], "=== VALIDATION ERROR ===");
        EXPECT_EQ(r.report["ok"], false);
        EXPECT_EQ(r.report["checks"].back()["name"], "Encerramento");
        // A throwing feature shutdown does not count as work still running. Only the pool case
        // below sets that flag.
        EXPECT_FALSE(validator::work_left_running());
    }
    {
        SCOPED_TRACE("pool");
        QSemaphore release;
        // Occupies a global pool thread that blocks on the semaphore until after the run, so the
        // pool cannot finish within the 200ms limit.
        QThreadPool::globalInstance()->start([&release] { release.acquire(); });
        // An empty installer: no features, so the pool task is the only cause of failure.
        const Outcome r = run({}, 200ms);
        release.release();
        // Releasing and then waiting keeps the blocked task from outliving this test.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(r.code, 1);
        // The flag stays set after run returns, for the caller to read.
        EXPECT_TRUE(validator::work_left_running())
            << "main() must then end without exit's clean-up";
        EXPECT_FALSE(
            after(r, "FAIL Encerramento - tarefas em segundo plano ainda ativas após 0.2 s")
                .empty());
        EXPECT_EQ(r.report["ok"], false);
        EXPECT_TRUE(r.report.contains("error"));
    }
}

}  // namespace
}  // namespace zelvo

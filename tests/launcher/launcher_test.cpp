#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/version.h"
#include "launcher/crash_capture.h"
#include "launcher/launcher.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Box {
    int shown = 0;
    QString title, text;
};

class LauncherTest : public ::testing::Test {
protected:
    test::TempDir dir{"launcher"};
    fs::path base = dir.path() / "install";
    fs::path data = dir.path() / "data";
    Box box;
    void SetUp() override {
        fs::create_directories(base);
        fs::create_directories(data);
    }
    int run(std::function<int()> player) {
        launcher::Options o;
        o.base_folder = base;
        o.data_folder = data;
        o.run_player = std::move(player);
        o.show_box = [this](const QString& title, const QString& text) {
            ++box.shown;
            box.title = title;
            box.text = text;
        };
        return launcher::run(o);
    }
    fs::path report() const { return data / "startup_error.log"; }
};

TEST_F(LauncherTest, NormalEndRemovesAnOldReportAndRunsInTheBaseFolder) {
    std::ofstream(report()) << "velho";
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    fs::path seen;
    EXPECT_EQ(run([&] {
                  seen = fs::current_path();
                  return 0;
              }),
              0);
    fs::current_path(previous);
    EXPECT_EQ(seen, base);
    EXPECT_FALSE(fs::exists(report()));
    EXPECT_EQ(box.shown, 0);
}

TEST_F(LauncherTest, LongErrorShowsOnlyTheTailAndKeepsTheWholeReport) {
    const std::string detail = "início" + std::string(10000, 'x') + "fim-ção";
    EXPECT_EQ(run([&]() -> int { throw std::runtime_error(detail); }), 0);
    const auto full = read(report());
    EXPECT_NE(full.find(detail), std::string::npos);
    ASSERT_EQ(box.shown, 1);
    EXPECT_EQ(box.title, QStringLiteral("ZELVO Stream Player - erro"));
    const QString head = QStringLiteral("ZELVO Stream Player v") + QLatin1String(APP_VERSION) +
                         QStringLiteral(" encontrou um erro durante a inicialização ou execução.\n\nDIAGNÓSTICO:\n");
    const QString foot = QStringLiteral("\n\nLog completo:\n") + QString::fromStdString(report().string());
    ASSERT_TRUE(box.text.startsWith(head));
    ASSERT_TRUE(box.text.endsWith(foot));
    const QString tail = box.text.mid(head.size(), box.text.size() - head.size() - foot.size());
    EXPECT_EQ(tail.toUcs4().size(), 1800);
    EXPECT_TRUE(QString::fromUtf8(full).endsWith(tail));
}

TEST_F(LauncherTest, NonZeroStatusIsAnAbnormalEnd) {
    EXPECT_EQ(run([] { return 3; }), 0);
    ASSERT_EQ(box.shown, 1);
    EXPECT_TRUE(box.text.contains(QStringLiteral("codigo de saida 3")));
    EXPECT_NE(read(report()).find("codigo de saida 3"), std::string::npos);
}

TEST_F(LauncherTest, ReportRedactsCredentialsAndEmptyReportText) {
    run([]() -> int { throw std::runtime_error("http://ana:segredo@127.0.0.1/get.php?password=abc"); });
    EXPECT_EQ(read(report()).find("segredo"), std::string::npos);
    EXPECT_FALSE(box.text.contains(QStringLiteral("abc")));
    EXPECT_TRUE(launcher::build_message("", report()).contains(QStringLiteral("DIAGNÓSTICO:\nErro sem detalhes.")));
}

TEST(TailChars, CountsCodePoints) {
    EXPECT_EQ(launcher::tail_chars("abcdef", 3), "def");
    EXPECT_EQ(launcher::tail_chars("ação", 3), "ção");
    EXPECT_EQ(launcher::tail_chars("ab", 10), "ab");
    EXPECT_EQ(launcher::tail_chars("x😀y", 2), "😀y");
}

[[noreturn]] void crash_with_threads(const fs::path& file) {
    crash_capture::install(file);
    std::mutex mu;
    std::condition_variable cv;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            std::unique_lock lock(mu);
            ++ready;
            cv.notify_all();
            cv.wait(lock, [] { return false; });
        });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ready == 2; });
    }
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

TEST(CrashCapture, NativeCrashAppendsTheStacksOfAllThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this binary and this test, so the parent's path goes through the environment.
    test::TempDir dir("crash");
    if (!std::getenv("ZELVO_TEST_CRASH_FILE"))
        ::setenv("ZELVO_TEST_CRASH_FILE", (dir.path() / "fatal_error.log").c_str(), 1);
    const fs::path file = std::getenv("ZELVO_TEST_CRASH_FILE");
    auto child = [] { crash_with_threads(std::getenv("ZELVO_TEST_CRASH_FILE")); };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGSEGV), "");
    const auto text = read(file);
    std::size_t headers = 0, threads = 0;
    for (auto pos = text.find("Erro fatal: SIGSEGV"); pos != std::string::npos; pos = text.find("Erro fatal: SIGSEGV", pos + 1))
        ++headers;
    for (auto pos = text.find("\nThread "); pos != std::string::npos; pos = text.find("\nThread ", pos + 1)) ++threads;
    EXPECT_EQ(headers, 2u) << text;           // appended, never emptied
    EXPECT_GE(threads, 6u) << text;           // the crashing thread and the two waiting ones, twice
    EXPECT_NE(text.find("(a que falhou)"), std::string::npos);
    EXPECT_NE(text.find("launcher_test"), std::string::npos) << text;  // symbolised frames
    ::unsetenv("ZELVO_TEST_CRASH_FILE");
}

TEST(CrashCapture, UnopenableFileInstallsNothing) {
    test::TempDir dir("crash2");
    std::ofstream(dir.path() / "arquivo") << "x";
    EXPECT_FALSE(crash_capture::install(dir.path() / "arquivo" / "fatal_error.log"));
}

}  // namespace
}  // namespace zelvo

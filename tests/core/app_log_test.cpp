#include "core/app_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/temp_dir.h"

using namespace zelvo;
using zelvo::test::read_file;
using zelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class AppLog : public ::testing::Test {
protected:
    void SetUp() override {
        app_log::reopen_for_tests(log_file(), false);
        app_log::reset_swallowed_memory_for_tests();
    }
    fs::path log_file() const { return dir.path() / "app.log"; }
    TempDir dir;
};

void raise_and_swallow(const std::string& where, const std::string& text) {
    try {
        throw std::runtime_error(text);
    } catch (...) {
        app_log::swallowed(where);
    }
}

}  // namespace

TEST(AppLogMode, DetailedModeFromEnvironment) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {" 0 ", false}, {"false", false},
                 {"False", false}, {"FALSE", true}, {"no", true}, {"1", true}, {" yes\t", true}};
    for (const auto& c : cases)
        EXPECT_EQ(app_log::detailed_mode_from_env(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST_F(AppLog, LineFormatNamesLevelAndThread) {
    app_log::info("Lista carregada");
    app_log::critical("Falha grave");
    app_log::debug("invisivel fora do modo detalhado");
    std::thread([] {
        app_log::set_thread_name("guide-loader");
        app_log::warning("no outro fio");
    }).join();
    std::thread([] { app_log::error("sem nome"); }).join();
    auto lines = lines_of(log_file());
    ASSERT_EQ(lines.size(), 4u);
    std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )");
    for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, stamp)) << l;
    EXPECT_EQ(lines[0].substr(24), "INFO    [MainThread] Lista carregada");
    EXPECT_EQ(lines[1].substr(24), "CRITICAL [MainThread] Falha grave");
    EXPECT_EQ(lines[2].substr(24), "WARNING [guide-loader] no outro fio");
    EXPECT_TRUE(std::regex_match(lines[3].substr(24), std::regex(R"(ERROR   \[Thread-\d+\] sem nome)"))) << lines[3];
}

TEST_F(AppLog, RotationNeverSplitsLinesAndKeepsFourFiles) {
    std::string filler(1000, 'x');
    for (int i = 0; i < 9000; ++i) app_log::info("linha " + std::to_string(i) + " " + filler);
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path());
    EXPECT_EQ(files.size(), 4u);
    int last_number = -1;
    for (const char* name : {"app.log.3", "app.log.2", "app.log.1", "app.log"}) {
        auto p = dir.path() / name;
        ASSERT_TRUE(fs::exists(p)) << name;
        EXPECT_LT(fs::file_size(p), app_log::MAX_BYTES) << name;
        std::string content = read_file(p);
        ASSERT_EQ(content.back(), '\n');
        for (const auto& line : lines_of(p)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(\] linha (\d+) x{1000}$)"))) << name;
            int n = std::stoi(m[1]);
            if (last_number >= 0) {
                EXPECT_EQ(n, last_number + 1);
            }
            last_number = n;
        }
    }
    EXPECT_EQ(last_number, 8999);
}

TEST_F(AppLog, FailedRotationStepKeepsEveryCopyAndWritesOn) {
    // app.log.3 cannot be removed (a folder with a file in it), as a copy held open elsewhere.
    test::write_file(dir.path() / "app.log.1", "copia 1\n");
    test::write_file(dir.path() / "app.log.2", "copia 2\n");
    test::write_file(dir.path() / "app.log.3" / "preso", "x");
    const std::string full(app_log::MAX_BYTES - 20, 'a');
    test::write_file(log_file(), full + "\n");
    app_log::reopen_for_tests(log_file(), false);

    app_log::info("depois da falha");
    EXPECT_EQ(read_file(dir.path() / "app.log.1"), "copia 1\n");
    EXPECT_EQ(read_file(dir.path() / "app.log.2"), "copia 2\n");
    EXPECT_TRUE(fs::exists(dir.path() / "app.log.3" / "preso"));
    std::string current = read_file(log_file());
    EXPECT_EQ(current.rfind(full + "\n", 0), 0u);
    EXPECT_NE(current.find("] depois da falha\n"), std::string::npos);

    // Once the way is free again, a later line rotates and every copy moves up by one.
    fs::remove_all(dir.path() / "app.log.3");
    const std::string filler(1000, 'y');
    for (int i = 0; i < 80; ++i) app_log::info(filler);
    EXPECT_EQ(read_file(dir.path() / "app.log.3"), "copia 2\n");
    EXPECT_EQ(read_file(dir.path() / "app.log.2"), "copia 1\n");
    current = read_file(dir.path() / "app.log.1");
    EXPECT_EQ(current.rfind(full + "\n", 0), 0u);
    EXPECT_NE(current.find("] depois da falha\n"), std::string::npos);
    EXPECT_LT(fs::file_size(log_file()), 80u * 1100u);
}

TEST_F(AppLog, SwallowedIsRateLimitedPerPlaceAndLabel) {
    for (int i = 0; i < 100; ++i) raise_and_swallow("timer", "falhou " + std::to_string(i));
    EXPECT_EQ(lines_of(log_file()).size(), 1u);
    raise_and_swallow("outro", "falhou");  // another label at the same place is another key
    try {
        throw std::logic_error("em outra linha");
    } catch (...) {
        app_log::swallowed("timer");
    }
    auto lines = lines_of(log_file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("INFO    [MainThread] ignorado em app_log_test.cpp:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(": std::runtime_error: falhou 0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("std::logic_error: em outra linha"), std::string::npos);
    app_log::swallowed("fora de um catch");  // no error being handled: nothing
    EXPECT_EQ(lines_of(log_file()).size(), 3u);
}

TEST_F(AppLog, SwallowedRedactsAndDetailedModeAddsTrace) {
    app_log::reopen_for_tests(log_file(), true);
    raise_and_swallow("rede", "GET http://user:pw@h/get.php?username=joao&password=segredo1 falhou; token=abc123");
    std::string content = read_file(log_file());
    EXPECT_EQ(content.find("segredo1"), std::string::npos) << content;
    EXPECT_EQ(content.find("abc123"), std::string::npos) << content;
    EXPECT_EQ(content.find("pw@"), std::string::npos) << content;
    EXPECT_NE(content.find("DEBUG   [MainThread] ignorado em"), std::string::npos);
    EXPECT_NE(content.find("capturado em"), std::string::npos);
    app_log::debug("visivel no modo detalhado");
    EXPECT_NE(read_file(log_file()).find("visivel no modo detalhado"), std::string::npos);
}

TEST_F(AppLog, UnwritableFolderDropsLinesQuietly) {
    zelvo::test::write_file(dir / "not-a-folder", "x");
    app_log::reopen_for_tests(dir / "not-a-folder" / "logs" / "app.log", false);
    EXPECT_NO_THROW(app_log::info("perdida"));
    EXPECT_NO_THROW(raise_and_swallow("x", "y"));
    EXPECT_FALSE(fs::exists(dir / "not-a-folder" / "logs"));
}

TEST_F(AppLog, UncaughtErrorsBecomeCriticalLines) {
    std::thread(app_log::guarded([] { throw std::runtime_error("fio caiu"); })).join();
    auto content = read_file(log_file());
    EXPECT_NE(content.find("CRITICAL [Thread-"), std::string::npos) << content;
    EXPECT_NE(content.find("Excecao nao tratada\n  std::runtime_error: fio caiu"), std::string::npos) << content;

    // An error that escapes everything still reaches the log before the process ends.
    auto child_log = dir / "child.log";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        app_log::reopen_for_tests(child_log, false);
        app_log::install_excepthook();
        std::thread([] { throw std::invalid_argument("sem tratamento"); }).join();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto child = read_file(child_log);
    EXPECT_NE(child.find("Excecao nao tratada\n  std::invalid_argument: sem tratamento"), std::string::npos) << child;
}

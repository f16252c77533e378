// The built ZELVO_Start on the demo data, under this test's own X display: a channel plays, then
// the program is closed the three ways it is closed in real life. Every close must run the
// orderly close and end the process with exit code 0, with no crash trace and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/real_program/real_program.h"
#include "support/real_program/x11_session.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class CloseBy { WindowManager, CtrlQ, Terminate };

struct Case {
    const char* name;
    CloseBy how;
    const char* logged;  // a line the close must have logged, or null
};

std::string tail(const std::string& text, std::size_t n = 4000) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

class RealProgramTest : public ::testing::TestWithParam<Case> {
protected:
    // One demo folder for the suite; every run gets a fresh copy of its data folder.
    static void SetUpTestSuite() {
        demo_ = new test::TempDir("real-program-demo");
        const std::string cmd =
            std::string("'") + ZELVO_MAKE_DEMO + "' '" + demo_->path().string() + "' >/dev/null";
        demo_ok_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }

    static inline test::TempDir* demo_ = nullptr;
    static inline bool demo_ok_ = false;
};

TEST_P(RealProgramTest, PlaysAChannelAndClosesCleanly) {
    ASSERT_TRUE(demo_ok_) << "scripts/make-demo failed";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under its own X display (xvfb-run -a)";
    test::X11Session x;
    test::TempDir run("real-program");
    const auto local = run.path() / "local";
    fs::create_directories(local);
    fs::copy(demo_->path() / "ZELVOStreamPlayerNative", local / "ZELVOStreamPlayerNative",
             fs::copy_options::recursive);
    test::RealProgram program({ZELVO_START_PATH, ZELVO_STAND_IN_PATH, local, run.path()});
    ASSERT_TRUE(program.start());
    auto diagnostics = [&] {
        return "status " + program.status_text() + "\n--- app.log ---\n" + tail(program.app_log()) +
               "\n--- console ---\n" + tail(program.console());
    };

    const std::string title = "ZELVO Stream Player Native v";
    unsigned long window = 0;
    auto window_or_exit = [&] {
        window = x.find_top_level(program.pid(), title);
        return window != 0 || program.poll_exit();
    };
    ASSERT_TRUE(test::wait_for(window_or_exit, 60s) && window) << "no main window\n"
                                                               << diagnostics();
    auto playing_or_exit = [&] {
        return program.event_time("video_output") || program.poll_exit();
    };
    ASSERT_TRUE(test::wait_for(playing_or_exit, 60s) && !program.exited()) << "no channel played\n"
                                                                           << diagnostics();

    const auto requested = test::Clock::now();
    switch (GetParam().how) {
        case CloseBy::WindowManager:
            // The title bar has no close button, but a window manager may still ask the window to
            // close.
            ASSERT_TRUE(x.accepts_delete_window(window));
            x.send_delete_window(window);
            break;
        case CloseBy::CtrlQ:
            x.type_ctrl_chord(window, "q");
            break;
        case CloseBy::Terminate:
            ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
            break;
    }

    ASSERT_TRUE(test::wait_for([&] { return program.poll_exit(); }, 20s)) << "still running\n"
                                                                          << diagnostics();
    EXPECT_EQ(program.status_text(), "exit 0") << diagnostics();
    EXPECT_TRUE(test::wait_for([&] { return program.group_gone(); }, 5s))
        << "a process of its group is left";
    // The crash trace file is opened at every start; a crash is what lands in it.
    const auto trace = program.data_folder() / "fatal_error.log";
    EXPECT_TRUE(!fs::exists(trace) || fs::file_size(trace) == 0) << test::read_file(trace);
    EXPECT_FALSE(fs::exists(program.data_folder() / "startup_error.log"));
    // The orderly close releases the players before it ends the event loop.
    const auto released = program.event_time("player_released", requested);
    const auto loop_ended = program.event_time("about_to_quit", requested);
    EXPECT_TRUE(released && loop_ended && *released < *loop_ended)
        << "the players were not released by the orderly close\n"
        << diagnostics();
    EXPECT_EQ(program.app_log().find("Fechamento excedeu o tempo limite"), std::string::npos)
        << diagnostics();
    if (GetParam().logged) {
        EXPECT_NE(program.app_log().find(GetParam().logged), std::string::npos) << diagnostics();
    }
    EXPECT_EQ(x.find_top_level(program.pid(), title), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    CloseWays, RealProgramTest,
    ::testing::Values(Case{"WindowManagerClose", CloseBy::WindowManager, nullptr},
                      Case{"CtrlQ", CloseBy::CtrlQ, nullptr},
                      Case{"Sigterm", CloseBy::Terminate,
                           "Pedido de encerramento recebido do sistema; fechando a janela"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo

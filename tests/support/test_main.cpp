// main() of every test executable: the process gets its own data folder (LOCALAPPDATA) and its own
// config folder (XDG_CONFIG_HOME, where the secret key lives), both removed at the end.
#include <gtest/gtest.h>

#ifdef ZELVO_TEST_GUI
#include "ui/guarded_application.h"
#else
#include <QCoreApplication>
#endif
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
    zelvo::test::TempDir root("zelvo-tests");
    auto data = root.path() / "localappdata";
    auto config = root.path() / "config";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(config);
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", root.path().c_str(), 1);
    ::unsetenv("ZELVO_DEBUG");
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ALL_PROXY");
    ::unsetenv("all_proxy");
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZELVO_TEST_GUI
    zelvo::GuardedApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

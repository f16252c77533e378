/*
 * Checks environment_with, which builds a child's environment from inherited "NAME=value" strings.
 * Each entry whose whole name equals the variable, ignoring case, is dropped, the rest keep their
 * order, and the new entry is appended last, for narrow and wide strings alike.
 */
#include <gtest/gtest.h>

#include "installer/core/child_env.h"

namespace zelvo::install {
namespace {

TEST(ChildEnvironment, ReplacesTheVariableInAnyCaseAndAppendsIt) {
    // ZELVO_SETUP_DIRX survives because the name is compared as a whole, not as a prefix.
    std::vector<std::string> inherited = {"=C:=C:\\work", "PATH=C:\\Windows", "zelvo_setup_dir=C:\\old",
                                          "ZELVO_SETUP_DIRX=keep", "TEMP=C:\\t", "Zelvo_Setup_Dir=again"};
    auto env = environment_with<std::string>(inherited, "ZELVO_SETUP_DIR", "D:\\Downloads");
    std::vector<std::string> expected = {"=C:=C:\\work", "PATH=C:\\Windows", "ZELVO_SETUP_DIRX=keep", "TEMP=C:\\t",
                                         "ZELVO_SETUP_DIR=D:\\Downloads"};
    EXPECT_EQ(env, expected);
}

TEST(ChildEnvironment, WideEntries) {
    std::vector<std::wstring> inherited = {L"A=1", L"ZELVO_SETUP_DIR=x"};
    auto env = environment_with<std::wstring>(inherited, L"ZELVO_SETUP_DIR", L"C:\\s");
    EXPECT_EQ(env, (std::vector<std::wstring>{L"A=1", L"ZELVO_SETUP_DIR=C:\\s"}));
}

}  // namespace
}  // namespace zelvo::install

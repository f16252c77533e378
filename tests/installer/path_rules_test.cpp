#include <gtest/gtest.h>

#include "installer/core/path_rules.h"

namespace zelvo::install {
namespace {

struct GuardCase {
    const char* name;
    const char* expected;  // nullptr: refused
};

const char* kWinRoot = "C:\\Users\\ana\\AppData\\Local\\Temp\\ZELVOStreamPlayerSetup-42";

TEST(PathRules, WindowsGuardTable) {
    const std::string root = kWinRoot;
    const GuardCase cases[] = {
        {"payload/", "\\payload"},
        {"./", ""},
        {".", ""},
        {"a/b/../c.txt", "\\a\\c.txt"},
        {"a/./b//c", "\\a\\b\\c"},
        {"/leading.txt", "\\leading.txt"},
        {"//server/share/x", "\\server\\share\\x"},
        {"C:/Windows/x.dll", "\\C:\\Windows\\x.dll"},
        {"../x", nullptr},
        {"..", nullptr},
        {"a/../../x", nullptr},
        {"a/b/../../../x", nullptr},
        {"..\\x", nullptr},                   // a backslash is a separator on Windows
        {"a\\..\\..\\x", nullptr},
        {"../ZELVOStreamPlayerSetup-42/x", "\\x"},  // out and back in lands inside
        {"../ZELVOStreamPlayerSetup-420/x", nullptr},  // a sibling sharing the prefix
        {"../zelvostreamplayersetup-42/x", nullptr},   // exact case only
        {"/../../x", nullptr},                 // the leading "/" is dropped, the ".." still climb
    };
    for (const auto& c : cases) {
        auto got = guarded_target(root, c.name, PathStyle::windows);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.name << " -> " << got.value_or("");
        } else {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, root + c.expected) << c.name;
        }
    }
}

TEST(PathRules, PosixGuardKeepsBackslashesInNames) {
    const std::string root = "/tmp/ZELVOStreamPlayerSetup-7";
    EXPECT_EQ(guarded_target(root, "a\\..\\..\\x", PathStyle::posix), root + "/a\\..\\..\\x");
    EXPECT_FALSE(guarded_target(root, "../x", PathStyle::posix).has_value());
    EXPECT_FALSE(guarded_target(root, "x/../../y", PathStyle::posix).has_value());
    EXPECT_EQ(guarded_target(root, "/etc/passwd", PathStyle::posix), root + "/etc/passwd");
    EXPECT_EQ(guarded_target(root, "./", PathStyle::posix), root);
}

TEST(PathRules, DriveRootAcceptsItsChildren) {
    EXPECT_EQ(guarded_target("C:\\", "a/b", PathStyle::windows), "C:\\a\\b");
    EXPECT_EQ(guarded_target("C:\\", "../b", PathStyle::windows), "C:\\b");  // nothing above a drive root
    EXPECT_EQ(guarded_target("/", "x", PathStyle::posix), "/x");
}

TEST(PathRules, CleanTable) {
    struct Case {
        const char* in;
        const char* out;
        PathStyle style;
    };
    const Case cases[] = {
        {"", ".", PathStyle::windows},
        {"C:", "C:.", PathStyle::windows},
        {"C:/a/../../b", "C:\\b", PathStyle::windows},
        {"C:\\a\\.\\b\\", "C:\\a\\b", PathStyle::windows},
        {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x", PathStyle::windows},
        {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b", PathStyle::windows},
        {"a/../..", "..", PathStyle::windows},
        {"a\\b", "a\\b", PathStyle::windows},
        {"/a//b/./../c/", "/a/c", PathStyle::posix},
        {"a\\b/../c", "c", PathStyle::posix},
        {"../../a", "../../a", PathStyle::posix},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_path(c.in, c.style), c.out) << c.in;
}

TEST(PathRules, AbsoluteTable) {
    EXPECT_TRUE(is_absolute_path("C:\\x", PathStyle::windows));
    EXPECT_TRUE(is_absolute_path("\\\\srv\\share", PathStyle::windows));
    EXPECT_FALSE(is_absolute_path("C:x", PathStyle::windows));
    EXPECT_FALSE(is_absolute_path("\\x", PathStyle::windows));
    EXPECT_FALSE(is_absolute_path("x", PathStyle::windows));
    EXPECT_TRUE(is_absolute_path("/x", PathStyle::posix));
    EXPECT_FALSE(is_absolute_path("C:\\x", PathStyle::posix));
}

}  // namespace
}  // namespace zelvo::install

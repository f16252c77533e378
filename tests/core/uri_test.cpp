/*
 * Checks uri::remove_dot_segments against a fixed table and against
 * test::remove_dots_by_the_letter on random paths, then checks how uri::resolve handles dot
 * segments in both the reference and the base.
 */
#include "core/uri.h"
#include "support/uri_reference.h"

#include <gtest/gtest.h>

#include <random>

namespace zelvo {
namespace {

// Leading "../" is dropped, going above the root stops at "/", and "..." or ".c" are ordinary
// segments, not dot segments.
TEST(RemoveDotSegments, Table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/c/./../../g", "/a/g"},  // RFC 3986 5.2.4's examples
        {"mid/content=5/../6", "mid/6"},
        {"../a", "a"},
        {"../../a/b", "a/b"},
        {"./a/./b/./", "a/b/"},
        {"/a/b/..", "/a/"},
        {"/a/b/.", "/a/b/"},
        {"a/..", "/"},
        {"a/b/../../../c", "/c"},
        {"/../a", "/a"},
        {"//a/../b", "//b"},
        {".../a/..b/.c", ".../a/..b/.c"},
        {".", ""},
        {"..", ""},
        {"/.", "/"},
        {"/..", "/"},
        {"", ""},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uri::remove_dot_segments(c.in), c.out) << c.in;
        // Each case also checks the reference helper, so the table and the helper agree.
        EXPECT_EQ(test::remove_dots_by_the_letter(c.in), c.out) << c.in;
    }
}

TEST(RemoveDotSegments, MatchesTheLetterOfTheRfcOnRandomPaths) {
    // A fixed seed lets a failing path be reproduced.
    std::mt19937 rng(20240611);
    // "%2E" must stay literal rather than be taken for a dot, and "//" adds empty segments.
    const char* pieces[] = {"/",    ".",   "..", "a",   "bc", "/./",
                            "/../", "../", "./", "%2E", "//", "x.y"};
    for (int n = 0; n < 20000; ++n) {
        std::string path;
        // Zero to ten pieces per path, so the empty path is tested too.
        const int count = std::uniform_int_distribution<int>(0, 10)(rng);
        for (int k = 0; k < count; ++k)
            path += pieces[std::uniform_int_distribution<int>(0, 11)(rng)];
        ASSERT_EQ(uri::remove_dot_segments(path), test::remove_dots_by_the_letter(path)) << path;
    }
}

TEST(Resolve, DotSegmentsOfReferenceAndBase) {
    EXPECT_EQ(uri::resolve("http://h/a/b/c/d;p?q", "../../g"), "http://h/a/g");
    // More ".." segments than the base has directories stop at the root.
    EXPECT_EQ(uri::resolve("http://h/a/b/c/d;p?q", "../../../../g"), "http://h/g");
    EXPECT_EQ(uri::resolve("http://h/a/b/c/d;p?q", "g/./h/../i"), "http://h/a/b/c/g/i");
    // A reference with its own authority replaces the base's authority, and the scheme comes out
    // lower-case.
    EXPECT_EQ(uri::resolve("http://h/a/b", "HTTP://x/./y/../z"), "http://x/z");
}

}  // namespace
}  // namespace zelvo

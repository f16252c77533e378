/*
 * Checks the responsive layout rules as plain functions. It covers which profile a window width
 * and screen width select, the fixed values each profile carries, the splitter sizes for a window
 * size and orientation, and how fit_strip fits the control strip's button widths into the room it
 * is given without going under a floor.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "ui/responsive_rules.h"

namespace zelvo::responsive {
namespace {

TEST(ResponsiveRules, ProfilesFromWindowAndScreenWidths) {
    // The pairs bracket each boundary. With a 1920 screen, 700 is phone and 701 tablet, while 1180
    // is tablet and 1181 desktop. With a 1440 screen the desktop start moves to 1500. A screen
    // width of 0 still gives desktop for a 1400 window.
    const struct {
        int w, s;
        const char* profile;
    } cases[] = {{1366, 1366, "tablet"}, {1536, 1536, "desktop"}, {1920, 1920, "tv"}, {700, 1920, "phone"},
                 {701, 1920, "tablet"},  {1180, 1920, "tablet"},  {1181, 1920, "desktop"}, {1400, 1920, "desktop"},
                 {1499, 1440, "tablet"}, {1500, 1440, "desktop"}, {1400, 0, "desktop"}, {1600, 1600, "tv"}};
    // The streamed pair names the failing case, because the table runs inside one test.
    for (const auto& c : cases) EXPECT_EQ(profile_for(c.w, c.s), QString::fromLatin1(c.profile)) << c.w << " " << c.s;
}

TEST(ResponsiveRules, PerProfileValuesAndSplitter) {
    EXPECT_FALSE(settings_for("phone").menu_bar);
    EXPECT_EQ(settings_for("phone").logo_w, 0);
    EXPECT_STREQ(settings_for("phone").close_text, "✕");
    EXPECT_EQ(settings_for("tv").selector_min_w, 260);
    EXPECT_EQ(settings_for("tablet").pill_max_w, 180);
    EXPECT_EQ(splitter_sizes("desktop", false, 1536, 864), (std::array<int, 2>{250, 1241}));
    EXPECT_EQ(splitter_sizes("tv", false, 1920, 1080), (std::array<int, 2>{240, 1630}));
    EXPECT_EQ(splitter_sizes("tablet", false, 1366, 768), (std::array<int, 2>{280, 1046}));
    EXPECT_EQ(splitter_sizes("tablet", true, 800, 1200), (std::array<int, 2>{504, 696}));
    EXPECT_EQ(splitter_sizes("phone", true, 600, 500), (std::array<int, 2>{260, 300}));
}

TEST(ResponsiveRules, StripShrinksToTheRoomButNotBelowTheFloors) {
    StripInput wide{"desktop", 1536, 1500, 300, 12, {}};
    wide.min_hints.fill(40);
    const auto normal = fit_strip(wide);
    EXPECT_FALSE(normal.squeezed);
    EXPECT_EQ(normal.height, 48);
    EXPECT_EQ(normal.widths[2], 192);
    EXPECT_EQ(normal.widths[8], normal.widths[4]) << "record takes the stop width";

    StripInput narrow{"tablet", 1366, 1040, 360, 12, {}};
    narrow.min_hints.fill(40);
    const auto fitted = fit_strip(narrow);
    EXPECT_EQ(fitted.height, 48);
    // The room is the third field minus the fourth: 1040 − 360 = 680, and the strip's widths
    // together must fit in it.
    const int room = 1040 - 360;
    EXPECT_LE(std::accumulate(fitted.widths.begin(), fitted.widths.end(), 0), room);
    // Hints of 40 still give each button at least 46, so the floor sits above the hint.
    for (int w : fitted.widths) EXPECT_GE(w, 46);
    EXPECT_LT(fitted.widths[2], 192);

    StripInput tiny{"phone", 640, 500, 300, 12, {}};
    tiny.min_hints.fill(50);
    const auto squeezed = fit_strip(tiny);
    EXPECT_TRUE(squeezed.squeezed);
    EXPECT_EQ(squeezed.spacing, 4);
    EXPECT_EQ(squeezed.height, 40);
    // When even the floors do not fit, the strip is squeezed. Hints of 50 give 56 per button,
    // spacing drops to 4 and height to 40 instead of 48.
    for (int w : squeezed.widths) EXPECT_EQ(w, 56);
}

}  // namespace
}  // namespace zelvo::responsive

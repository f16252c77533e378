// The picture-in-picture's rules without widgets: eligibility, filtering, placement and size.
#include <gtest/gtest.h>

#include <limits>

#include "core/pip/pip_rules.h"

namespace zelvo {
namespace {

using json = nlohmann::ordered_json;

std::vector<Channel> sample() {
    return {Channel::make("Globo", "Abertos", "", "http://h/1"),
            Channel::make("CNN Brasil", "Notícias", "", "http://h/2"),
            Channel::make("Esporte 1", "World News Sports", "", "http://h/3"),
            Channel::make("Sem endereço", "Abertos", "", ""),
            Channel::make("Adulto", "XXX", "", "http://h/5"),
            Channel::make("", "", "", "http://h/6")};
}

TEST(PipEligibility, LeavesOutTheMainChannelHiddenOnesAndRecordsWithoutUrl) {
    const auto list = sample();
    const auto keeps = [](const Channel& c) { return c.group() != "XXX"; };
    EXPECT_EQ(pip::eligible_rows(list, "http://h/2", keeps), (std::vector<std::size_t>{0, 2, 5}));
    EXPECT_EQ(pip::eligible_rows(list, "", {}), (std::vector<std::size_t>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(pip::eligible_rows(std::vector<Channel>{list[3]}, "", {}).empty());
}

// With "b" added in "abertos", spellings differing only in case stay separate groups of one each,
// ordered with "Abertos" ahead of "abertos". Row 5's empty group is counted as "Sem grupo".
TEST(PipEligibility, GroupsAreCaseInsensitiveAlphabeticalWithTheirCounts) {
    auto list = sample();
    list.push_back(Channel::make("b", "abertos", "", "http://h/7"));
    const auto groups = pip::group_rows(list, pip::eligible_rows(list, "", {}));
    ASSERT_EQ(groups.size(), 6u);
    EXPECT_EQ(groups[0], (std::pair<QString, std::int64_t>{QStringLiteral("Abertos"), 1}));
    EXPECT_EQ(groups[1], (std::pair<QString, std::int64_t>{QStringLiteral("abertos"), 1}));
    EXPECT_EQ(groups[2].first, QStringLiteral("Notícias"));
    EXPECT_EQ(groups[3].first, QStringLiteral("Sem grupo"));
}

TEST(PipSelector, SearchMatchesNameOrGroupAndFavouritesNarrow) {
    const auto list = sample();
    const auto rows = pip::eligible_rows(list, "", {});
    // Each case picks a group ("" for every group), a query and whether only favourites count, and
    // gives the wanted indices out of rows {0, 1, 2, 4, 5}.
    struct Case {
        QString group, query;
        bool favourites;
        std::vector<std::size_t> want;
    } cases[] = {
        {"", "news", false, {2}},            // the group "World News Sports"
        {"", "  CNN ", false, {1}},          // trimmed, any case
        {"", "NOTÍCIAS", false, {1}},        // lower-cased beyond ASCII
        {"Abertos", "", false, {0}},
        {"Sem grupo", "", false, {5}},
        {"", "", true, {1, 5}},
        {"", "cnn", true, {1}},
        {"", "nada", false, {}},
    };
    // Favourites are decided by address: rows 1 and 5 match, so the favourites-only case without a
    // query gives {1, 5}.
    const auto fav = [](std::string_view url) { return url == "http://h/2" || url == "http://h/6"; };
    // A null IsFavorite means no favourite narrowing; the group and query go into the failure
    // message to name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(pip::filter_rows(list, rows, c.group, c.query, c.favourites ? pip::IsFavorite(fav) : nullptr), c.want)
            << c.group.toStdString() << " / " << c.query.toStdString();
    // Counts favourites among the eligible rows only: rows 1 and 5, so 2.
    EXPECT_EQ(pip::favorite_count(list, rows, fav), 2u);
    // row_text puts the name on the first line and the group on the second, with "★ " before a
    // favourite's name; an empty name reads "Canal" and an empty group "Sem grupo".
    EXPECT_EQ(pip::row_text(list[1], true), QStringLiteral("★ CNN Brasil\nNotícias"));
    EXPECT_EQ(pip::row_text(list[5], false), QStringLiteral("Canal\nSem grupo"));
}

// source_name uses active_playlist_name, else "Lista principal", while the dedicated list is off.
// Once pip_use_dedicated is true and pip_playlist_url is not blank (whitespace alone counts as
// blank), it uses pip_playlist_name, else "Lista PiP".
TEST(PipSource, DedicatedListNeedsTheSwitchAndAnAddress) {
    json s = json::object();
    EXPECT_FALSE(pip::dedicated_enabled(s));
    EXPECT_EQ(pip::source_name(s), QStringLiteral("Lista principal"));
    s["active_playlist_name"] = "Casa";
    EXPECT_EQ(pip::source_name(s), QStringLiteral("Casa"));
    s["pip_use_dedicated"] = true;
    s["pip_playlist_url"] = "   ";
    EXPECT_FALSE(pip::dedicated_enabled(s));
    s["pip_playlist_url"] = "http://h/pip.m3u";
    EXPECT_TRUE(pip::dedicated_enabled(s));
    EXPECT_EQ(pip::source_name(s), QStringLiteral("Lista PiP"));
    s["pip_playlist_name"] = "Segunda conta";
    EXPECT_EQ(pip::source_name(s), QStringLiteral("Segunda conta"));
}

// corner_position sets the PiP 18 px in from the frame's edges: for TopRight, x = 100 + 1200 - 390
// - 18 = 892 and y = 50 + 18 = 68; the bottom corners use y = 50 + 800 - 260 - 18 = 572.
TEST(PipPlacement, CornersSitEighteenPixelsInsideTheFrame) {
    const QRect frame(100, 50, 1200, 800);
    const QSize pip(390, 260);
    struct Case {
        pip::Corner corner;
        QPoint at;
    } cases[] = {
        {pip::Corner::TopRight, {100 + 1200 - 390 - 18, 68}},
        {pip::Corner::TopLeft, {118, 68}},
        {pip::Corner::BottomLeft, {118, 50 + 800 - 260 - 18}},
        {pip::Corner::BottomRight, {100 + 1200 - 390 - 18, 50 + 800 - 260 - 18}},
    };
    for (const auto& c : cases) EXPECT_EQ(pip::corner_position(frame, pip, c.corner), c.at);
    pip::Corner c = pip::Corner::TopRight;
    const pip::Corner walk[] = {pip::Corner::TopLeft, pip::Corner::BottomLeft, pip::Corner::BottomRight,
                                pip::Corner::TopRight};
    // The assignment feeds each result back in, so the loop checks the whole cycle TopRight →
    // TopLeft → BottomLeft → BottomRight → TopRight.
    for (auto want : walk) EXPECT_EQ(c = pip::next_corner(c), want);
}

TEST(PipSize, StoredSizeIsTwoFiniteNumbersRaisedToTheMinimumAndCutToTheMaximum) {
    // maximum_size is 80% of the given area: 1280 × 0.8 = 1024 and 800 × 0.8 = 640.
    const QSize max = pip::maximum_size({1280, 800});
    EXPECT_EQ(max, QSize(1024, 640));
    // stored_size parses pip_size and initial_size clamps it: 100×100 rises to 320×215, 500.7 is
    // cut to 500, 5000 and 1e300 are capped per axis. Strings, booleans, one or three numbers, a
    // non-array, NaN and infinity all give kDefaultSize.
    struct Case {
        json value;
        QSize want;
    } cases[] = {
        {json::array({100, 100}), {320, 215}},
        {json::array({500.7, 300}), {500, 300}},
        {json::array({5000, 5000}), {1024, 640}},
        {json::array({1e300, 300}), {1024, 300}},
        {json::array({"500", 300}), pip::kDefaultSize},
        {json::array({true, 300}), pip::kDefaultSize},
        {json::array({500}), pip::kDefaultSize},
        {json::array({500, 300, 1}), pip::kDefaultSize},
        {json("500x300"), pip::kDefaultSize},
        {json::array({std::numeric_limits<double>::quiet_NaN(), 300}), pip::kDefaultSize},
        {json::array({std::numeric_limits<double>::infinity(), 300}), pip::kDefaultSize},
    };
    for (const auto& c : cases) {
        json s = json::object();
        s["pip_size"] = c.value;
        EXPECT_EQ(pip::initial_size(pip::stored_size(s), max), c.want) << c.value.dump();
    }
    EXPECT_EQ(pip::initial_size(pip::stored_size(json::object()), max), pip::kDefaultSize);
}

TEST(PipResize, EdgeZonesAndTheMinimum) {
    const QSize size(390, 260);
    // edges_at reports every edge whose zone holds the point: 3 px from the top-left is Left|Top,
    // 5 px from the bottom-right is Right|Bottom, and 8 px from the right edge still counts as
    // Right. The middle, or x = 390 just outside the 390-wide widget, gives none.
    EXPECT_EQ(pip::edges_at({3, 3}, size), unsigned(pip::Left | pip::Top));
    EXPECT_EQ(pip::edges_at({385, 255}, size), unsigned(pip::Right | pip::Bottom));
    EXPECT_EQ(pip::edges_at({382, 100}, size), unsigned(pip::Right));
    EXPECT_EQ(pip::edges_at({200, 7}, size), unsigned(pip::Top));
    EXPECT_EQ(pip::edges_at({200, 100}, size), unsigned(pip::NoEdge));
    EXPECT_EQ(pip::edges_at({390, 100}, size), unsigned(pip::NoEdge));

    const QRect start(500, 100, 390, 260);
    // Right adds dx to the width (390 + 50 = 440). Left|Top moves the origin by (-10, -20) and
    // grows the size by as much: 400×280 at (490, 80). A Left drag of +80 would leave 310 px,
    // under the 320 minimum, so the result is nullopt.
    EXPECT_EQ(pip::resized(start, pip::Right, {50, 20}), QRect(500, 100, 440, 260));
    EXPECT_EQ(pip::resized(start, pip::Left | pip::Top, {-10, -20}), QRect(490, 80, 400, 280));
    EXPECT_EQ(pip::resized(start, pip::Left, {80, 0}), std::nullopt);  // would be 310 wide
    // Dragging the left edge shifts the window's position; dragging the right and bottom edges
    // leaves it in place.
    EXPECT_TRUE(pip::moves_origin(pip::Left));
    EXPECT_FALSE(pip::moves_origin(pip::Right | pip::Bottom));
}

}  // namespace
}  // namespace zelvo

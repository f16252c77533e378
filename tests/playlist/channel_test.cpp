/*
 * Checks that Channel behaves as an independent value: copies and moves stay valid after the
 * parsed list is gone, changes to a copy leave the original alone, and a JSON round trip keeps
 * every field. Also checks group counting and that ChannelArena serves many small requests and one
 * oversized one.
 */
#include <gtest/gtest.h>

#include "core/channel.h"
#include "core/m3u_parser.h"

namespace zelvo {
namespace {

TEST(Channel, IsAValueWhoseCopiesOutliveTheirList) {
    Channel kept;
    {
        const ChannelList list = parse_m3u("#EXTINF:-1 tvg-id=\"a\" group-title=\"G\",Ação\nhttp://s/1\n");
        ASSERT_EQ(list->size(), 1u);
        // The copy is made inside the scope; the list is destroyed at the closing brace, and the
        // checks after it read only the copy.
        kept = (*list)[0];
        Channel moved = Channel((*list)[0]);
        EXPECT_TRUE(moved == (*list)[0]);
    }
    EXPECT_EQ(kept.name(), "Ação");
    EXPECT_EQ(kept.attr_or("tvg-id"), "a");

    Channel changed = kept;
    changed.set_name(changed.group());  // a view into its own block
    changed.set_attr("tvg-id", "b");
    changed.set_attr("new", "n");
    changed.set_extra("kind", "movie");
    EXPECT_EQ(changed.name(), "G");
    // Three attributes: tvg-id replaced in place, group-title kept from the parsed line, and "new"
    // appended.
    EXPECT_EQ(changed.attrs().size(), 3u);
    EXPECT_EQ(changed.attr_or("tvg-id"), "b");
    EXPECT_EQ(kept.attr_or("tvg-id"), "a");
    EXPECT_EQ(kept.extra(), nullptr);
    EXPECT_FALSE(changed == kept);
    // Name, group, logo, url and attrs come out in that order, followed by the extra fields at the
    // top level.
    EXPECT_EQ(changed.to_json().dump(),
              R"({"name":"G","group":"G","logo":"","url":"http://s/1","attrs":{"tvg-id":"b","group-title":"G","new":"n"},"kind":"movie"})");
    EXPECT_TRUE(Channel::from_json(changed.to_json()) == changed);

    Channel empty;
    EXPECT_EQ(empty.name(), "");
    EXPECT_EQ(empty.attr_count(), 0u);
    EXPECT_FALSE(empty.has_attr("x"));
    Channel taken = std::move(changed);
    EXPECT_EQ(taken.name(), "G");
    EXPECT_EQ(changed.name(), "");  // NOLINT: a moved-from record is empty, not dangling
    // A JSON array is not a record, so from_json throws.
    EXPECT_THROW(Channel::from_json(nlohmann::ordered_json::array()), std::invalid_argument);
}

TEST(Channel, GroupCountsUseTheGroupKey) {
    const std::vector<Channel> list{Channel::make("a", "G", "", "1"), Channel::make("b", "", "", "2"),
                                    Channel::make("c", "G", "", "3"), Channel::make("d", "H", "", "4")};
    // Counts follow first appearance: G (2), the empty group as "Sem grupo" (1), then H (1).
    EXPECT_EQ(build_group_counts(list), (GroupCounts{{"G", 2}, {"Sem grupo", 1}, {"H", 1}}));
}

TEST(ChannelArena, LargeListsTakeFewBlocks) {
    ChannelArena arena;
    for (int i = 0; i < 100000; ++i) ASSERT_NE(arena.allocate(301), nullptr);
    // The lower bound is 100000 × 304 = 30,400,000 bytes; the upper bound allows at most 16 MiB
    // more on top of that.
    EXPECT_GE(arena.reserved_bytes(), 100000u * 304);
    EXPECT_LE(arena.reserved_bytes(), 100000u * 304 + 16u * 1024 * 1024);
    EXPECT_NE(arena.allocate(64u * 1024 * 1024), nullptr);  // larger than any block
}

}  // namespace
}  // namespace zelvo

/*
 * Checks the playlist change tracker. A 40-character signature covers the list length and the
 * first 500 entries. A comparison against a baseline file keyed by URL reports new, removed,
 * changed and total counts, rewrites the baseline, and still gives its result when the write
 * fails.
 */
#include "core/provider/list_changes.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::provider;
using namespace zelvo::test;

namespace {
std::vector<Channel> make_list(int from, int to, const std::string& group = "G") {
    std::vector<Channel> out;
    for (int i = from; i < to; ++i)
        out.push_back(Channel::make("C" + std::to_string(i), group, "", "http://h/" + std::to_string(i)));
    return out;
}
}  // namespace

TEST(ListChangesTest, SignatureCoversLengthAndTheFirst500Entries) {
    auto a = make_list(0, 600);
    auto b = a;
    EXPECT_EQ(list_signature(a), list_signature(b));
    EXPECT_EQ(list_signature(a).size(), 40u);
    b[599].set_name("changed past 500");
    EXPECT_EQ(list_signature(a), list_signature(b));
    b[10].set_name("x");
    EXPECT_NE(list_signature(a), list_signature(b));
    b = a;
    b.pop_back();
    EXPECT_NE(list_signature(a), list_signature(b));
}

TEST(ListChangesTest, ComparesWithTheListSeenBefore) {
    TempDir dir;
    const auto file = dir / "playlist_baseline.json";
    // With no baseline yet, all ten count as current and none as new, removed or changed.
    EXPECT_EQ(compare_with_baseline(make_list(0, 10), file, 1000), (ListChange{0, 0, 0, 10}));
    EXPECT_EQ(read_file(file).rfind("{\"saved_at\":1000,\"channels\":{\"http://h/0\":{\"name\":\"C0\"", 0), 0u);
    auto next = make_list(3, 12);
    next[0].set_group("H");
    next.push_back(Channel::make("Ação", "G", "", "http://h/5"));  // a later entry with a URL wins
    next.push_back(Channel::make("no url", "G", "", ""));
    // Baseline URLs are h/0..h/9. New: h/10 and h/11 (2). Removed: h/0..h/2 (3). Changed: h/3 by
    // group and h/5 by name (2). Total: 9 distinct URLs, with the entry that has no URL left out.
    EXPECT_EQ(compare_with_baseline(next, file, 1001), (ListChange{2, 3, 2, 9}));
    EXPECT_NE(read_file(file).find("\"Ação\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "playlist_baseline.json.tmp"));
    EXPECT_EQ(change_text({2, 3, 2, 9}), "Total atual: 9\nNovos: 2\nRemovidos: 3\nAlterados: 2");
}

TEST(ListChangesTest, UnwritableBaselineStillGivesTheResult) {
    TempDir dir;
    const auto file = dir / "playlist_baseline.json";
    compare_with_baseline(make_list(0, 5), file, 1);
    // A directory at the temp path makes the baseline write fail.
    std::filesystem::create_directories(dir / "playlist_baseline.json.tmp" / "blocked");
    // h/5 is new, h/0 is removed, nothing changed, and there are five in total.
    EXPECT_EQ(compare_with_baseline(make_list(1, 6), file, 2), (ListChange{1, 1, 0, 5}));
}

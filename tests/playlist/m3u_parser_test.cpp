/*
 * Table-driven checks of the M3U parser. Each Case gives a text, an optional base URL and the
 * expected records, and GivesTheRecords parses with parse_m3u and compares name, group, logo, URL
 * and attribute pairs in order. The cases fix the parser's rules: the "Unknown Channel" and
 * "Ungrouped" defaults, precedence between the tvg-logo attribute and #EXTIMG, resolution of
 * relative logos against the base, lower-cased keys, quoted values over bare ones, trimming,
 * Unicode line boundaries and dropping invalid UTF-8. Two further tests call _parse_attrs
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/m3u_parser.h"

namespace zelvo {
namespace {

// One expected record. attrs is listed in the order the parser reports it, duplicates included, so
// order matters.
struct Expect {
    std::string name, group, logo, url;
    std::vector<std::pair<std::string, std::string>> attrs;
};

// Copies the keys and values into owned pairs so they compare directly with Expect::attrs, keeping
// their order.
std::vector<std::pair<std::string, std::string>> attrs_of(const Channel& c) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : c.attrs()) out.emplace_back(a.key, a.value);
    return out;
}

// what labels the case in every failure message.
struct Case {
    const char* what;
    std::string text;
    std::string base;
    std::vector<Expect> expect;
};

class ParseTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTable, GivesTheRecords) {
    const Case& c = GetParam();
    const auto list = parse_m3u(c.text, c.base);
    // The count is checked first, so the indexing below stays in range.
    ASSERT_EQ(list->size(), c.expect.size()) << c.what;
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
        const Channel& ch = (*list)[i];
        const Expect& e = c.expect[i];
        EXPECT_EQ(ch.name(), e.name) << c.what;
        EXPECT_EQ(ch.group(), e.group) << c.what;
        EXPECT_EQ(ch.logo(), e.logo) << c.what;
        EXPECT_EQ(ch.url(), e.url) << c.what;
        EXPECT_EQ(attrs_of(ch), e.attrs) << c.what;
    }
}

// The name and group the parser fills in when a record has none.
const std::string kU = "Unknown Channel";
const std::string kG = "Ungrouped";

// Worked examples: "Rock, Pop, Jazz" keeps only "Jazz", the text after the last comma. In "bare
// pass sees inside quotes", a second pass over unquoted text also finds bar=baz" inside the quoted
// title, closing quote included. An empty group-title still yields Ungrouped even when group is
// set. A capital scheme is lower-cased and "A/../" is collapsed, while the host keeps its case.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParseTable,
    ::testing::Values(
        Case{"typical entry",
             "#EXTM3U\n#EXTINF:-1 tvg-name=\"News HD\" group-title=\"News\",News One\nhttp://s/1.ts\n", "",
             {{"News One", "News", "", "http://s/1.ts", {{"tvg-name", "News HD"}, {"group-title", "News"}}}}},
        Case{"empty name takes tvg-name", "#EXTINF:-1 tvg-name=\"Alt\",\nhttp://s/1\n", "",
             {{"Alt", kG, "", "http://s/1", {{"tvg-name", "Alt"}}}}},
        Case{"name cut at the last comma", "#EXTINF:-1,Rock, Pop, Jazz\nu\n", "", {{"Jazz", kG, "", "u", {}}}},
        Case{"two EXTINF in a row: first dropped", "#EXTINF:-1,A\n#EXTINF:-1,B\nu\n", "", {{"B", kG, "", "u", {}}}},
        Case{"address without EXTINF", "#EXTM3U\nhttp://x/y\n", "", {{kU, kG, "", "http://x/y", {}}}},
        Case{"EXTIMG gives the logo", "#EXTIMG: http://i/a.png \n#EXTINF:-1,A\nu\n", "",
             {{"A", kG, "http://i/a.png", "u", {}}}},
        Case{"tvg-logo beats EXTIMG", "#EXTIMG:http://i/a.png\n#EXTINF:-1 tvg-logo=\"http://i/b.png\",A\nu\n", "",
             {{"A", kG, "http://i/b.png", "u", {{"tvg-logo", "http://i/b.png"}}}}},
        Case{"empty tvg-logo keeps EXTIMG", "#EXTIMG:http://i/a.png\n#EXTINF:-1 tvg-logo=\"\",A\nu\n", "",
             {{"A", kG, "http://i/a.png", "u", {{"tvg-logo", ""}}}}},
        Case{"EXTIMG without colon: no logo", "#EXTIMG\n#EXTINF:-1,A\nu\n", "", {{"A", kG, "", "u", {}}}},
        Case{"relative logo resolved", "#EXTINF:-1 logo=\"img/a.png\",A\nu\n", "http://h/lists/l.m3u?x=1",
             {{"A", kG, "http://h/lists/img/a.png", "u", {{"logo", "img/a.png"}}}}},
        Case{"network-path logo takes the base scheme", "#EXTINF:-1 icon=\"//cdn/a.png\",A\nu\n", "https://h/l.m3u",
             {{"A", kG, "https://cdn/a.png", "u", {{"icon", "//cdn/a.png"}}}}},
        Case{"capital scheme lower-cased", "#EXTINF:-1 tvg-logo=\"HTTP://Cdn/A/../b.png\",A\nu\n", "http://h/l",
             {{"A", kG, "http://Cdn/b.png", "u", {{"tvg-logo", "HTTP://Cdn/A/../b.png"}}}}},
        Case{"no base: relative logo stays", "#EXTINF:-1 logo=\"a.png\",A\nu\n", "",
             {{"A", kG, "a.png", "u", {{"logo", "a.png"}}}}},
        Case{"relative address stays relative", "#EXTINF:-1,A\n../x/y.ts\n", "http://h/l/m.m3u",
             {{"A", kG, "", "../x/y.ts", {}}}},
        Case{"capital keys lower-cased", "#EXTINF:-1 TVG-ID=\"a\" Group-Title=\"G\",A\nu\n", "",
             {{"A", "G", "", "u", {{"tvg-id", "a"}, {"group-title", "G"}}}}},
        Case{"quoted beats bare", "#EXTINF:-1 tvg-id=bare tvg-id=\"quoted\",A\nu\n", "",
             {{"A", kG, "", "u", {{"tvg-id", "quoted"}}}}},
        Case{"double beats single, in file order", "#EXTINF:-1 a='s' b=x a=\"d\" c='y',A\nu\n", "",
             {{"A", kG, "", "u", {{"b", "x"}, {"a", "d"}, {"c", "y"}}}}},
        Case{"bare pass sees inside quotes", "#EXTINF:-1 title=\"foo bar=baz\",A\nu\n", "",
             {{"A", kG, "", "u", {{"title", "foo bar=baz"}, {"bar", "baz\""}}}}},
        Case{"empty group-title is Ungrouped over group", "#EXTINF:-1 group-title=\"\" group=\"G\",A\nu\n", "",
             {{"A", kG, "", "u", {{"group-title", ""}, {"group", "G"}}}}},
        Case{"group when no group-title", "#EXTINF:-1 group=\"G\",A\nu\n", "", {{"A", "G", "", "u", {{"group", "G"}}}}},
        Case{"values trimmed", "#EXTINF:-1 tvg-name=\"  N  \",\nu\n", "", {{"N", kG, "", "u", {{"tvg-name", "N"}}}}},
        Case{"unicode keys and values",
             "#EXTINF:-1 Ñome=\"Ação 📺\" grupo-é='x',Canal 📺\nu\n", "",
             {{"Canal 📺", kG, "", "u", {{"ñome", "Ação 📺"}, {"grupo-é", "x"}}}}},
        Case{"literal Unknown Channel name is replaced", "#EXTINF:-1 tvg-name=\"T\",Unknown Channel\nu\n", "",
             {{"T", kG, "", "u", {{"tvg-name", "T"}}}}},
        Case{"prefixes are case-sensitive", "#extinf:-1,A\nu\n", "", {{kU, kG, "", "u", {}}}},
        Case{"EXTINF without colon does not fail the list", "#EXTINF\nu1\n#EXTINF:-1,B\nu2\n", "",
             {{kU, kG, "", "u1", {}}, {"B", kG, "", "u2", {}}}},
        Case{"byte-order mark dropped",
             "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://u:p@g/x.xml\"\n#EXTINF:-1,A\nu\n", "", {{"A", kG, "", "u", {}}}},
        Case{"every line boundary splits",
             "#EXTINF:-1,A\vu1\f#EXTINF:-1,B\x1cu2\x1d#EXTINF:-1,C\x1eu3\xC2\x85#EXTINF:-1,D\xE2\x80\xA8u4"
             "\xE2\x80\xA9#EXTINF:-1,E\r\nu5\ru6",
             "",
             {{"A", kG, "", "u1", {}}, {"B", kG, "", "u2", {}}, {"C", kG, "", "u3", {}}, {"D", kG, "", "u4", {}},
              {"E", kG, "", "u5", {}}, {kU, kG, "", "u6", {}}}},
        Case{"unicode blanks trimmed", "\xE3\x80\x80#EXTINF:-1,\xC2\xA0" "A\xE2\x80\x83\n\x1fu\t\n", "",
             {{"A", kG, "", "u", {}}}},
        Case{"invalid UTF-8 bytes dropped", "#EXTINF:-1 tvg-id=\"a\xff\xfe" "b\",C\xc3\n\x80http://s/1\n", "",
             {{"C", kG, "", "http://s/1", {{"tvg-id", "ab"}}}}},
        Case{"last EXTINF without address dropped", "#EXTINF:-1,A\nu\n#EXTINF:-1,B\n", "", {{"A", kG, "", "u", {}}}},
        Case{"EXTVLCOPT and others ignored", "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=x\n#EXTGRP:g\nu\n", "",
             {{"A", kG, "", "u", {}}}},
        Case{"empty text", "", "", {}}));

// The leading "-1" yields no pair, and neither does "=\"3\"", which has no key. "z=\"open" has no
// closing quote, so it is read as a bare value that keeps the quote.
TEST(ParseAttrs, KeysMadeOfLettersDigitsUnderscoreDash) {
    const AttrList a = _parse_attrs("-1 x.y=\"1\" a_b-c=\"2\" =\"3\" k= 'v' n=,m z=\"open");
    // "x.y": the key is "y"; "k= 'v'": no value right after "="; "n=,": empty bare value.
    EXPECT_EQ(a, (AttrList{{"y", "1"}, {"a_b-c", "2"}, {"z", "\"open"}}));
}

// The quoted pass finds no closing quote for a. The bare pass then reads a's value up to the
// space, keeping the quote, and reads b=y as its own pair.
TEST(ParseAttrs, UnterminatedQuoteLeavesItsInsideToTheBarePass) {
    const AttrList a = _parse_attrs("a=\"x b=y");
    EXPECT_EQ(a, (AttrList{{"a", "\"x"}, {"b", "y"}}));
}

}  // namespace
}  // namespace zelvo

// Random lists parsed here and by an independent Python reading of the same rules
// (m3u_reference.py); every field of every record must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/m3u_parser.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

using ojson = nlohmann::ordered_json;

// Builds random M3U-like texts and base URLs from a seeded Mersenne Twister, so one seed always
// yields the same cases. All randomness goes through range. Because pick is uniform over its
// options, listing an option twice (such as "\n") doubles its weight.
class ListFuzzer {
public:
    explicit ListFuzzer(unsigned seed) : rng_(seed) {}

    // Starts with one of four header variants, including none and one with no line end. It then
    // adds 0 to 14 lines, each followed by a terminator drawn from a set that includes Unicode
    // line boundaries, doubled newlines and whitespace-padded ones, so both implementations must
    // split lines the same way.
    std::string list() {
        std::string out = pick({"", "#EXTM3U\n", "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"http://g/e.xml\"\r\n", "#EXTM3U"});
        const int lines = range(0, 14);
        for (int i = 0; i < lines; ++i) {
            out += line();
            out += pick({"\n", "\n", "\r\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xC2\x85", "\xE2\x80\xA8",
                         "\xE2\x80\xA9", "\n\n", " \n\t"});
        }
        return out;
    }

    // The empty base is listed twice, so 2 of 8 cases have no base to resolve against. The others
    // vary scheme case, port, credentials, query and the file scheme, which exercises logo
    // resolution.
    std::string base() {
        return pick({"", "", "http://h/a/b.m3u", "https://x.y/l/list.php?u=1&p=2", "HTTP://H:80", "http://h",
                     "http://u:p@h/a/", "file:///c/d/e.m3u"});
    }

private:
    // range(0, 9) has ten outcomes. EXTINF lines take 4 of them (40%), addresses 2 (20%), EXTIMG
    // 1, other directives 1, and noise the remaining 2 through default.
    std::string line() {
        switch (range(0, 9)) {
            case 0: return pick({"#EXTIMG:", "#EXTIMG", "#EXTIMG: "}) + value();
            case 1: case 2: case 3: case 4: return extinf();
            case 5: case 6: return pick({"", " "}) + address();
            // Includes a lower-case EXTINF and near-miss prefixes such as "#EXTINFO", which must
            // not be read as EXTINF lines.
            case 7: return pick({"#EXTVLCOPT:http-referrer=x", "#EXTGRP:G", "# comment", "#extinf:-1,lower",
                                 "#EXTM3U url-tvg=\"x\"", "#", "#EXTINFO:1,x"});
            default: return noise(range(1, 30));
        }
    }

    // Picks a duration form, then 0 to 6 attributes with varied separators. A name part follows 4
    // times in 5, because range(0, 4) > 0 holds for 1 to 4. Trailing noise is added 1 time in 6.
    std::string extinf() {
        std::string s = pick({"#EXTINF:-1", "#EXTINF:0", "#EXTINF", "#EXTINF: -1", "#EXTINF:-1 "});
        const int n = range(0, 6);
        for (int i = 0; i < n; ++i) s += pick({" ", "  ", "\t", "\xC2\xA0", ""}) + attribute();
        if (range(0, 4) > 0) s += pick({",", ", ", ",,"}) + pick({"", "Canal", " Ação HD ", "A, B", "Unknown Channel", "📺 TV", "x=\"y\""});
        if (range(0, 5) == 0) s += noise(range(1, 10));
        return s;
    }

    std::string attribute() {
        // range(0, 3) is nonzero for 3 of its 4 outcomes, so a listed key (mixed case, non-ASCII
        // or with a combining mark) is used 3 times in 4 and a noise key otherwise.
        const std::string key = range(0, 3) ? pick({"tvg-id", "tvg-name", "tvg-logo", "logo", "icon", "group-title",
                                                     "group", "TVG-LOGO", "Group-Title", "catchup", "x_y", "ñome", "İd",
                                                     "clé2", "a\xCC\x81" "b"})
                                            : noise(range(1, 6));
        const std::string v = value();
        // Six outcomes: double quotes (2 of 6), single quotes, a bare value, an unterminated
        // double quote, and spaces around "=".
        switch (range(0, 5)) {
            case 0: case 1: return key + "=\"" + v + "\"";
            case 2: return key + "='" + v + "'";
            case 3: return key + "=" + v;
            case 4: return key + "=\"" + v;
            default: return key + " = \"" + v + "\"";
        }
    }

    // Values cover relative, absolute, network-path and data URIs, commas, quotes and inner "=".
    // Noise is appended when range(0, 6) gives 0, that is 1 time in 7.
    std::string value() {
        return pick({"", " ", "http://i/a.png", "img/a.png", "../up/b.png", "/abs/c.png", "//cdn/d.png",
                     "HTTPS://Cdn/E.png", "data:image/png;base64,AA==", "file://x", "?q=1", "#frag", "a b=c",
                     " spaced ", "Notícias", "G, H", "x'y", "k=v,w", "\xE3\x80\x80" "full\xE3\x80\x80", "a:b/c",
                     "C:\\logo.png", "./x/../y.png", "é.png"}) +
               (range(0, 6) == 0 ? noise(range(1, 6)) : std::string());
    }

    std::string address() {
        return pick({"http://s/1.ts", "rtmp://x/y", "relative/path.m3u8", "../up.ts", "udp://@239.0.0.1:1234",
                     "http://s/a b", "C:\\video.mp4"}) + (range(0, 4) == 0 ? noise(range(1, 4)) : std::string());
    }

    // Each of the n atoms is drawn uniformly. Atoms include directive prefixes and attribute
    // fragments, so noise can produce text that looks like a directive or attribute.
    std::string noise(int n) {
        static const char* atoms[] = {"a", "Z", "0", "_", "-", "=", "\"", "'", ",", " ", "\t", ":", "/", "#", ".",
                                      "é", "Ж", "中", "📺", "\xC2\xA0", "\xE3\x80\x80", "\x1f", "\xE2\x80\x8B",
                                      "\xCC\x81", "²", "İ", "#EXTINF", "#EXTIMG", "tvg-logo=", "group-title=", "%20",
                                      "?", "@", "\xEF\xBB\xBF"};
        std::string s;
        for (int i = 0; i < n; ++i) s += atoms[range(0, static_cast<int>(std::size(atoms)) - 1)];
        return s;
    }

    // Advances the list's iterator by a uniform index. options must be non-empty, because range
    // needs lo <= hi.
    std::string pick(std::initializer_list<std::string> options) {
        auto it = options.begin();
        std::advance(it, range(0, static_cast<int>(options.size()) - 1));
        return *it;
    }
    // Both bounds are inclusive. A new distribution is built on each call, so the only carried
    // state is rng_.
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::mt19937 rng_;
};

TEST(M3uDifferential, AgreesWithTheReferenceReadingOnRandomLists) {
    // The directory is needed to locate the reference script, and the test stops if the variable
    // is unset.
    const char* src = std::getenv("ZELVO_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    test::TempDir dir;
    constexpr int kLists = 3000;
    // A fixed seed makes the same 3000 lists come back on every run, so a failing list can be
    // reproduced.
    ListFuzzer fuzz(20261215);
    std::vector<std::pair<std::string, std::string>> cases;
    {
        // One JSON object per line, holding "text" and "base". The enclosing block closes the
        // stream, which flushes the file before the script reads it.
        std::ofstream out(dir / "cases.jsonl", std::ios::binary);
        for (int i = 0; i < kLists; ++i) {
            cases.emplace_back(fuzz.list(), fuzz.base());
            out << ojson{{"text", cases.back().first}, {"base", cases.back().second}}.dump() << "\n";
        }
    }
    // Each path is wrapped in single quotes for the shell. The script reads cases.jsonl and writes
    // want.jsonl.
    const std::string cmd = "python3 '" + std::string(src) + "/tests/playlist/m3u_reference.py' '" +
                            (dir / "cases.jsonl").string() + "' '" + (dir / "want.jsonl").string() + "'";
    // A nonzero exit ends the test, and the message shows the command that was run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::ifstream want_in(dir / "want.jsonl", std::ios::binary);
    std::string row;
    int compared = 0;
    std::size_t records = 0;
    for (const auto& [text, base] : cases) {
        // Expects exactly one output row per case, in the same order. A missing row fails the
        // test.
        ASSERT_TRUE(std::getline(want_in, row));
        const ojson want = ojson::parse(row);
        const auto got = parse_m3u_records(text, base);
        // Dumping the text as JSON escapes its control and line-boundary bytes, so the failing
        // list can be copied from the message.
        const std::string where = "list " + std::to_string(compared) + ": " + ojson(text).dump() + " base " + base;
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t r = 0; r < got.size(); ++r) {
            const ojson& w = want[r];
            EXPECT_EQ(got[r].name(), w["name"].get<std::string>()) << where;
            EXPECT_EQ(got[r].group(), w["group"].get<std::string>()) << where;
            EXPECT_EQ(got[r].logo(), w["logo"].get<std::string>()) << where;
            EXPECT_EQ(got[r].url(), w["url"].get<std::string>()) << where;
            ojson attrs = ojson::array();
            // Attributes become [key, value] pairs in parser order, the same array shape as the
            // reference's "attrs".
            for (const auto& a : got[r].attrs()) attrs.push_back(ojson::array({std::string(a.key), std::string(a.value)}));
            EXPECT_EQ(attrs, w["attrs"]) << where;
        }
        records += got.size();
        // Stops at the first list that fails so the output is not flooded. compared then stays
        // below kLists, which makes the check after the loop fail as well.
        if (::testing::Test::HasFailure()) break;
        ++compared;
    }
    EXPECT_EQ(compared, kLists);
    // Requires more than one record per list on average across all 3000 lists.
    EXPECT_GT(records, static_cast<std::size_t>(kLists));  // the lists are not trivially empty
}

}  // namespace
}  // namespace zelvo

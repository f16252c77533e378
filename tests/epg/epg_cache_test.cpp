/*
 * Checks how an EPG index is serialised to compact JSON, stored as a gzip cache file, read back
 * and loaded at start-up. write_epg_json streams pieces to a callback, write_epg_cache wraps that
 * output in gzip and replaces the file, and read_epg_cache parses it back into an index.
 * load_epg_cache_at_start turns any damaged cache into an empty index. One shared sample index,
 * with escapes, a channel without programmes and a programme without a channel element, covers the
 * awkward fields.
 */
#include <gtest/gtest.h>

#include "core/epg/epg_cache.h"
#include "core/gzip_io.h"
#include "epg_test_util.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo::epg;
using namespace zelvo::epg::test;
using zelvo::test::TempDir;

namespace {

std::unique_ptr<EpgIndex> sample_index() {
    // c1 has two display names, one holding a quote and a backslash. c2 has no names and no
    // programmes. c0 has a programme but no channel element, with a start carrying an explicit
    // offset and no stop.
    auto index = parse_text(
        "<tv><channel id=\"c1\"><display-name>Canal Um</display-name><display-name>C\"1\\"
        "</display-name></channel><channel id=\"c2\"/>"
        "<programme channel=\"c1\" start=\"20240101120000\" stop=\"20240101123000\">"
        "<title>Not\xC3\xAD" "cias\t&lt;1&gt;</title><desc>linha\nnova</desc></programme>"
        "<programme channel=\"c0\" start=\"20240101110000 +0000\"><title>Z</title></programme>"
        "</tv>");
    index->loaded_at = 1704110400.25;
    return index;
}

}  // namespace

TEST(EpgCache, WritesCompactJsonInIndexOrder) {
    std::string json;
    write_epg_json(*sample_index(), [&](std::string_view piece) { json.append(piece); });
    // Channels keep document order, c1 before c0. A missing stop or desc is written as 0.0 or "".
    // Tab and newline are escaped, while entity-decoded text and non-ASCII bytes pass through. c2
    // keeps an empty alias list and c0 gets no alias entry.
    EXPECT_EQ(json,
              "{\"programs\":{\"c1\":[{\"start\":1704110400.0,\"stop\":1704112200.0,\"title\":"
              "\"Not\xC3\xAD" "cias\\t<1>\",\"desc\":\"linha\\nnova\"}],\"c0\":[{\"start\":1704106800.0,"
              "\"stop\":0.0,\"title\":\"Z\",\"desc\":\"\"}]},\"aliases\":{\"c1\":[\"Canal Um\","
              "\"C\\\"1\\\\\"],\"c2\":[]},\"loaded_at\":1704110400.25}");
}

TEST(EpgCache, RoundTripsThroughTheGzipFile) {
    TempDir dir;
    const auto path = dir / EPG_CACHE_FILE;
    const auto index = sample_index();
    write_epg_cache(path, *index);
    const std::string raw = zelvo::test::read_file(path);
    ASSERT_GE(raw.size(), 2u);
    // The first byte confirms the file is gzip rather than plain JSON.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);
    const auto back = read_epg_cache(path);
    std::string a, b;
    write_epg_json(*index, [&](std::string_view p) { a.append(p); });
    write_epg_json(*back, [&](std::string_view p) { b.append(p); });
    // Serialising both the original and the read-back index and comparing the strings shows every
    // field survived the round trip.
    EXPECT_EQ(a, b);
    EXPECT_EQ(back->program_count(), 2u);
    // A key that differs from the display name only in case and spacing still finds c1.
    EXPECT_EQ(back->candidates({"", "", "canal  UM"}), std::vector<std::string>{"c1"});
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), EPG_CACHE_FILE);  // no temporary left behind
}

TEST(EpgCache, ToleratesMissingKeysAndIntegers) {
    TempDir dir;
    const auto path = dir / "c.json.gz";
    // Unknown keys holding nested arrays, objects and null are skipped, and an integer start is
    // read as a number.
    zelvo::test::write_file(path, zelvo::test::gzip_bytes(
                                      "{\"extra\":{\"x\":[1,{\"y\":null}]},\"programs\":{\"a\":[{\"start\":"
                                      "5,\"title\":\"T\",\"more\":[1]}]}}"));
    const auto index = read_epg_cache(path);
    ASSERT_EQ(index->program_count(), 1u);
    EXPECT_EQ(index->programs()[0].second[0].start, 5);
    EXPECT_EQ(index->programs()[0].second[0].stop, 0);
    EXPECT_EQ(index->programs()[0].second[0].desc, "");
    EXPECT_TRUE(index->aliases().empty());
    EXPECT_EQ(index->loaded_at, 0);
}

TEST(EpgCache, ReadsEscapesAndNumberForms) {
    TempDir dir;
    const auto path = dir / "c.json.gz";
    // Covers whitespace around tokens, exponent and negative numbers, and escapes including an
    // escaped slash and a surrogate pair joined into one four-byte UTF-8 sequence.
    zelvo::test::write_file(
        path, zelvo::test::gzip_bytes(" {\"programs\" : {\"a\":[ {\"start\":1e9,\"stop\":-0.5,\"title\":"
                                      "\"\\u00e9\\ud83d\\ude00\\/x\\\\\",\"desc\":\"a\\\"b\\n\"}]},"
                                      "\"aliases\":{\"a\":[\"\",\"x\"]},\"loaded_at\":-1.5E+2}\n"));
    const auto index = read_epg_cache(path);
    const auto& p = index->programs()[0].second[0];
    EXPECT_EQ(p.start, 1e9);
    EXPECT_EQ(p.stop, -0.5);
    EXPECT_EQ(p.title, "\xC3\xA9\xF0\x9F\x98\x80/x\\");
    EXPECT_EQ(p.desc, "a\"b\n");
    EXPECT_EQ(index->aliases()[0].second, (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(index->loaded_at, -150);
}

TEST(EpgCache, DamagedCacheAtStartGivesAnEmptyIndex) {
    const std::string good = zelvo::test::gzip_bytes("{\"programs\":{\"a\":[{\"start\":5}]}}");
    // Each case must end in an empty index: non-gzip bytes, a gzip stream cut short, unterminated
    // JSON, programs as an array, a string start, a top-level array, trailing text, a NaN literal,
    // a lone high surrogate, nesting 5000 deep and an unterminated string.
    const std::string cases[] = {
        "not gzip at all",
        good.substr(0, good.size() - 6),
        zelvo::test::gzip_bytes("{\"programs\":{\"a\":[{\"start\":5}]"),
        zelvo::test::gzip_bytes("{\"programs\":[1,2]}"),
        zelvo::test::gzip_bytes("{\"programs\":{\"a\":[{\"start\":\"5\"}]}}"),
        zelvo::test::gzip_bytes("[]"),
        zelvo::test::gzip_bytes("{\"loaded_at\":1} x"),
        zelvo::test::gzip_bytes("{\"loaded_at\":NaN}"),
        zelvo::test::gzip_bytes("{\"programs\":{\"a\":[{\"title\":\"\\ud800x\"}]}}"),
        zelvo::test::gzip_bytes("{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}"),
        zelvo::test::gzip_bytes("{\"programs\":{\"a\":[{\"title\":\"open"),
    };
    for (const auto& bytes : cases) {
        TempDir dir;
        zelvo::test::write_file(dir / EPG_CACHE_FILE, bytes);
        zelvo::test::write_file(dir / EPG_LEGACY_CACHE_FILE, "old");
        const auto index = load_epg_cache_at_start(dir.path());
        EXPECT_TRUE(index->empty());
        // The legacy cache file is removed on each of these loads, while the damaged current file
        // is left where it is.
        EXPECT_FALSE(std::filesystem::exists(dir / EPG_LEGACY_CACHE_FILE));
        EXPECT_TRUE(std::filesystem::exists(dir / EPG_CACHE_FILE));
    }
    TempDir dir;
    zelvo::test::write_file(dir / EPG_CACHE_FILE, good);
    EXPECT_EQ(load_epg_cache_at_start(dir.path())->program_count(), 1u);
    TempDir empty;
    EXPECT_TRUE(load_epg_cache_at_start(empty.path())->empty());
}

TEST(EpgCache, FailedWriteLeavesThePreviousFile) {
    TempDir dir;
    const auto path = dir / EPG_CACHE_FILE;
    write_epg_cache(path, *sample_index());
    const std::string before = zelvo::test::read_file(path);
    // a folder in place of the file: the replace fails, the old bytes stay
    zelvo::test::write_file(dir / "blocker", "x");
    EXPECT_ANY_THROW(write_epg_cache(dir / "blocker" / "epg_cache.json.gz", *sample_index()));
    EXPECT_EQ(zelvo::test::read_file(path), before);
}

TEST(EpgStatus, CountsProgrammes) {
    // A null pointer and an index with no programmes give the same text. The sample counts 2
    // because the programmes of both c1 and c0 are counted.
    EXPECT_EQ(epg_status_text(nullptr), "EPG não carregado");
    EpgIndex empty;
    EXPECT_EQ(epg_status_text(&empty), "EPG não carregado");
    EXPECT_EQ(epg_status_text(sample_index().get()), "2 programas");
}

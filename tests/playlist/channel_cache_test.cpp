/*
 * Exercises the channel cache's two on-disk formats, a gzip JSON snapshot and a plain JSON parsed
 * cache, by writing generated channel lists and reading them back. make_channels derives each
 * record's features from its index, mixing in an empty group, odd attribute names, control
 * characters and non-string extra fields; gzip_text wraps arbitrary text in valid gzip. The tests
 * check byte-exact output, which loose or foreign documents are still accepted, that every kind of
 * damage ends in CacheError and never a partial list, that the id-based wrappers report failure
 * instead of throwing, and that a failed write leaves the earlier file readable.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/channel_cache.h"
#include "core/security.h"
#include "core/storage.h"
#include "support/temp_dir.h"

namespace zelvo::channel_cache {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// Features follow i: the group cycles through five names (i % 5), every third channel has no logo,
// every tenth gets a catchup attribute, every seventh gets an attribute with a tab, a newline and
// a control byte, and every thousandth gets three extra fields. For n = 100000, each group holds
// 20000 channels.
std::vector<Channel> make_channels(std::size_t n) {
    std::vector<Channel> out;
    out.reserve(n);
    // Index 2 is the empty group, which counting reports as "Sem grupo".
    const char* groups[] = {"Notícias", "Esportes ⚽", "", "Filmes \"HD\"", "Kids\\Infantil"};
    for (std::size_t i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        std::vector<Attr> attrs;
        const std::string tvg = "ch" + id + ".br";
        const std::string name = "Canal " + id + " — ação 📺";
        attrs.push_back({"tvg-id", tvg});
        attrs.push_back({"tvg-name", name});
        if (i % 10 == 0) attrs.push_back({"catchup", "default"});
        if (i % 7 == 0) attrs.push_back({"x\ttab", "line\nbreak\x01"});
        // The logo is empty when i % 3 is zero, e.g. for channels 0, 3 and 6.
        Channel c = Channel::make(name, groups[i % 5], i % 3 ? "http://logo/" + id + ".png" : "",
                                  "http://stream.example/live/u/p/" + id + ".ts", attrs);
        if (i % 1000 == 0) {
            // The extras hold an int, a null and a nested object containing an array, so the round
            // trip also covers non-string JSON values.
            c.set_extra("_season", static_cast<int>(i / 1000));
            c.set_extra("_episode", nullptr);
            c.set_extra("nested", ojson{{"a", ojson::array({1, 2.5, "x"})}});
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Lets a test give the readers valid gzip around invalid JSON; gzwrite must report exactly
// text.size() bytes.
void gzip_text(const fs::path& p, const std::string& text) {
    gzFile f = gzopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    gzclose(f);
}

TEST(ChannelCache, RoundTripOf100kRecords) {
    test::TempDir dir;
    const auto channels = make_channels(100000);
    const auto counts = build_group_counts(channels);
    ASSERT_EQ(counts.size(), 5u);
    // Counts keep the order in which groups first appear: group index 2 comes third, so counts[2]
    // is the empty group under its "Sem grupo" label, with 100000 / 5 = 20000.
    EXPECT_EQ(counts[2], (std::pair<std::string, std::int64_t>{"Sem grupo", 20000}));

    write_snapshot(dir / "s.json.gz", channels, counts);
    const CacheData snap = read_snapshot(dir / "s.json.gz");
    // The counts stored in the file are valid, so they are used as they are and not rebuilt.
    EXPECT_FALSE(snap.counts_rebuilt);
    EXPECT_EQ(snap.group_counts, counts);
    ASSERT_EQ(snap.channels->size(), channels.size());
    // Full equality over all 100000 records, extras included.
    EXPECT_TRUE(*snap.channels == channels);

    write_parsed_cache(dir / "p.json", channels, counts);
    const CacheData parsed = read_parsed_cache(dir / "p.json");
    EXPECT_EQ(parsed.group_counts, counts);
    EXPECT_TRUE(*parsed.channels == channels);
}

TEST(ChannelCache, ExactFileFormats) {
    test::TempDir dir;
    // The two records cover an escaped quote inside an attribute, empty fields and a non-ASCII
    // name.
    const std::vector<Channel> channels{Channel::make("Ação", "", "", "u1", {{"tvg-id", "a"}, {"b", "\"q\""}}),
                                        Channel::make("B", "G", "l", "u2")};
    const GroupCounts counts{{"Sem grupo", 1}, {"G", 1}};
    const std::string records =
        R"([{"name":"Ação","group":"","logo":"","url":"u1","attrs":{"tvg-id":"a","b":"\"q\""}},)"
        R"({"name":"B","group":"G","logo":"l","url":"u2","attrs":{}}])";
    write_parsed_cache(dir / "p.json", channels, counts);
    // The parsed cache is compared byte for byte: no whitespace, cache_version first, keys in
    // written order, and the non-ASCII name stored as raw UTF-8.
    EXPECT_EQ(test::read_file(dir / "p.json"),
              R"({"cache_version":1,"channels":)" + records + R"(,"group_counts":{"Sem grupo":1,"G":1}})");
    write_snapshot(dir / "s.json.gz", channels, counts);
    // The snapshot is compressed, so its decoded JSON is compared against the expected text parsed
    // with the same ordered_json, which gives both sides the same key order and formatting.
    EXPECT_EQ(security::read_json_gz(dir / "s.json.gz").dump(),
              ojson::parse(R"({"snapshot_version":3,"channels":)" + records +
                           R"(,"group_counts":{"Sem grupo":1,"G":1}})").dump());
    // No temporary files are left beside the caches.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

TEST(ChannelCache, AcceptanceRules) {
    test::TempDir dir;
    // Any snapshot_version; counts rebuilt when missing or malformed; unknown keys skipped.
    security::write_json_gz(dir / "a.gz", ojson::parse(R"({"snapshot_version":9,"x":[{"y":[]}],"channels":[
        {"name":"A","group":"G","url":"u","attrs":{"k":5,"n":null,"t":true}},{"url":7}],"group_counts":[1]})"));
    // This file has an unknown top-level key, a record without a logo, attributes holding a
    // number, a null and a boolean, a second record whose url is a number, and group_counts given
    // as an array.
    const CacheData a = read_snapshot(dir / "a.gz");
    // An array is not a count map, so counts are rebuilt from the records: "G" for the first
    // record and "Sem grupo" for the second, which has no group.
    EXPECT_TRUE(a.counts_rebuilt);
    EXPECT_EQ(a.group_counts, (GroupCounts{{"G", 1}, {"Sem grupo", 1}}));
    ASSERT_EQ(a.channels->size(), 2u);
    // Non-string values become text: 5 gives "5", null gives "" rather than the fallback "?", true
    // gives "True", and the numeric url 7 gives "7".
    EXPECT_EQ((*a.channels)[0].attr_or("k"), "5");
    EXPECT_EQ((*a.channels)[0].attr_or("n", "?"), "");
    EXPECT_EQ((*a.channels)[0].attr_or("t"), "True");
    EXPECT_EQ((*a.channels)[1].url(), "7");
    security::write_json_gz(dir / "b.gz", ojson::parse(R"({"channels":[],"group_counts":{"G":"x"}})"));
    // A count that is not a number also triggers a rebuild.
    EXPECT_TRUE(read_snapshot(dir / "b.gz").counts_rebuilt);

    test::write_file(dir / "v2.json", R"({"cache_version":2,"channels":[],"group_counts":{}})");
    // The parsed cache is stricter than the snapshot: both version 2 and a missing version throw.
    EXPECT_THROW(read_parsed_cache(dir / "v2.json"), CacheError);
    test::write_file(dir / "nov.json", R"({"channels":[],"group_counts":{}})");
    EXPECT_THROW(read_parsed_cache(dir / "nov.json"), CacheError);
    test::write_file(dir / "v1.json", R"({"channels":[{"name":"A"}],"cache_version":1})");
    // Missing group_counts in a version-1 cache are rebuilt: one record with no group gives {"Sem
    // grupo", 1}.
    EXPECT_EQ(read_parsed_cache(dir / "v1.json").group_counts, (GroupCounts{{"Sem grupo", 1}}));
}

TEST(ChannelCache, DamagedFilesAreErrorsNeverPartialLists) {
    test::TempDir dir;
    // 3000 channels make a file large enough that cutting it in half lands inside the compressed
    // data.
    const auto channels = make_channels(3000);
    write_snapshot(dir / "good.gz", channels, build_group_counts(channels));
    const std::string good = test::read_file(dir / "good.gz");
    std::string flipped = good;
    // Changes bits of the middle byte; the reader must reject the file rather than return part of
    // it.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);

    // Byte-level damage: cut in half, the last 4 bytes dropped so the gzip trailer is incomplete,
    // a changed byte, plain uncompressed JSON and an empty file.
    const std::vector<std::pair<std::string, std::string>> raw{
        {"truncated", good.substr(0, good.size() / 2)},
        {"no trailer", good.substr(0, good.size() - 4)},
        {"flipped", flipped},
        {"not gzip", "{\"channels\":[]}"},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : raw) {
        test::write_file(dir / "bad.gz", bytes);
        EXPECT_THROW(read_snapshot(dir / "bad.gz"), CacheError) << what;
    }
    // Valid gzip around bad JSON. Each text is also written uncompressed for the parsed-cache
    // reader, so both readers face the same grammar and shape errors.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"cut JSON", R"({"snapshot_version":3,"channels":[{"name":"A","url":"u"},{"name":"B")"},
        {"top array", R"([{"channels":[]}])"},
        {"channels not a list", R"({"channels":{"a":1}})"},
        {"no channels", R"({"group_counts":{}})"},
        {"record not an object", R"({"channels":[{"url":"u"},"x"]})"},
        {"nested attribute", R"({"channels":[{"url":"u","attrs":{"a":[1]}}]})"},
        {"bad UTF-8", "{\"channels\":[{\"url\":\"\xff\"}]}"},
        {"trailing garbage", R"({"channels":[]} x)"},
    };
    for (const auto& [what, text] : texts) {
        gzip_text(dir / "bad.gz", text);
        EXPECT_THROW(read_snapshot(dir / "bad.gz"), CacheError) << what;
        test::write_file(dir / "bad.json", text);
        EXPECT_THROW(read_parsed_cache(dir / "bad.json"), CacheError) << what;
    }
    // A missing file is an error too, never an empty list.
    EXPECT_THROW(read_snapshot(dir / "missing.gz"), CacheError);
    EXPECT_THROW(read_parsed_cache(dir / "missing.json"), CacheError);
}

// Works in the app's real storage directories under a fixed id; these wrappers return false or
// empty instead of throwing.
TEST(ChannelCache, ByIdNeverThrowsAndClearsTheOldFormat) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    storage::ensure_app_dirs();
    const auto channels = make_channels(10);
    // A file at the legacy path is not read as a snapshot: load fails while only the old-format
    // file exists.
    test::write_file(storage::legacy_playlist_snapshot_path(id), "old");
    EXPECT_FALSE(load_playlist_snapshot(id));
    ASSERT_TRUE(save_playlist_snapshot(id, channels, build_group_counts(channels)));
    // Saving removes the legacy file.
    EXPECT_FALSE(fs::exists(storage::legacy_playlist_snapshot_path(id)));
    const auto snap = load_playlist_snapshot(id);
    ASSERT_TRUE(snap);
    EXPECT_TRUE(*snap->channels == channels);
    ASSERT_TRUE(save_parsed_playlist(id, channels, build_group_counts(channels)));
    EXPECT_TRUE(*load_parsed_playlist(id)->channels == channels);

    // A corrupt file at the current path makes load return empty instead of throwing.
    test::write_file(storage::playlist_snapshot_path(id), "garbage");
    EXPECT_FALSE(load_playlist_snapshot(id));
    // Ids that do not have the expected form, including one with "..", make both save and load
    // fail.
    EXPECT_FALSE(save_playlist_snapshot("../escape", channels, {}));
    EXPECT_FALSE(load_parsed_playlist("not-an-id"));
}

TEST(ChannelCache, FailedWriteKeepsThePreviousFile) {
    test::TempDir dir;
    const auto channels = make_channels(5);
    write_snapshot(dir / "s.gz", channels, {});
    // Using a plain file as a directory makes both writes below fail.
    test::write_file(dir / "file", "x");
    EXPECT_ANY_THROW(write_snapshot(dir / "file" / "s.gz", channels, {}));
    EXPECT_ANY_THROW(write_parsed_cache(dir / "file" / "p.json", channels, {}));
    // The snapshot written first still reads back with all its channels.
    EXPECT_TRUE(*read_snapshot(dir / "s.gz").channels == channels);
}

}  // namespace
}  // namespace zelvo::channel_cache

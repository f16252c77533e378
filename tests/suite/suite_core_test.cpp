// Content type, the short time form and the guide store's rule that a load for a source that is no
// longer configured never reaches the index or the cache file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/channel.h"
#include "core/epg/epg_cache.h"
#include "core/epg/epg_store.h"
#include "core/profiles/content_type.h"
#include "support/temp_dir.h"

using namespace zelvo;
using profiles::ContentType;

namespace {

// Builds a channel with an empty third field for Channel::make, so each case below varies only
// name, group, URL and attributes.
Channel record(std::string_view name, std::string_view group, std::string_view url, std::vector<Attr> attrs = {}) {
    return Channel::make(name, group, "", url, attrs);
}

}  // namespace

// Each row pins a precedence. A /series/ URL beats the group Filmes, and an episode tag such as
// S01E02, s1 e10 or 1x02 beats a /movie/ URL. A /movie/ or /live/ URL beats the group, and an
// attribute beats the group. A group with padded, repeated spaces still reads as live ahead of a
// .mp4 extension. The tag must stand as its own word, and s123e4 does not count. The extension
// check ignores case and the query string. tvg-type tvshow gives Series where TV Show does not.
TEST(ContentType, FirstRuleThatMatchesWins) {
    struct Case {
        Channel channel;
        ContentType want;
    } cases[] = {
        {record("Canal", "Filmes", "http://h/series/u/p/1.mp4"), ContentType::Series},
        {record("Show S01E02", "Filmes", "http://h/movie/u/p/1.mp4"), ContentType::Series},
        {record("Show s1 e10", "", "http://h/x"), ContentType::Series},
        {record("Show 1x02", "", "http://h/x"), ContentType::Series},
        {record("News1x02", "", "http://h/x"), ContentType::Live},  // not a whole word
        {record("Lista s123e4", "", "http://h/x"), ContentType::Live},
        {record("Canal", "Séries", "http://h/movie/u/p/2.mkv"), ContentType::Movie},
        {record("Filme", "Filmes", "http://h/live/u/p/3.ts"), ContentType::Live},
        {record("X", "", "http://h/x", {{"tvg-type", "TV Show"}}), ContentType::Live},
        {record("X", "", "http://h/x", {{"tvg-type", "tvshow"}}), ContentType::Series},
        {record("X", "Ao Vivo", "http://h/x", {{"type", "VOD"}}), ContentType::Movie},
        {record("X", "Filmes", "http://h/x", {{"content-type", "linear"}}), ContentType::Live},
        {record("Drama Total", "Canais  Abertos", "http://h/x"), ContentType::Live},
        {record("X", "  TV   AO VIVO ", "http://h/x.mp4"), ContentType::Live},
        {record("Novela das 9", "Variedades", "http://h/x"), ContentType::Series},
        {record("Ação total", "Variedades", "http://h/x"), ContentType::Movie},
        {record("X", "filme novo", "http://h/x"), ContentType::Movie},
        {record("X", "Variedades", "http://h/a.MKV?token=1"), ContentType::Movie},
        {record("X", "Variedades", "http://h/a.ts"), ContentType::Live},
        {record("Cinemark", "", "http://h/a"), ContentType::Movie},
    };
    // Both sides go through content_type_name, so a failure prints readable names, and the
    // streamed fields show which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(profiles::content_type_name(profiles::_content_type(c.channel)), profiles::content_type_name(c.want))
            << c.channel.name() << " | " << c.channel.group() << " | " << c.channel.url();
}

// Zero, negative and NaN input all give 00:00. Under an hour the form is mm:ss with seconds
// truncated (59999 ms is 00:59); from 3600000 ms on it is hh:mm:ss, whose hour field grows past
// two digits (360000000 ms is 100 hours).
TEST(ContentType, ShortTimeForm) {
    EXPECT_EQ(profiles::_fmt_ms(0), "00:00");
    EXPECT_EQ(profiles::_fmt_ms(-5000), "00:00");
    EXPECT_EQ(profiles::_fmt_ms(std::nan("")), "00:00");
    EXPECT_EQ(profiles::_fmt_ms(59'999), "00:59");
    EXPECT_EQ(profiles::_fmt_ms(3'599'000), "59:59");
    EXPECT_EQ(profiles::_fmt_ms(3'600'000), "01:00:00");
    EXPECT_EQ(profiles::_fmt_ms(360'000'000), "100:00:00");
}

TEST(GuideStore, LoadForAnEarlierSourceIsDropped) {
    test::TempDir dir;
    test::write_file(dir / "a.xml", R"(<tv><programme channel="a" start="20270115070000 +0000"><title>A</title></programme></tv>)");
    test::write_file(dir / "b.xml", R"(<tv><programme channel="b" start="20270115070000 +0000"><title>B</title></programme></tv>)");
    epg::EpgStore store(dir.path());
    store.set_source((dir / "a.xml").string());
    // The generation works as a ticket: it is read before the job is made and must differ once the
    // source changes.
    const auto generation_a = store.generation();
    auto job_a = store.load_job();
    // The user picks another source while A is still loading.
    store.set_source((dir / "b.xml").string());
    EXPECT_NE(store.generation(), generation_a);
    // The job made for A runs only after B was chosen, so it returns nullptr and writes no cache
    // file.
    EXPECT_EQ(job_a(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / epg::EPG_CACHE_FILE));

    auto b = store.load_job()();
    ASSERT_TRUE(b);
    EXPECT_FALSE(store.apply(b, generation_a));  // a stale ticket takes nothing
    EXPECT_TRUE(store.apply(b, store.generation()));
    EXPECT_NE(epg::read_epg_cache(dir / epg::EPG_CACHE_FILE)->find_programs("b"), nullptr);
    // no temporary file is left beside the cache
    int files = 0;
    // Each entry adds a bool, so files counts the .tmp leftovers.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().extension() == ".tmp";
    EXPECT_EQ(files, 0);

    // cleared while loading: the job's guide is dropped and the cache stays deleted
    auto job = store.load_job();
    // Clearing the source also turns the pending job's result into nullptr and leaves the cache
    // file absent.
    store.clear_source();
    EXPECT_EQ(job(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / epg::EPG_CACHE_FILE));
    // setting the same source again is no change
    store.set_source((dir / "b.xml").string());
    const auto g = store.generation();
    // Leading and trailing spaces are trimmed before comparing, so this path equals the current
    // source and the generation stays put.
    store.set_source("  " + (dir / "b.xml").string() + " ");
    EXPECT_EQ(store.generation(), g);
}

TEST(GuideStore, StartCacheYieldsToALoadAndToAChangedSource) {
    test::TempDir dir;
    test::write_file(dir / "a.xml", R"(<tv><programme channel="a" start="20270115070000 +0000"><title>A</title></programme></tv>)");
    {
        // A throwaway store loads a.xml and applies it without a ticket, leaving a cache file in
        // dir for the stores below.
        epg::EpgStore writer(dir.path());
        writer.set_source((dir / "a.xml").string());
        writer.apply(writer.load_job()());
    }
    // read_cache=false keeps the index empty at construction, so the cache is read only through
    // start_cache_job and applied with apply_start_cache.
    epg::EpgStore store(dir.path(), {}, /*read_cache=*/false);
    EXPECT_TRUE(store.index()->empty());
    auto cached = store.start_cache_job()();
    EXPECT_TRUE(store.apply_start_cache(cached));
    EXPECT_EQ(store.status_text(), "1 programas");

    epg::EpgStore later(dir.path(), {}, false);
    auto read = later.start_cache_job()();
    // The cache was read first, but a load was applied before it, so the older cache result is
    // refused and the index pointer stays the loaded one.
    later.apply(later.load_job()());  // a load finished first
    const auto loaded = later.index();
    EXPECT_FALSE(later.apply_start_cache(read));
    EXPECT_EQ(later.index(), loaded);

    epg::EpgStore cleared(dir.path(), {}, false);
    auto read2 = cleared.start_cache_job()();
    // Clearing the source after the read also makes the cached result refused, so the index stays
    // empty.
    cleared.clear_source();
    EXPECT_FALSE(cleared.apply_start_cache(read2));
    EXPECT_TRUE(cleared.index()->empty());
}

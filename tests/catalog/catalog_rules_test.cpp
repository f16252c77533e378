// The catalogue's rules: classification, episode split, items, categories, filter, pages, and
// zelvo-tool catalog run as a process.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "core/catalog/catalog.h"
#include "core/m3u_parser.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

using catalog::Kind;

// One classification case: why names the rule under test and is printed on failure, and attrs
// become the record's extra attributes in the order given.
struct ClassifyCase {
    const char* why;
    const char* name;
    const char* group;
    const char* url;
    std::vector<std::pair<const char*, const char*>> attrs;
    Kind expected;
};

// Builds a Channel with an empty logo, copying the attribute pairs into Attr values in order, so a
// case can check which attribute wins when several are present.
Channel record(std::string_view name, std::string_view group, std::string_view url,
               const std::vector<std::pair<const char*, const char*>>& attrs = {}) {
    std::vector<Attr> a;
    for (const auto& [k, v] : attrs) a.push_back({k, v});
    return Channel::make(name, group, "", url, a);
}

// Each case sets two signals against each other to show which rule wins. A /movie/ path beats both
// a .ts ending and tvg-type live, a live group or live type beats a film extension, and series
// words in the group beat film words.
TEST(CatalogClassify, RulesInOrder) {
    const std::vector<ClassifyCase> cases = {
        {"provider film path beats the .ts ending", "X", "", "http://h/movie/u/p/123.ts", {}, Kind::Movies},
        {"provider series path", "X", "", "http://h/series/u/p/9.mkv", {}, Kind::Series},
        {"provider live path", "Filme S01E01", "Filmes", "http://h/live/u/p/1.mp4", {}, Kind::Other},
        {"a live group beats the film extension", "HBO", "CANAIS | HBO", "http://h/hbo.mp4", {}, Kind::Other},
        {"live group after stripping", "A", " - Live Sports", "http://h/a.mkv", {}, Kind::Other},
        {"live group in the middle", "A", "BR | TV | Globo", "http://h/a.mkv", {}, Kind::Other},
        {"episode word with accent", "Episódio 3", "", "http://h/a", {}, Kind::Series},
        {"upper-case accented episode word", "EPISÓDIO 3", "", "http://h/a", {}, Kind::Series},
        {"EP form", "Novela ep12", "", "http://h/a", {}, Kind::Series},
        {"S..E form with blank", "Show S1 E2", "", "http://h/a", {}, Kind::Series},
        {"NxM form", "Show 2x05", "", "http://h/a", {}, Kind::Series},
        {"T..E form", "Show T01E02", "", "http://h/a", {}, Kind::Series},
        {"four-digit episode is no code", "Show S01E1234", "", "http://h/a", {}, Kind::Other},
        {"code glued to a letter (\\b in Unicode: é is a word character)", "éS01E02", "", "http://h/a", {}, Kind::Other},
        {"film extension under a query", "X", "", "http://h/f.mp4?token=x", {}, Kind::Movies},
        {".ts is live", "X", "", "http://h/f.ts", {}, Kind::Other},
        {"type attribute: film", "X", "", "http://h/a", {{"tvg-type", "VOD"}}, Kind::Movies},
        {"type attribute: series", "X", "", "http://h/a", {{"type", "tvshow"}}, Kind::Series},
        {"type attribute: live beats film words", "X", "Filmes", "http://h/a.mp4", {{"tvg-type", "live"}}, Kind::Other},
        {"first non-empty type attribute", "X", "", "http://h/a", {{"tvg-type", ""}, {"content-type", "movie"}}, Kind::Movies},
        {"tvg-type live with a /movie/ URL: rule 1 first", "X", "", "http://h/movie/1.mp4", {{"tvg-type", "live"}}, Kind::Movies},
        {"series word in group", "X", "Séries | Netflix", "http://h/a", {}, Kind::Series},
        {"\"serie \" needs its blank", "X", "Seriea", "http://h/a", {}, Kind::Other},
        {"film word", "X", "Lançamentos", "http://h/a", {}, Kind::Movies},
        {"\" movies\" needs its blank", "X", "xmovies", "http://h/a", {}, Kind::Other},
        {"series words before film words", "X", "Filmes e temporada", "http://h/a", {}, Kind::Series},
        {"nothing", "Canal 1", "Esportes", "http://h/1", {}, Kind::Other},
        {"empty record", "", "", "", {}, Kind::Other},
    };
    // The why text goes into the failure message, so a failing case names its rule rather than its
    // index.
    for (const auto& c : cases) {
        EXPECT_EQ(catalog::classify(record(c.name, c.group, c.url, c.attrs)), c.expected) << c.why;
    }
}

// split_episode yields a trimmed title plus optional season and episode numbers, both empty when
// the name has no usable code.
TEST(CatalogSplit, PatternsAndTitles) {
    struct Case {
        const char* name;
        const char* title;
        std::optional<int> season, episode;
    };
    // Only S..E and NxM codes split a name. The T..E and EP forms keep the whole name with no
    // numbers, although classify still counts them as series. A four-digit episode is not a code,
    // so nothing splits. For example, "Show - S02E10 - Piloto" gives "Show", season 2, episode 10:
    // the separator is trimmed and the text after the code is dropped.
    const std::vector<Case> cases = {
        {"Show S01E02", "Show", 1, 2},
        {"Show - S02E10 - Piloto", "Show", 2, 10},
        {"Show | s1 e3", "Show", 1, 3},
        {"Show 1x03", "Show", 1, 3},
        {"Série: 3x07", "Série", 3, 7},
        {"Show T01E02", "Show T01E02", std::nullopt, std::nullopt},
        {"Show EP 5", "Show EP 5", std::nullopt, std::nullopt},
        {"S01E02", "S01E02", 1, 2},  // nothing before the code: the whole name
        {"Show S01E1234", "Show S01E1234", std::nullopt, std::nullopt},
        {"  Show S01E02  ", "Show", 1, 2},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto s = catalog::split_episode(c.name);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.season, c.season) << c.name;
        EXPECT_EQ(s.episode, c.episode) << c.name;
    }
}

// Wraps the records in the shared, immutable ChannelList that prepare reads; items later refer
// back to it by index.
ChannelList list_of(std::vector<Channel> records) {
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

// Three spellings of Show ("Show S01E10", "Show S01E02" and "show 1x03") merge into one item
// despite the case and group differences. Its episodes are sorted to 2, 3, 10. The T01E02 record
// stays its own item, and the live "Canal" record is not an item at all.
TEST(CatalogItems, EpisodesGroupIntoOneSeriesInWatchingOrder) {
    auto list = list_of({record("Show S01E10", "Séries", "http://h/10"), record("Canal", "Esportes", "http://h/live"),
                         record("Show S01E02", "Séries", "http://h/2"), record("show 1x03", "Outro", "http://h/3"),
                         record("Show T01E02", "Séries", "http://h/t")});
    const auto cat = catalog::prepare(list, catalog::Mode::Series);
    ASSERT_EQ(cat.items.size(), 2u);
    const auto& show = cat.items[0];
    EXPECT_EQ(show.display_title, "Show");
    // "Séries" comes from "Show S01E10", the first of the episodes in list order, not from the
    // lowest episode number.
    EXPECT_EQ(show.category, "Séries");  // the first episode seen
    ASSERT_EQ(show.episodes.size(), 3u);
    EXPECT_EQ(show.episodes[0].episode, 2);
    EXPECT_EQ(show.episodes[1].episode, 3);
    EXPECT_EQ(show.episodes[2].episode, 10);
    // Index 3 is the position of "show 1x03" in the list passed to prepare.
    EXPECT_EQ(show.episodes[1].record, 3u) << "items refer to the list by index";
    EXPECT_EQ(cat.items[1].display_title, "Show T01E02");
    // The unsplit name has no season, so the item still has one episode but no season number.
    EXPECT_FALSE(cat.items[1].episodes[0].season);
    // All three episodes are season 1, so season_count is one.
    EXPECT_EQ(catalog::season_count(show), 1u);
}

TEST(CatalogItems, FilmsSortedHiddenLeftOutDefaults) {
    auto list = list_of({record("beta", "Ação", "http://h/movie/1"), record("", "", "http://h/movie/2"),
                         record("Alfa", "Drama", "http://h/movie/3"), record("Oculto", "Drama", "http://h/movie/4")});
    // One flag per record in list order: the non-zero entry hides the fourth record, "Oculto".
    const std::vector<char> hidden = {0, 0, 0, 1};
    const auto cat = catalog::prepare(list, catalog::Mode::Movies, &hidden);
    ASSERT_EQ(cat.items.size(), 3u);
    EXPECT_EQ(cat.items[0].display_title, "Alfa");
    EXPECT_EQ(cat.items[1].display_title, "beta");
    EXPECT_EQ(cat.items[2].display_title, "Filme");
    EXPECT_EQ(cat.items[2].category, "Todos");
    EXPECT_EQ(cat.categories, (std::vector<std::string>{"Ação", "Drama", "Todos"}));
}

// For films, "Lançamentos 2024" is placed first; for series the order is plain. Sorting compares
// without accents, so "Ação" sorts as "Acao" before "Lancamentos" and "Zumbi". " Ação " is trimmed
// and merges with "Ação", giving three categories from four items.
TEST(CatalogCategories, ReleaseGroupFirstForFilmsAccentsIgnored) {
    std::vector<catalog::Item> items(4);
    const char* names[] = {"Ação", "Lançamentos 2024", "Zumbi", " Ação "};
    for (int i = 0; i < 4; ++i) items[static_cast<std::size_t>(i)].category = names[i];
    EXPECT_EQ(catalog::categories_of(items, catalog::Mode::Movies),
              (std::vector<std::string>{"Lançamentos 2024", "Ação", "Zumbi"}));
    EXPECT_EQ(catalog::categories_of(items, catalog::Mode::Series),
              (std::vector<std::string>{"Ação", "Lançamentos 2024", "Zumbi"}));
    EXPECT_EQ(catalog::strip_accents("Ficção Ação"), "Ficcao Acao");
}

// filter returns indices into items in their sorted order. The category must match exactly, while
// the query is trimmed and compared without case or accents against the title and the category:
// "romance" finds "Amélie" through its group.
TEST(CatalogFilter, CategoryAndQuery) {
    auto list = list_of({record("Matrix", "Ação", "http://h/movie/1"), record("Amélie", "Romance", "http://h/movie/2"),
                         record("Duro de Matar", "Ação", "http://h/movie/3")});
    const auto cat = catalog::prepare(list, catalog::Mode::Movies);
    auto titles = [&](const std::vector<std::size_t>& idx) {
        std::vector<std::string> out;
        for (auto i : idx) out.push_back(cat.items[i].display_title);
        return out;
    };
    EXPECT_EQ(titles(catalog::filter(cat.items, "Ação", "")), (std::vector<std::string>{"Duro de Matar", "Matrix"}));
    EXPECT_EQ(titles(catalog::filter(cat.items, "", "  AMÉ ")), (std::vector<std::string>{"Amélie"}));
    EXPECT_EQ(titles(catalog::filter(cat.items, "", "romance")), (std::vector<std::string>{"Amélie"}));
    // Category and query must both match: "Matrix" is not in "Romance", so nothing is returned.
    EXPECT_TRUE(catalog::filter(cat.items, "Romance", "matrix").empty());
}

// Pages hold 60 items, so 61 items give max_page 1 and "2 / 2", while zero items still read "1 /
// 1". Columns are held between 3 and 8. A zero viewport uses the window width minus 280, so 1220
// gives 940 and 5 columns. Row height goes by code points, not bytes: 42 for one line, 60 for two,
// 78 for three.
TEST(CatalogGrid, PagesColumnsRowsLabels) {
    EXPECT_EQ(catalog::pager_text(1, 61), "2 / 2   •   61");
    EXPECT_EQ(catalog::pager_text(0, 0), "1 / 1   •   0");
    EXPECT_EQ(catalog::max_page(60), 0);
    EXPECT_EQ(catalog::max_page(61), 1);
    EXPECT_EQ(catalog::columns_for(300, 1000), 3) << "narrower than three cards";
    EXPECT_EQ(catalog::columns_for(3000, 1000), 8);
    EXPECT_EQ(catalog::columns_for(0, 1220), 5) << "unknown viewport: window width - 280";
    EXPECT_EQ(catalog::columns_for(0, 500), 3);
    EXPECT_EQ(catalog::category_row_height("Ação"), 42);
    EXPECT_EQ(catalog::category_row_height(std::string(47, 'a')), 78);
    std::string accented;
    for (int i = 0; i < 24; ++i) accented += "ç";  // 24 code points, 48 bytes: two lines
    EXPECT_EQ(catalog::category_row_height(accented), 60);
    // Both numbers give "S01E02  •  name", missing numbers leave the name alone, and an empty name
    // falls back to "Episódio".
    EXPECT_EQ(catalog::episode_label("Show S01E02", 1, 2), "S01E02  •  Show S01E02");
    EXPECT_EQ(catalog::episode_label("Show T01E02", std::nullopt, std::nullopt), "Show T01E02");
    EXPECT_EQ(catalog::episode_label("", 1, std::nullopt), "Episódio");
}

// ---- zelvo-tool catalog ----

struct ToolRun {
    // Stays -1 only if the result is never filled in; run_tool always replaces it with the exit
    // code.
    int code = -1;
    std::string out, err;
};

// Starts the tool binary at ZELVO_TOOL_PATH with "catalog" prepended to args and waits up to 30
// seconds. A timeout is recorded as a test failure, but the captured output is still returned.
ToolRun run_tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZELVO_TOOL_PATH), QStringList{QStringLiteral("catalog")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// The tool prints a JSON array with one line per record, in list order. Series entries add title,
// season and episode, with season and episode null when the name did not split; movies and other
// entries carry only index and kind.
TEST(CatalogTool, PrintsKindsAndSplitsInListOrder) {
    test::TempDir dir("catalog_tool");
    const auto file = dir.path() / "list.m3u";
    std::ofstream(file, std::ios::binary) << "#EXTM3U\n"
                                             "#EXTINF:-1 group-title=\"Filmes\",Matrix\nhttp://h/movie/1.mp4\n"
                                             "#EXTINF:-1,Show - S01E02\nhttp://h/a\n"
                                             "#EXTINF:-1,Show T01E02\nhttp://h/b\n"
                                             "#EXTINF:-1 group-title=\"CANAIS | HBO\",HBO\nhttp://h/hbo.mp4\n"
                                             "#EXTINF:-1,Bad \xff S1E2\nhttp://h/c\n";  // the invalid byte is dropped
    const auto run = run_tool({QString::fromStdString(file.string())});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "[\n"
              "{\"index\":0,\"kind\":\"movies\"},\n"
              "{\"index\":1,\"kind\":\"series\",\"title\":\"Show\",\"season\":1,\"episode\":2},\n"
              "{\"index\":2,\"kind\":\"series\",\"title\":\"Show T01E02\",\"season\":null,\"episode\":null},\n"
              "{\"index\":3,\"kind\":\"other\"},\n"
              "{\"index\":4,\"kind\":\"series\",\"title\":\"Bad\",\"season\":1,\"episode\":2}\n"
              "]\n");
}

// Exit codes: 0 with "[]" for an empty list, 1 with an "erro: " prefix on stderr and nothing on
// stdout for an unreadable file, and 2 for no arguments or for three.
TEST(CatalogTool, EmptyListUnreadableFileAndWrongArguments) {
    test::TempDir dir("catalog_tool");
    const auto empty = dir.path() / "empty.m3u";
    std::ofstream(empty) << "#EXTM3U\n";
    auto run = run_tool({QString::fromStdString(empty.string())});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "[]\n");
    run = run_tool({QString::fromStdString((dir.path() / "missing.m3u").string())});
    EXPECT_EQ(run.code, 1);
    // rfind starting at position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(run.err.rfind("erro: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run_tool({}).code, 2);
    EXPECT_EQ(run_tool({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}).code, 2);
}

}  // namespace
}  // namespace zelvo

// The guide grid's rules without widgets: quality versions, matching, rows, span, texts,
// coordinates, scrolling and key moves. Local time is São Paulo (UTC-3, no daylight saving).
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <ctime>

#include "core/guide/guide_model.h"

using namespace zelvo;
using namespace zelvo::guide;

namespace {

// Fixed before any test reads local time.
const bool kTz = [] {
    ::setenv("TZ", "America/Sao_Paulo", 1);
    ::tzset();
    return true;
}();

// 2027-01-15 05:00 local (08:00 UTC).
constexpr double kNow = 1'800'000'000;
// One hour in seconds. All times here are Unix seconds held as double.
constexpr double H = 3600;

// Wraps Channel::make with its argument order of name, group, an empty third field, URL and
// attributes, and a default group.
Channel ch(const std::string& name, const std::string& url, std::vector<Attr> attrs = {}, const std::string& group = "Canais") {
    return Channel::make(name, group, "", url, attrs);
}

// Collects programmes and channels, then build finishes the index and matches it against the list.
// rows dereferences match, so build must be called before rows.
struct Fixture {
    std::shared_ptr<epg::EpgIndex> index = std::make_shared<epg::EpgIndex>();
    std::vector<Channel> channels;
    GuideChannelsPtr match;
    void prog(const std::string& id, double start, double stop, const std::string& title) {
        index->append_program(id, start, stop, title, "");
    }
    const GuideChannels& build() {
        index->finish(true);
        match = std::make_shared<GuideChannels>(index, std::make_shared<const std::vector<Channel>>(channels));
        return *match;
    }
    RowsResult rows(RowQuery q, RowSources s = {}) {
        // A zero now means not set and is replaced by kNow.
        if (q.now == 0) q.now = kNow;
        return build_rows(*match, q, s);
    }
};

std::vector<std::string> names(const RowsResult& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.name);
    return out;
}

TEST(GuideModel, QualityRanks) {
    const std::pair<const char*, int> cases[] = {
        {"Globo HD", 0},      {"Globo [HD]", 0},    {"Globo FHD", 1},   {"Globo Full HD", 1}, {"Globo fullhd", 1},
        {"Globo", 2},         {"Globo 4K", 3},      {"Globo (UHD)", 3}, {"Globo SD", 4},      {"Globo hevc", 12},
        {"Globo (H265)", 12}, {"Globo HD h.265", 10},
    };
    // Lower is better. HD ranks 0, FHD 1, no tag 2, 4K 3 and SD 4, and an HEVC or H.265 mark adds
    // 10. So "Globo hevc" is 2 + 10 = 12, and "Globo HD h.265" is 0 + 10 = 10.
    for (const auto& [name, rank] : cases) EXPECT_EQ(quality_rank(name), rank) << name;
}

TEST(GuideModel, ChannelBaseDropsTagsAndWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Globo [HD]", "globo"},          {"Globo (h265)", "globo"},      {"  GLOBO   FHD ", "globo"},
        {"Globo ( alt2 )", "globo"},      {"Globo [60 fps]", "globo"},    {"Globo ²|*", "globo"},
        {"Globo [backup] SD", "globo"},   {"HDTV Brasil", "hdtv brasil"}, {"Canal (Rio) HD", "canal (rio)"},
    };
    // Bracketed or parenthesised tags holding quality, codec, alt, fps or backup words are
    // dropped, along with trailing quality words and stray symbols. Case and spacing are then
    // folded. A leading HDTV and a parenthesised place name are kept.
    for (const auto& [name, base] : cases) EXPECT_EQ(channel_base(name), base) << name;
    EXPECT_EQ(strip_bracket_tags("Globo [HD]"), "Globo");
    // A name that is only a tag stays whole, so the result is never empty.
    EXPECT_EQ(strip_bracket_tags("[HD]"), "[HD]");
}

TEST(GuideModel, OnePerChannelKeepsBestInItsOwnPlace) {
    // Equal ranks keep the first; the kept one stays where it stood.
    EXPECT_EQ(one_per_channel({"Alfa SD", "Beta", "Alfa [HD]", "Alfa HD", "Gama"}), (std::vector<std::size_t>{1, 2, 4}));
    // A plain name, rank 2, beats 4K, rank 3.
    EXPECT_EQ(one_per_channel({"Beta 4K", "Beta"}), (std::vector<std::size_t>{1}));
}

TEST(GuideModel, FourVersionsShowOneRowUnlessTheChipIsOff) {
    Fixture f;
    f.prog("globo", kNow - H, kNow + H, "Jornal");
    for (const char* n : {"Globo [SD]", "Globo [HD]", "Globo [FHD]", "Globo (H265)"})
        f.channels.push_back(ch(n, std::string("http://x/") + n, {{"tvg-id", "globo"}}));
    f.build();
    const auto one = f.rows({});
    EXPECT_EQ(names(one), (std::vector<std::string>{"Globo"}));
    // The HD version represents the group because HD ranks 0.
    EXPECT_EQ(one.rows[0].ch->url(), "http://x/Globo [HD]");
    EXPECT_EQ(footer_text(one), QStringLiteral("1 canais com guia  ·  3 versões repetidas escondidas (SD, FHD, H265)"));
    RowQuery all;
    // one_hd off turns the grouping off, so each version gets its own row.
    all.one_hd = false;
    const auto four = f.rows(all);
    EXPECT_EQ(four.rows.size(), 4u);
    EXPECT_EQ(footer_text(four), QStringLiteral("4 canais com guia"));
}

TEST(GuideModel, MatchingByIdNamesAndAliases) {
    Fixture f;
    f.prog("news.br", kNow - H, kNow + H, "Jornal");
    f.prog("Sports", kNow - H, kNow + H, "Jogo");
    f.prog("quiet", kNow - H, kNow + H, "Nada");
    f.index->set_aliases("news.br", {"News"});
    f.index->set_aliases("ghost", {"Fantasma"});  // no programmes: never matches
    f.channels = {ch("Qualquer", "u1", {{"tvg-id", "news.br"}}), ch("  news ", "u2"), ch("x", "u3", {{"tvg-name", "SPORTS"}}),
                  ch("Fantasma", "u4"), ch("Outro", "u5")};
    const auto& m = f.build();
    // news.br matches by tvg-id and "  news " by the alias News after trimming and case folding. x
    // matches through tvg-name SPORTS against the id Sports. quiet has programmes but no channel,
    // and Outro matches nothing.
    ASSERT_EQ(m.items().size(), 3u);
    // item_of maps a channel index to its item, or -1 when the channel has no item.
    EXPECT_EQ(m.item_of(0), 0);
    EXPECT_EQ(m.item_of(1), 1);
    EXPECT_EQ(m.item_of(3), -1);
    EXPECT_EQ((*m.items()[2].progs)[0].title, "Jogo");
    // The cache keeps what it was built from: the same objects match, others do not.
    EXPECT_TRUE(m.built_from(m.index(), m.list()));
    // built_from compares the index and list objects themselves, so an empty index that is a
    // different object is a miss.
    EXPECT_FALSE(m.built_from(std::make_shared<const epg::EpgIndex>(), m.list()));
}

TEST(GuideModel, NumbersScopesCategoriesAndSearch) {
    Fixture f;
    f.prog("a", kNow - H, kNow + H, "Jornal da Manhã");
    f.prog("b", kNow - 3 * H, kNow - 2 * H, "Filme Antigo");  // ended over an hour ago
    f.prog("b", kNow - 2 * H, kNow + H, "Desenho");
    f.prog("c", kNow + H, kNow + 2 * H, "Futebol");
    f.channels = {ch("Alfa", "ua", {{"tvg-id", "a"}}, "Notícias"),
                  ch("Beta", "ub", {{"tvg-id", "b"}, {"tvg-chno", "101"}}, "Filmes|Cine"),
                  ch("Sem guia", "ux"), ch("", "uc", {{"tvg-id", "c"}}, "")};
    f.build();
    const auto all = f.rows({});
    // Sem guia has no programmes and no row. The channel with an empty name is shown as Canal.
    EXPECT_EQ(names(all), (std::vector<std::string>{"Alfa", "Beta", "Canal"}));
    EXPECT_EQ(all.rows[0].number, "1");
    EXPECT_EQ(all.rows[1].number, "101");
    // The number comes from tvg-chno when present, otherwise from the row's 1-based place among
    // the rows. Canal is third, so it is 3, not its list index 3 + 1.
    EXPECT_EQ(all.rows[2].number, "3");
    // Only the part after the | is shown as the group.
    EXPECT_EQ(all.rows[1].group, "Cine");

    // Categories are the full group strings in sorted order, and an empty group is listed as Sem
    // grupo.
    EXPECT_EQ(categories(*f.match), (std::vector<std::string>{"Filmes|Cine", "Notícias", "Sem grupo"}));
    RowQuery cat;
    cat.category = "Sem grupo";
    EXPECT_EQ(names(f.rows(cat)), (std::vector<std::string>{"Canal"}));

    // Numbers stay put while searching; old titles do not keep a channel.
    RowQuery s;
    s.search = "  FUTEBOL ";
    auto found = f.rows(s);
    ASSERT_EQ(found.rows.size(), 1u);
    // The number is still 3 while Canal is the only row.
    EXPECT_EQ(found.rows[0].number, "3");
    s.search = "antigo";
    EXPECT_TRUE(f.rows(s).rows.empty());
    s.search = "bet";
    // Channel names match as well as titles, and a partial name is enough.
    EXPECT_EQ(names(f.rows(s)), (std::vector<std::string>{"Beta"}));

    std::unordered_set<std::string> favs{"uc"};
    RowQuery fq;
    fq.scope = Scope::Favorites;
    // Favourites are keyed by channel URL.
    EXPECT_EQ(names(f.rows(fq, RowSources{&favs, {}, {}})), (std::vector<std::string>{"Canal"}));

    RowQuery cur;
    cur.scope = Scope::Current;
    // The current page lists channel indices, which are followed in that order. Index 2, Sem guia,
    // has no guide and is skipped.
    EXPECT_EQ(names(f.rows(cur, RowSources{nullptr, std::vector<std::size_t>{3, 2, 0}, {}})),
              (std::vector<std::string>{"Canal", "Alfa"}));
    const auto fallback = f.rows(cur, RowSources{nullptr, std::nullopt, {}});
    // With no current page, the rows fall back to every channel and the result says so.
    EXPECT_TRUE(fallback.current_fell_back);
    EXPECT_EQ(fallback.rows.size(), 3u);

    // Parental filters hide; a failing check lets the channel through.
    RowSources parental{nullptr, {}, [](const Channel& c) {
                            if (c.name() == "Beta") throw std::runtime_error("x");
                            return c.name() != "Alfa";
                        }};
    // A filter returning false hides Alfa. Beta's filter throws and the channel is still shown.
    EXPECT_EQ(names(f.rows({}, parental)), (std::vector<std::string>{"Beta", "Canal"}));
}

TEST(GuideModel, RowsAreCappedAndTheSpanBounded) {
    Fixture f;
    f.prog("long", kNow - H, kNow + 60 * 86400, "Maratona");  // a guide spanning months
    for (int i = 0; i < 3005; ++i) f.channels.push_back(ch("C" + std::to_string(i), "u" + std::to_string(i), {{"tvg-id", "long"}}));
    f.build();
    const auto r = f.rows({});
    // Each of the 3005 channels matches the one long programme. The rows stop at kMaxRows, and the
    // footer names 3000.
    EXPECT_EQ(r.rows.size(), kMaxRows);
    EXPECT_TRUE(footer_text(r).endsWith(QStringLiteral(" (mostrando os primeiros 3000 — use as categorias ou a busca)")));
    EXPECT_EQ(r.t0, kNow - 2 * H);  // 05:00 is a whole half hour
    // The span ends eight days after its start however far the programmes reach.
    EXPECT_EQ(r.t1, r.t0 + 8 * 86400);
    const auto days = guide_days(r.t0, r.t1);
    // From 03:00 on the 15th to 03:00 on the 23rd touches nine local days, the 15th through the
    // 23rd.
    EXPECT_EQ(days.size(), 9u);

    Fixture small;
    small.prog("s", kNow + 60, kNow + 120, "Curto");
    small.channels = {ch("S", "us", {{"tvg-id", "s"}})};
    small.build();
    const auto sr = small.rows(RowQuery{Scope::All, "", true, "", kNow + 1000});
    EXPECT_EQ(sr.t0, kNow - 2 * H);
    // kNow + 1000 is 05:16:40. Rounding down to 05:00 and going back two hours gives the same t0
    // as before. A guide only minutes long still gets a six-hour span.
    EXPECT_EQ(sr.t1, sr.t0 + 6 * H);
}

TEST(GuideModel, AtFirstFromAndBadTimes) {
    Fixture f;
    f.prog("a", 1000, 2000, "A");
    f.prog("a", 1500, 2500, "Overlap");  // overlapping: the latest start wins
    f.prog("a", 3000, 0, "NoStop");
    f.prog("a", 7000, 6000, "Backwards");
    f.channels = {ch("A", "u", {{"tvg-id", "a"}})};
    f.build();
    const auto rows = f.rows(RowQuery{Scope::All, "", true, "", 1800});
    const GuideRow& r = rows.rows[0];
    // The first programme starts at 1000, so 999 has nothing.
    EXPECT_EQ(r.at(999), -1);
    EXPECT_EQ(r.at(1200), 0);
    // At 1800 both of the first two programmes cover the time, and the later start, index 1, is
    // chosen.
    EXPECT_EQ(r.at(1800), 1);
    // 2700 falls in the gap between Overlap's stop at 2500 and NoStop's start at 3000.
    EXPECT_EQ(r.at(2700), -1);
    EXPECT_EQ(r.at(3000 + 1799), 2);  // no stop: 30 minutes wide
    EXPECT_EQ(r.at(3000 + 1800), -1);
    // first_from gives the first programme not yet ended at the given time. At 2700 that is
    // NoStop, index 2.
    EXPECT_EQ(r.first_from(2700), 2u);
    // Past every stop, first_from returns the count, 4. pick instead clamps to the last index, 3.
    EXPECT_EQ(r.first_from(99999), 4u);
    EXPECT_EQ(r.pick(99999), 3);
    // Negative durations print as zero.
    EXPECT_EQ(fmt_dur(6000 - 7000), QStringLiteral("0 min"));

    // The fields in order are t0, t1, view width, view height, horizontal scroll and vertical
    // scroll.
    Geometry g{0, 100000, 1200, 700, 0, 0};
    const Tile back = tile_span(g, (*r.progs)[3]);
    // A stop earlier than the start still gets a 2 px tile.
    EXPECT_DOUBLE_EQ(back.x1 - back.x0, 2);
    const Tile nostop = tile_span(g, (*r.progs)[2]);
    // A missing stop counts as 30 minutes, which is 180 px at 6 px a minute, less 4.
    EXPECT_DOUBLE_EQ(nostop.x1 - nostop.x0, 30 * 6 - 4);
}

TEST(GuideModel, Texts) {
    // kNow is 08:00 UTC, which is 05:00 in São Paulo.
    EXPECT_EQ(fmt_hm(kNow), QStringLiteral("05:00"));
    const std::pair<double, const char*> days[] = {
        {kNow, "Hoje, 15 jan"}, {kNow + 86400, "Amanhã, 16 jan"}, {kNow - 86400, "Ontem, 14 jan"},
        {kNow + 2 * 86400, "Dom, 17 jan"}, {kNow + 3 * 86400, "Seg, 18 jan"}, {kNow + 50 * 86400, "Sáb, 06 mar"}};
    // Days beyond yesterday and tomorrow use a short weekday name, as for Sunday the 17th and
    // Saturday the 6th of March.
    for (const auto& [t, text] : days) EXPECT_EQ(fmt_day(t, kNow), QString::fromUtf8(text));
    const std::pair<double, const char*> durs[] = {{0, "0 min"},       {29.9, "0 min"},    {30, "0 min"},   {90, "2 min"},
                                                   {150, "2 min"},     {59 * 60, "59 min"}, {3600, "1 h"},  {3660, "1 h 01"},
                                                   {2 * 3600 + 25 * 60, "2 h 25"}};
    // Minutes are rounded with halves going to the even minute. 30 s gives 0, 90 s gives 2 and 150
    // s gives 2. From an hour up, minutes are padded to two digits.
    for (const auto& [s, text] : durs) EXPECT_EQ(fmt_dur(s), QString::fromUtf8(text)) << s;
    // Five plus nineteen hours lands on midnight. A midnight label carries the weekday and the
    // day.
    EXPECT_EQ(ruler_label(kNow + 19 * H), QStringLiteral("Sáb 16 · 00:00"));
    // Other labels show the time only.
    EXPECT_EQ(ruler_label(kNow + 1800), QStringLiteral("05:30"));
    EXPECT_EQ(initials("globo news"), QStringLiteral("GN"));
    EXPECT_EQ(initials("ésta é"), QStringLiteral("ÉÉ"));
    EXPECT_EQ(initials("★ ☆ --"), QStringLiteral("TV"));
    // The result is the first character of each of the first two words, digits included. Text with
    // no letter or digit falls back to TV.
    EXPECT_EQ(initials("24h 7"), QStringLiteral("27"));
}

TEST(GuideModel, FirstSelectionPrefersTheSearchedTitle) {
    Fixture f;
    f.prog("a", kNow - H, kNow + H, "Jornal");
    f.prog("b", kNow - H, kNow + H, "Desenho");
    f.prog("b", kNow + H, 0, "Futebol sem fim");  // no stop: does not count
    f.prog("b", kNow + 2 * H, kNow + 3 * H, "Futebol");
    f.channels = {ch("A", "ua", {{"tvg-id", "a"}}), ch("B", "ub", {{"tvg-id", "b"}})};
    f.build();
    const auto rows = f.rows({}).rows;
    // Without a search, the result is the programme on air in the first row.
    EXPECT_EQ(first_selection(*f.match, rows, "", kNow), (Sel{0, 0}));
    // B's programmes sort as Desenho, Futebol sem fim and Futebol. The match without a stop is
    // passed over, giving index 2.
    EXPECT_EQ(first_selection(*f.match, rows, "futebol", kNow), (Sel{1, 2}));
    EXPECT_EQ(first_selection(*f.match, {}, "", kNow), std::nullopt);
}

TEST(GuideModel, DaysAndAnchors) {
    // span_start(kNow) is 03:00 local, two hours before now.
    const double t0 = span_start(kNow);
    const auto days = guide_days(t0, t0 + 2 * 86400);
    ASSERT_EQ(days.size(), 3u);
    // Day entries start at local midnight even though the span starts at 03:00.
    EXPECT_EQ(fmt_hm(days[0]), QStringLiteral("00:00"));
    // Days after the first are anchored at their 18:00.
    EXPECT_EQ(day_anchor(days[1], t0), days[1] + 18 * H);
    EXPECT_EQ(fmt_day(day_anchor(days[1], t0), kNow), QStringLiteral("Amanhã, 16 jan"));
    EXPECT_EQ(fmt_hm(day_anchor(days[1], t0)), QStringLiteral("18:00"));
    // A day before the span anchors at the span start.
    EXPECT_EQ(day_anchor(days[0] - 86400, t0), t0);
}

TEST(GuideModel, CoordinatesAndEnsureVisible) {
    Geometry g;
    g.t0 = kNow - 2 * H;
    g.t1 = kNow + 22 * H;
    // At 6 px a minute, 1080 px of grid is 180 minutes.
    g.view_w = Geometry::CH_W + 1080;  // 3 hours of grid
    g.view_h = Geometry::HEAD_H + 5 * Geometry::ROW_H + 10;
    g.scroll_x = 360;                    // left edge at t0 + 1 h
    // The left edge is scrolled 360 px, one hour, so t0 + 1 h sits at the channel column.
    EXPECT_DOUBLE_EQ(g.x_of(g.t0 + H), Geometry::CH_W);
    // 180 px past the column is 30 minutes past the left edge.
    EXPECT_DOUBLE_EQ(g.t_of(Geometry::CH_W + 180), g.t0 + H + 1800);
    EXPECT_EQ(g.visible_span(), std::make_pair(g.t0 + H, g.t0 + 4 * H));
    // (7200 - 1800) / 60 × 6 = 540 px, which puts now 30 minutes after the left edge.
    EXPECT_EQ(g.scroll_for_time(kNow), (2 * H - 1800) / 60 * 6);
    // The extra 10 px of height do not make a sixth row.
    EXPECT_EQ(g.visible_rows(), 5);

    struct Case {
        int row;
        double start, end;
        int sx, sy;
    };
    const double L = g.t0 + H;  // visible left edge
    // The left edge L is at 360 px. L - 30 min is 180 px, and 20 px of margin gives 160. An end at
    // t0 + 4.5 h is 1620 px, and placing it 20 px inside a 1080 px view gives 560. A start at t0 +
    // 5 h is 1800 px. Row 7's bottom edge, 8 rows down, is brought level with the bottom of five
    // rows plus 10 px.
    const Case cases[] = {
        {0, L + H, L + 2 * H, 360, 0},                      // inside: nothing moves
        {0, L - 1800, L + 600, 180 - 20, 0},                 // before: start 20 px right of the edge
        {0, L + 2 * H + 50 * 60, L + 3 * H + 1800, 1620 + 20 - 1080, 0},  // near the end: end 20 px left of the right edge
        {0, L + 4 * H, L + 9 * H, 1800, 0},                  // longer than the span: start at the edge
        {7, L, L + H, 360, 8 * Geometry::ROW_H - (5 * Geometry::ROW_H + 10)},
    };
    for (const auto& c : cases) {
        const auto [sx, sy] = ensure_visible(g, c.row, c.start, c.end);
        EXPECT_EQ(sx, c.sx) << c.start;
        EXPECT_EQ(sy, c.sy) << c.row;
    }
}

TEST(GuideModel, KeyMovesStopAtEnds) {
    Fixture f;
    f.prog("a", kNow - H, kNow, "A1");
    f.prog("a", kNow, kNow + H, "A2");
    f.prog("b", kNow - 2 * H, kNow + 1800, "B1");
    f.prog("b", kNow + 1800, kNow + 2 * H, "B2");
    f.channels = {ch("A", "ua", {{"tvg-id", "a"}}), ch("B", "ub", {{"tvg-id", "b"}})};
    f.build();
    const auto rows = f.rows({}).rows;
    Geometry g{span_start(kNow), kNow + 10 * H, Geometry::CH_W + 1080, Geometry::HEAD_H + 3 * Geometry::ROW_H, 0, 0};
    // This scroll puts now 30 minutes after the left edge.
    g.scroll_x = g.scroll_for_time(kNow);
    EXPECT_EQ(key_move(rows, std::nullopt, Key::Right, g, kNow), (Sel{0, 1}));  // nothing: on air in the first row
    EXPECT_EQ(key_move(rows, Sel{0, 1}, Key::Right, g, kNow), std::nullopt);     // last programme: stays
    EXPECT_EQ(key_move(rows, Sel{0, 1}, Key::Left, g, kNow), (Sel{0, 0}));
    EXPECT_EQ(key_move(rows, Sel{0, 0}, Key::Left, g, kNow), std::nullopt);
    EXPECT_EQ(key_move(rows, Sel{0, 1}, Key::Down, g, kNow), (Sel{1, 0}));    // on air at A2's start + 1 min
    EXPECT_EQ(key_move(rows, Sel{1, 0}, Key::Down, g, kNow), std::nullopt);    // last row: stays
    // B2 starts at now + 30 min, which falls inside A2, so PageUp lands there.
    EXPECT_EQ(key_move(rows, Sel{1, 1}, Key::PageUp, g, kNow), (Sel{0, 1}));
    EXPECT_EQ(key_move(rows, Sel{0, 0}, Key::PageDown, g, kNow), (Sel{1, 0}));  // left edge is later than A1's start
}

TEST(GuideModel, PanelMenuAndWatch) {
    GuideRow row;
    row.number = "7";
    row.name = "Globo";
    const epg::EpgProgram live{kNow - 1800, kNow + 1800, "Jornal", "Notícias"};
    const epg::EpgProgram past{kNow - 2 * H, kNow - H, "", ""};
    const epg::EpgProgram future{kNow + H, 0, "Filme", ""};

    // The first two arguments are the row and the programme. Both are null here, so everything is
    // disabled.
    const Panel none = panel(nullptr, nullptr, kNow, false, false, false, true);
    EXPECT_EQ(none.title, QStringLiteral("Selecione um programa"));
    EXPECT_FALSE(none.watch_enabled || none.record_enabled || none.remind_enabled || none.from_start_visible);

    const Panel l = panel(&row, &live, kNow, true, true, false, true);
    EXPECT_EQ(l.over, QStringLiteral("AO VIVO  ·  7  GLOBO"));
    // The times are local, 04:30 to 05:30, with 30 minutes left of the hour.
    EXPECT_EQ(l.meta, QStringLiteral("Hoje, 15 jan  ·  04:30 – 05:30  ·  1 h  ·  restam 30 min"));
    EXPECT_TRUE(l.bar_visible);
    // 1800 of 3600 seconds have gone, which is 500 on a 0–1000 bar.
    EXPECT_EQ(l.bar_value, 500);
    EXPECT_TRUE(l.from_start_visible);
    // The fifth argument true gives the scheduled-recording caption.
    EXPECT_EQ(l.record_text, QStringLiteral("●  Gravação agendada"));
    EXPECT_FALSE(l.remind_visible);

    const Panel p = panel(&row, &past, kNow, false, false, false, true);
    // An empty title and an empty description each get fallback text.
    EXPECT_EQ(p.title, QStringLiteral("Sem título"));
    EXPECT_EQ(p.desc, QStringLiteral("Sem descrição para este programa."));
    EXPECT_EQ(p.watch_text, QStringLiteral("▶  Assistir canal"));
    EXPECT_FALSE(p.record_enabled);
    // The same past programme with the fourth argument true is watched through catch-up.
    EXPECT_EQ(panel(&row, &past, kNow, true, false, false, true).watch_text, QStringLiteral("⏪  Assistir (catch-up)"));

    const Panel fu = panel(&row, &future, kNow, true, false, true, true);
    // A programme that has not started gets a reminder, and the sixth argument true shows it as
    // created.
    EXPECT_TRUE(fu.remind_visible && fu.remind_enabled && fu.record_enabled);
    EXPECT_EQ(fu.remind_text, QStringLiteral("⏰  Lembrete criado"));
    EXPECT_EQ(fu.over, QStringLiteral("A SEGUIR  ·  7  GLOBO"));
    const Panel unscheduled = panel(&row, &future, kNow, true, false, false, false);
    // The last argument false turns off both recording and reminders.
    EXPECT_FALSE(unscheduled.record_enabled || unscheduled.remind_enabled);

    auto kinds = [](const std::vector<MenuEntry>& m) {
        // The entries are joined with | so one comparison covers the whole menu in its order.
        QStringList out;
        for (const auto& e : m) out << e.text;
        return out.join(QLatin1Char('|'));
    };
    EXPECT_EQ(kinds(context_menu(live, kNow, true)),
              QStringLiteral("▶  Assistir|⏪  Assistir do início|●  Gravar este programa"));
    EXPECT_EQ(kinds(context_menu(past, kNow, true)), QStringLiteral("⏪  Assistir (catch-up)"));
    // Without catch-up, a past programme can only be watched live.
    EXPECT_EQ(kinds(context_menu(past, kNow, false)), QStringLiteral("▶  Assistir"));
    EXPECT_EQ(kinds(context_menu(future, kNow, true)),
              QStringLiteral("▶  Assistir canal agora|●  Gravar este programa|⏰  Lembrar quando começar"));

    EXPECT_TRUE(watch_by_catchup(past, kNow, true));
    EXPECT_FALSE(watch_by_catchup(past, kNow, false));
    EXPECT_FALSE(watch_by_catchup(live, kNow, true));
    EXPECT_FALSE(watch_by_catchup(future, kNow, true));  // no stop, not started: live, never the archive
}

TEST(GuideModel, CatchupCopy) {
    const Channel c = Channel::make("Globo", "G", "", "http://h/live/u/p/5.ts",
                                    {{"catchup", "default"}, {"catchup-source", "http://h/arch?s={utc}&e={utcend}"}});
    const epg::EpgProgram past{kNow - 2 * H, kNow - H, "Jornal", ""};
    const auto copy = catchup_copy(c, past, kNow, 0);
    ASSERT_TRUE(copy);
    // The copy is named with the catch-up mark, the channel and the programme title.
    EXPECT_EQ(copy->name(), "⏪ Globo — Jornal");
    // The copy's URL is rebuilt and differs from the channel's own URL.
    EXPECT_NE(copy->url(), c.url());
    // A channel without catch-up attributes gives no copy.
    EXPECT_FALSE(catchup_copy(Channel::make("X", "", "", "http://h/x"), past, kNow, 0));
}

}  // namespace

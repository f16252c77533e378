/*
 * Tests the playlist core functions. They cover reading guide addresses from the first M3U header
 * line, taking an Xtream account from a playlist or stream address, choosing an EPG source by
 * priority, reading catch-up attributes, and building catch-up addresses or filling their
 * templates. Each test calls the free functions directly, and only the local-time tests share
 * state. Those tests set TZ through a scoped environment variable and call tzset, so the C
 * library's local clock follows the zone under test and goes back to the previous zone afterwards.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "core/r32_core.h"
#include "support/temp_dir.h"

namespace zelvo::r32 {
namespace {

// Fixes name, group and the third field, so each case varies only the address and the attributes
// that the catch-up and Xtream rules read.
Channel ch(std::string_view url, std::vector<Attr> attrs) { return Channel::make("C", "G", "", url, attrs); }

TEST(EpgHeader, ReadsGuideAddressesOfTheFirstHeaderLine) {
    // Several addresses inside one attribute are split on commas and trimmed of blanks. A repeated
    // address is dropped and the order of first appearance is kept, so three entries give two.
    EXPECT_EQ(epg_urls_from_m3u_header("#EXTM3U url-tvg=\"http://a/x.xml, https://b/y.xml,http://a/x.xml\"\n"),
              (std::vector<std::string>{"http://a/x.xml", "https://b/y.xml"}));
    // Leading blanks and the escaped prefix bytes before the tag are skipped. The tag and
    // attribute names match in any case, blanks may surround '=', and single quotes delimit a
    // value. An unquoted value ends at the stray quote, and both attributes on the line are read.
    EXPECT_EQ(epg_urls_from_m3u_header("  \xEF\xBB\xBF#extm3u X-TVG-URL = 'HTTP://a/1' tvg-url=http://b/2\"x\n"),
              (std::vector<std::string>{"HTTP://a/1", "http://b/2"}));
    // Only http and https addresses are kept, so an ftp guide yields an empty list.
    EXPECT_TRUE(epg_urls_from_m3u_header("#EXTM3U x-tvg-url=\"ftp://a/x.xml\"").empty());
    EXPECT_TRUE(epg_urls_from_m3u_header("").empty());
    // Only the first header line counts, even when it names nothing.
    EXPECT_TRUE(epg_urls_from_m3u_header("#EXTM3U\n#EXTM3U url-tvg=\"http://a/x\"").empty());
    // A header preceded by four blank lines is still found on the fifth line; the next case moves
    // it to the sixth and it is no longer read.
    EXPECT_EQ(epg_urls_from_m3u_header("\n\n\n\n#EXTM3U url-tvg=\"http://fifth/\""),
              (std::vector<std::string>{"http://fifth/"}));
    EXPECT_TRUE(epg_urls_from_m3u_header("\n\n\n\n\n#EXTM3U url-tvg=\"http://sixth/\"").empty());
}

TEST(XtreamCredentials, FromPlaylistAndStreamAddresses) {
    using C = XtreamCredentials;
    // An empty optional means the address must give no credentials at all.
    struct Row { const char* url; std::optional<C> want; };
    for (const Row& r : std::vector<Row>{
             {"http://h:8080/get.php?username=u&password=p&type=m3u", C{"http://h:8080", "u", "p"}},
             {"HTTPS://U@H/player_api.php/?username=&username=u2&password=p", C{"https://U@H", "u2", "p"}},
             {"http://h/get.php?username=u", std::nullopt},
             {"http://h:80/live/user/pass/123.ts", C{"http://h:80", "user", "pass"}},
             {"http://h//live//u%40x/p/1", C{"http://h", "u%40x", "p"}},
             {"http://h/live/user/pass", std::nullopt},
             {"http://h/radio/user/pass/1", std::nullopt},
             {"ftp://h/live/u/p/1", std::nullopt},
             {"http:///live/u/p/1", std::nullopt},
             {"http://[::1/live/u/p/1", std::nullopt},
             {"not a url", std::nullopt}}) {
        // The playlist form needs both username and password in the query, and a blank username
        // followed by another gives the later one. The stream form needs /live/user/pass/id,
        // tolerates doubled slashes and keeps percent escapes in path segments as they are. The
        // base keeps the host's case and any user part, while the scheme is lower-cased. A missing
        // stream id, another first segment, a non-http scheme, an empty host or an unclosed
        // bracket each give nothing.
        EXPECT_EQ(xtream_credentials_from_url(r.url), r.want) << r.url;
    }
}

// Form decoding turns %40 into '@', '+' into a space and %26 into '&'. xtream_epg_url encodes them
// back the same way, so the guide query matches the playlist query byte for byte.
TEST(XtreamCredentials, QueryValuesAreFormDecodedAndReEncoded) {
    // Decision: the query is read as a form, so the guide address carries the same account.
    const auto c = xtream_credentials_from_url("http://h/get.php?username=a%40b&password=p+q%26");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->username, "a@b");
    EXPECT_EQ(c->password, "p q&");
    EXPECT_EQ(xtream_epg_url(c->base, c->username, c->password), "http://h/xmltv.php?username=a%40b&password=p+q%26");
    // Non-ASCII text is encoded as percent-escaped UTF-8 and '/' is escaped while '~' is kept. An
    // empty password still writes "password=".
    EXPECT_EQ(xtream_epg_url("http://h", "é/~", ""), "http://h/xmltv.php?username=%C3%A9%2F~&password=");
}

TEST(EpgSource, FirstHitWins) {
    // The configured base ends in a slash, and the expected guide address shows that slash is not
    // doubled before xmltv.php.
    const auto provider = nlohmann::ordered_json{{"base_url", "http://prov:80/"}, {"username", "u"}, {"password", "p"}};
    // The header's url-tvg wins over an Xtream account in the playlist address.
    EXPECT_EQ(detect_epg_source("#EXTM3U url-tvg=\"http://g/e.xml\"", "http://h/get.php?username=a&password=b", provider),
              (EpgSource{"http://g/e.xml", "cabeçalho da lista (url-tvg)"}));
    // Without a header guide, the playlist's own Xtream account is used. The configured provider
    // is used only when neither of those is present.
    EXPECT_EQ(detect_epg_source("#EXTM3U", "http://h/get.php?username=a&password=b", provider),
              (EpgSource{"http://h/xmltv.php?username=a&password=b", "servidor Xtream da lista"}));
    EXPECT_EQ(detect_epg_source("#EXTM3U", "http://h/list.m3u", provider),
              (EpgSource{"http://prov:80/xmltv.php?username=u&password=p", "provedor Xtream configurado"}));
    // A provider with an empty username and no password gives an empty source, as a null provider
    // does.
    EXPECT_EQ(detect_epg_source("", "", nlohmann::ordered_json{{"base_url", "x"}, {"username", ""}}), EpgSource{});
    EXPECT_EQ(detect_epg_source("", "", nullptr), EpgSource{});
}

TEST(Catchup, InfoFromAttributes) {
    struct Row { std::vector<Attr> attrs; const char* url; std::optional<CatchupInfo> want; };
    for (const Row& r : std::vector<Row>{
             {{{"catchup", " Default "}, {"catchup-days", "7.9"}}, "u", CatchupInfo{"default", 7}},
             {{{"catchup", "shift"}, {"catchup-days", "0"}}, "u", CatchupInfo{"shift", 3}},
             {{{"catchup-type", "append"}}, "u", CatchupInfo{"append", 3}},
             {{{"catchup", "flussonic"}, {"catchup-days", "abc"}}, "u", CatchupInfo{"flussonic", 3}},
             {{{"catchup", "fs"}, {"timeshift", "-2"}}, "u", CatchupInfo{"fs", 3}},
             {{{"tv_archive", "1"}, {"tv_archive_duration", "5"}}, "u", CatchupInfo{"xc", 5}},
             {{{"tv_archive", "1"}, {"catchup-days", "4"}}, "u", CatchupInfo{"xc", 4}},
             {{{"tvg-rec", "2"}}, "http://h/live/u/p/1.ts", CatchupInfo{"xc", 2}},
             {{{"tvg-rec", " 2 "}}, "http://h/a.ts", CatchupInfo{"shift", 2}},
             {{{"tvg-rec", "0"}}, "u", std::nullopt},
             {{{"catchup", "Disabled"}}, "u", std::nullopt},
             {{{"catchup", "none"}}, "u", std::nullopt},
             {{}, "u", std::nullopt}}) {
        // The rows show the rules of catchup_info. The mode is trimmed and lower-cased, and days
        // are truncated, so 7.9 becomes 7. Zero, non-numeric or negative days fall back to 3, and
        // catchup-type is read when catchup is absent. tv_archive=1 gives "xc" with days from
        // tv_archive_duration or catchup-days. tvg-rec alone gives "xc" on an Xtream stream
        // address and "shift" elsewhere. A zero tvg-rec, "disabled" in any case, "none" or no
        // attributes give nothing.
        EXPECT_EQ(catchup_info(ch(r.url, r.attrs)), r.want) << r.url;
    }
}

constexpr double kStart = 1700000000;  // 2023-11-14 22:13:20 UTC

TEST(Catchup, AddressesThatNeedNoTimeZone) {
    struct Row { Channel c; double start, end, now; std::optional<std::string> want; };
    // Shift appends utc and lutc with '&' when a query exists. Fractional start and now are
    // truncated: start+0.9 gives 1700000000 and now+7200.5 gives 1700007200. In templates, {x} and
    // ${x} are equivalent, and append adds the filled source to the channel address. {duration} is
    // at least 60 s, so a 30 s span gives 60. {duration:60} divides, so 3600 s gives 60, and
    // {offset:60} gives (now-start)/60 = 600/60 = 10. A divisor of 0 leaves seconds, so 120 stays
    // 120. Unknown or malformed placeholders stay verbatim.
    const std::vector<Row> rows{
        {ch("http://h/s.m3u8?x=1", {{"catchup", "shift"}}), kStart, kStart + 3600, kStart + 7200,
         "http://h/s.m3u8?x=1&utc=1700000000&lutc=1700007200"},
        {ch("http://h/s", {{"catchup", "timeshift"}}), kStart + 0.9, kStart + 3600, kStart + 7200.5,
         "http://h/s?utc=1700000000&lutc=1700007200"},
        {ch("http://h/s", {{"catchup", "default"}, {"catchup-source", "http://a/{utc}-${duration:60}"}}), kStart,
         kStart + 3600, kStart, "http://a/1700000000-60"},
        {ch("http://h/s", {{"catchup", "append"}, {"catchup-source", "?b={start}&e=${end}&o={offset:60}&n=$"
                                                                       "{now}&t={timestamp}&l={lutc}&d={duration}"}}),
         kStart, kStart + 30, kStart + 600, "http://h/s?b=1700000000&e=1700000030&o=10&n=1700000600&t=1700000600"
                                            "&l=1700000600&d=60"},
        {ch("http://h/s", {{"catchup", "default"}, {"catchup-source", "{duration:0}|{duration:x}|{unknown}"}}),
         kStart, kStart + 120, kStart, "120|{duration:x}|{unknown}"},
        {ch("http://h/s", {{"catchup", "default"}}), kStart, kStart + 60, kStart, std::nullopt},
        {ch("http://h/s", {{"catchup", "vod"}, {"catchup-source", "x{utcend}"}}), kStart, kStart + 60, kStart,
         "x1700000060"},
        {ch("http://h/s", {{"catchup", "vod"}}), kStart, kStart + 60, kStart, std::nullopt},
        {ch("http://h/ch/mpegts?tok=1#f", {{"catchup", "flussonic"}}), kStart, kStart + 100, kStart,
         "http://h/ch/timeshift_abs-1700000000.ts?tok=1"},
        {ch("http://h/ch/index.m3u8", {{"catchup", "fs"}}), kStart, kStart + 10, kStart,
         "http://h/ch/index-1700000000-60.m3u8"},
        {ch("http://h/ch/index.m3u8", {{"catchup", "flussonic-ts"}}), kStart, kStart + 10, kStart,
         "http://h/ch/timeshift_abs-1700000000.ts"},
        {ch("http://h/ch/", {{"catchup", "flussonic-hls"}}), kStart, kStart + 10, kStart,
         "http://h/ch/timeshift_abs-1700000000.ts"},
        {ch("http://h/live/u/p/abc.ts", {{"catchup", "xc"}}), kStart, kStart + 60, kStart, std::nullopt},
        {ch("http://h/s.ts", {{"catchup", "xc"}}), kStart, kStart + 60, kStart, std::nullopt},
        {ch("", {{"catchup", "shift"}}), kStart, kStart + 60, kStart, std::nullopt},
    };
    // The failure message prints the address and mode so a failing row can be identified in the
    // table.
    for (const Row& r : rows) {
        EXPECT_EQ(build_catchup_url(r.c, r.start, r.end, r.now), r.want) << r.c.url() << " " << r.c.attr_or("catchup");
    }
}

// Local-time rules under two zones (and one with summer time), set through TZ.
class LocalTime : public ::testing::TestWithParam<const char*> {
protected:
    // Without tzset the C library would keep the zone it read earlier, and every parameter would
    // run under the same clock.
    void SetUp() override {
        env_ = std::make_unique<test::ScopedEnv>("TZ", GetParam());
        tzset();
    }
    void TearDown() override {
        // The variable is restored before tzset so the next test sees the process's original zone.
        env_.reset();
        tzset();
    }
    std::unique_ptr<test::ScopedEnv> env_;
};

// Each row holds the zone string, the expected local time of kStart, and the Xtream time segment
// for the plain and the shifted call.
struct ZoneWant { const char* tz; const char* stamp; const char* xc; const char* xc_shifted; };
// "<-03>3" is a POSIX zone three hours west of UTC, so each of its times is three hours behind the
// UTC0 row.
const ZoneWant kZones[] = {
    {"UTC0", "2023-11-14 22:13:20", "2023-11-14:22-13", "2023-11-15:00-43"},
    {"<-03>3", "2023-11-14 19:13:20", "2023-11-14:19-13", "2023-11-14:21-43"},
};

TEST_P(LocalTime, TemplatesAndXtreamAddressesUseTheLocalClock) {
    const ZoneWant* z = nullptr;
    for (const auto& w : kZones) {
        if (std::string_view(w.tz) == GetParam()) z = &w;
    }
    ASSERT_NE(z, nullptr);
    const std::string stamp = z->stamp;
    // Letters after a colon are expanded as strftime fields with or without '%'. End is one day
    // after start, so {end:dx} gives the next day number followed by a literal x. The +1 on the
    // day holds because that day does not fall at a month's end in either zone. Bare letters use
    // the start time, and ${Y} keeps its dollar sign before the year.
    EXPECT_EQ(fill_catchup_template("{utc:Y-m-d H:M:S}|${start:%Y/%m}|{end:dx}|{Y}{m}{d}{H}{M}{S}|${Y}",
                                    kStart, kStart + 86400, kStart),
              stamp + "|" + stamp.substr(0, 4) + "/" + stamp.substr(5, 2) + "|" + std::to_string(std::stoi(stamp.substr(8, 2)) + 1) +
                  "x|" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + stamp.substr(11, 2) +
                  stamp.substr(14, 2) + stamp.substr(17, 2) + "|$" + stamp.substr(0, 4));
    const Channel xc = ch("http://h:8080/live/u/p/42.ts", {{"tv_archive", "1"}});
    // tv_archive on a live stream address gives /timeshift/user/pass/minutes/local start/id.ts; a
    // 30 s span gives 1 minute.
    EXPECT_EQ(build_catchup_url(xc, kStart, kStart + 30, kStart), "http://h:8080/timeshift/u/p/1/" + std::string(z->xc) + "/42.ts");
    const Channel bare = ch("http://h/live/u/p/7", {{"catchup", "xtream"}});
    // A span of 5400 s gives 90 minutes. An id without an extension gains .ts, and the extra 2.5
    // moves the stamp two and a half hours later, matching the shifted column.
    EXPECT_EQ(build_catchup_url(bare, kStart, kStart + 5400, kStart, 2.5),
              "http://h/timeshift/u/p/90/" + std::string(z->xc_shifted) + "/7.ts");
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTime, ::testing::Values("UTC0", "<-03>3"));

TEST(LocalTimeDst, SummerTimeFollowsTheDate) {
    // The POSIX rule switches to summer time in March and back in October, so the same hour field
    // depends on the date.
    test::ScopedEnv env("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // 2023-07-01 12:00:00 UTC is 14:00 in summer; 2023-01-01 12:00 UTC is 13:00 in winter.
    EXPECT_EQ(fill_catchup_template("{H}", 1688212800, 1688212800, 0), "14");
    EXPECT_EQ(fill_catchup_template("{H}", 1672574400, 1672574400, 0), "13");
}

}  // namespace
}  // namespace zelvo::r32

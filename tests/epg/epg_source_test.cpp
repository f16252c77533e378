/*
 * Table-driven checks of the EPG source helpers. normalize_epg_source is expected to trim the
 * input and rewrite only complete Xtream-style panel addresses into the xmltv.php form, leaving
 * every other input as it was apart from the trimming. m3u_epg_url is expected to read the guide
 * address from an M3U header line. It returns nullopt when the payload is not an M3U list, and an
 * empty string when it is one but has no usable address. The text helpers trim and fold Unicode
 * white space and case, and form-encode bytes. Each check prints its input on failure, so a single
 * bad row is easy to find.
 */
#include <gtest/gtest.h>

#include "core/epg/epg_source.h"
#include "core/epg/epg_text.h"

using namespace zelvo::epg;

TEST(EpgSource, NormalisesXtreamAddressesOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  HTTP://Host:8080/dir/GET.PHP?type=m3u&username=ana&password=p%40ss&x=1#frag ",
         "http://Host:8080/dir/xmltv.php?username=ana&password=p%40ss"},
        {"https://h/player_api.php?password=a+b&username=u%20v",
         "https://h/xmltv.php?username=u+v&password=a+b"},
        {"http://h/panel_api.php?username=&username=ann&password=x",
         "http://h/xmltv.php?username=ann&password=x"},
        {"http://h/get.php?username=ana", "http://h/get.php?username=ana"},
        {"http://h/get.php?username=ana&password=", "http://h/get.php?username=ana&password="},
        {"http://h/guide.xml?username=a&password=b", "http://h/guide.xml?username=a&password=b"},
        {"http://h/get.php/?username=a&password=b", "http://h/get.php/?username=a&password=b"},
        {"http://[::1/get.php?username=a&password=b", "http://[::1/get.php?username=a&password=b"},
        {"  ~/guias/epg.xml\t", "~/guias/epg.xml"},
        {"C:\\EPG\\get.php?username=a&password=b", "C:\\EPG\\get.php?username=a&password=b"},
    };
    // Only get.php, player_api.php and panel_api.php with a non-empty username and password are
    // rewritten. The scheme is lowercased but the host keeps its case. Other query fields and the
    // fragment are dropped. Values are re-encoded with + for a space, so u%20v becomes u+v. An
    // empty username followed by a later one gives way to the later one. An empty or missing
    // password, another file name, a trailing slash, a broken host or a local path only lose their
    // surrounding white space.
    for (const auto& c : cases) EXPECT_EQ(normalize_epg_source(c.in), c.out) << c.in;
}

TEST(EpgSource, SniffsTheGuideAddressOfAnM3uList) {
    struct Case {
        std::string payload;
        std::optional<std::string> out;
    } cases[] = {
        {"\xEF\xBB\xBF\r\n\n  #EXTM3U url-tvg=\"http://a/epg.xml, http://b/epg.xml\"\n#EXTINF:-1,X\n",
         "http://a/epg.xml"},
        {"#extm3u X-TVG-URL = \" HTTPS://g/x.xml \" tvg-url=\"http://second\"\n", "HTTPS://g/x.xml"},
        {"#EXTM3U\n#EXTINF:-1 url-tvg=\"http://later-line\",X\n", ""},
        {"#EXTM3U url-tvg='http://single/quoted'\n", ""},
        {"#EXTM3U url-tvg=http://bare\n", ""},
        {"#EXTM3U url-tvg=\"ftp://x/epg\"\n", ""},
        {"#EXTM3U url-tvg=\"\"  tvg-url=\"http://next\"\n", "http://next"},
        {"<?xml version=\"1.0\"?><tv/>", std::nullopt},
        {"", std::nullopt},
        {"#EXTM3", std::nullopt},
        {std::string(5000, ' ') + "#EXTM3U url-tvg=\"http://far\"", std::nullopt},
    };
    // The header has to open the first non-blank line. Leading bytes and blank lines before it are
    // skipped, and both the keyword and the attribute names match in any case. Spaces around = are
    // allowed, and the quoted value is trimmed and cut at its first comma. An empty value falls
    // through to the next attribute. Attributes on a later line, single quotes, bare values and a
    // non-HTTP scheme all give an empty string. A header pushed back by 5000 spaces is not found,
    // and the payload then counts as no M3U list at all.
    for (const auto& c : cases) EXPECT_EQ(m3u_epg_url(c.payload), c.out) << c.payload;
}

TEST(EpgText, TrimsAndNormalisesWithUnicodeWhiteSpace) {
    EXPECT_EQ(trim_text("\xC2\xA0 Canal\xE3\x80\x80\t"), "Canal");
    EXPECT_EQ(normalise_key("  GLOBO\t\xC2\xA0 HD  "), "globo hd");
    // Lowercasing covers accented capitals too, not only ASCII.
    EXPECT_EQ(normalise_key("ÉPOCA Ñ"), "época ñ");
    // Spaces become +, and reserved characters become uppercase %XX. A non-ASCII letter is encoded
    // byte by byte from its UTF-8 form, so é gives two escapes.
    EXPECT_EQ(form_encode("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

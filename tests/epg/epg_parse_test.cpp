/*
 * Checks the XMLTV side of loading: strict time parsing, building the index from a document, the
 * accepted roots and encodings, the refusal messages, and the payload checks made before parsing.
 * Documents go through parse_text or load_error from the test utilities. The payload tests call
 * prepare_epg_payload and parse_epg directly, so the order of those checks and the point where a
 * size limit fires are visible.
 */
#include <gtest/gtest.h>

#include "epg_test_util.h"
#include "support/http_server.h"

using namespace zelvo::epg;
using namespace zelvo::epg::test;

namespace {

constexpr double kNoon = 1704110400;  // 2024-01-01 12:00:00 UTC

// Only correct for ASCII input: each byte gets a zero high byte, after the FF FE byte-order mark.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

TEST(EpgTime, ReadsXmltvTimesStrictly) {
    EXPECT_EQ(parse_epg_time("20240101120000"), kNoon);
    // 12:00 at -0300 is 15:00 UTC, hence kNoon plus 10800. +0130 moves the other way, by 5400.
    EXPECT_EQ(parse_epg_time(" 20240101120000 -0300 "), kNoon + 3 * 3600);
    EXPECT_EQ(parse_epg_time("20240101120000+0130"), kNoon - 5400);
    // Tokens that are not a sign followed by four digits are skipped, so -0200 is the offset used,
    // giving kNoon + 7200.
    EXPECT_EQ(parse_epg_time("20240101120000 GMT junk +12x -0200"), kNoon + 7200);
    // The leap day 2024-02-29 is accepted.
    EXPECT_EQ(parse_epg_time("20240229000000"), 1709164800);
    // A wrong length gives 0 rather than an exception.
    EXPECT_EQ(parse_epg_time("2024010112000"), 0);  // 13 characters
    EXPECT_EQ(parse_epg_time(""), 0);
    // Each of these throws: month 13, February 30, February 29 of 2023, hour 24, minute 60, second
    // 60, a dashed form, year 0000 and a non-digit last character.
    for (const char* bad : {"20241301120000", "20240230120000", "20230229000000", "20240101240000",
                            "20240101126000", "20240101120060", "2024-01-01 12:00", "00000101000000",
                            "2024010112000é"})
        EXPECT_THROW(parse_epg_time(bad), EpgValueError) << bad;
}

TEST(EpgParse, BuildsTheIndexInDocumentOrder) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"x\">"
        "<channel id=\"b\"><display-name> B One </display-name><display-name>  </display-name>"
        "<display-name>B <i>x</i> tail</display-name></channel>"
        "<channel id=\"\"><display-name>ignored</display-name></channel>"
        "<channel id=\"a\"><display-name>A</display-name></channel>"
        "<channel id=\"b\"><display-name>B Two</display-name></channel>"
        "<programme channel=\"b\" start=\"20240101130000 +0000\" stop=\"20240101140000 +0000\">"
        "<title>  </title><title>Second &amp; &#233;<sub>x</sub> after</title><title>Third</title>"
        "<desc>D1</desc><desc>D2</desc></programme>"
        "<programme channel=\"b\" start=\"20240101120000\" stop=\"2024\"><title>Early</title>"
        "</programme>"
        "<programme channel=\"b\" start=\"20240101120000\"><title>Same start</title></programme>"
        "<programme start=\"20240101120000\"><title>No channel</title></programme>"
        "<programme channel=\"a\" start=\"2024010112\"><title>Short start</title></programme>"
        "<programme channel=\"a\" start=\"19700101000000\"><title>Zero start</title></programme>"
        "<programme channel=\"z\" start=\"20240101120000\"/>"
        "<other><programme channel=\"deep\" start=\"20240101120000\"/></other>"
        "</tv>";
    const auto index = parse_text(doc);
    // Only b and z keep programmes. The programme without a channel is dropped, as are a's two,
    // whose starts come out as 0 (one too short, one exactly the epoch). The programme nested
    // inside other is not read.
    ASSERT_EQ(index->programs().size(), 2u);
    EXPECT_EQ(index->programs()[0].first, "b");
    EXPECT_EQ(index->programs()[1].first, "z");
    const auto& b = index->programs()[0].second;
    ASSERT_EQ(b.size(), 3u);
    // b's programmes are sorted by start. Early and Same start share 12:00 and keep document
    // order, and Early's four-character stop comes out as 0.
    EXPECT_EQ(b[0].title, "Early");
    EXPECT_EQ(b[0].stop, 0);
    EXPECT_EQ(b[1].title, "Same start");
    // The blank first title is skipped. From the second title, the entity and character reference
    // are decoded and the text inside and after sub is dropped. The first desc is the one kept.
    EXPECT_EQ(b[2].title, "Second & \xC3\xA9");
    EXPECT_EQ(b[2].desc, "D1");
    EXPECT_EQ(b[2].start, kNoon + 3600);
    EXPECT_EQ(b[2].stop, kNoon + 7200);
    // z's empty programme element gets an empty title.
    EXPECT_EQ(index->programs()[1].second[0].title, "");
    ASSERT_EQ(index->aliases().size(), 2u);
    EXPECT_EQ(index->aliases()[0].first, "b");
    // The later b element replaces the earlier one's names, so only B Two remains. The empty id is
    // ignored, and a follows b in order of first appearance.
    EXPECT_EQ(index->aliases()[0].second, std::vector<std::string>{"B Two"});
    EXPECT_EQ(index->aliases()[1].first, "a");
    // Three programmes for b plus one for z.
    EXPECT_EQ(index->program_count(), 4u);
}

TEST(EpgParse, AcceptsAnyCaseAndNamespaceOfTheRoot) {
    const std::string body = programme("c", "20240101120000", "T");
    EXPECT_EQ(parse_text("<TV>" + body + "</TV>")->program_count(), 1u);
    // A prefixed root with mixed-case programme and title names still matches.
    EXPECT_EQ(parse_text("<x:tv xmlns:x=\"urn:x\"><x:Programme channel=\"c\" start=\"20240101120000\">"
                         "<x:TITLE>T</x:TITLE></x:Programme></x:tv>")
                  ->programs()[0]
                  .second[0]
                  .title,
              "T");
    EXPECT_EQ(parse_text("<tv xmlns=\"urn:default\">" + body + "</tv>")->program_count(), 1u);
}

TEST(EpgParse, RefusesWhatIsNoUsableXmltv) {
    const std::string body = programme("c", "20240101120000", "T");
    struct Case {
        std::string doc;
        std::string message;
    } cases[] = {
        {"<rss>" + body + "</rss>", msg::NO_TV_ROOT},
        {"<rss><unclosed></rss>", ""},  // parse errors come first
        {"<tv><channel id=\"c\"/></tv>", msg::NO_PROGRAMS},
        {"<tv>" + programme("", "20240101120000", "T") + "</tv>", msg::NO_PROGRAMS},
        {"<tv>" + body + "<programme", ""},
        {"<tv>" + body + "</tv><tv/>", ""},
        {"\n<?xml version=\"1.0\"?><tv>" + body + "</tv>", ""},
        {"<tv><x:programme/></tv>", ""},  // unbound prefix
    };
    // An empty expected message stands for the generic invalid-XMLTV text. An unclosed element, a
    // second root, text before the XML declaration and an unbound prefix all produce it.
    for (const auto& c : cases) {
        const std::string error = load_error(c.doc);
        if (c.message.empty())
            EXPECT_TRUE(error.starts_with("O conteúdo recebido não é um XMLTV válido (")) << error;
        else
            EXPECT_EQ(error, c.message) << c.doc;
    }
    // The parse error text carries the position of the fault.
    EXPECT_NE(load_error("<tv>" + body + "<programme").find("line 1, column"), std::string::npos);
}

TEST(EpgParse, BadTimeFailsTheWholeLoadButParseErrorsWin) {
    const std::string bad = programme("c", "20241301120000", "Bad month");
    // A single bad start fails the whole parse, even after a good programme, and a bad stop does
    // the same.
    EXPECT_THROW(parse_text("<tv>" + programme("c", "20240101120000", "ok") + bad + "</tv>"),
                 EpgValueError);
    EXPECT_THROW(parse_text("<tv>" + programme("c", "20240101120000", "ok", " stop=\"2024ab01120000\"") +
                            "</tv>"),
                 EpgValueError);
    // The bad month comes before the malformed element, yet the XML error is what the load
    // reports.
    EXPECT_TRUE(load_error("<tv>" + bad + "<broken></tv>").starts_with("O conteúdo recebido não é"));
}

TEST(EpgParse, ReadsOtherEncodings) {
    const std::string body = programme("c", "20240101120000", "T");
    // The UTF-16 document is recognised from its byte-order mark and declaration.
    EXPECT_EQ(parse_text(utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><tv>" + body + "</tv>"))
                  ->program_count(),
              1u);
    // Single-byte encodings named in the declaration are converted to UTF-8 in the stored title.
    const std::string cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><tv>" +
                               programme("c", "20240101120000", "Not\xED" "cias \x80 \x93" "x\x94") + "</tv>";
    EXPECT_EQ(parse_text(cp1252)->programs()[0].second[0].title,
              "Not\xC3\xAD" "cias \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    const std::string latin2 = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><tv>" +
                               programme("c", "20240101120000", "\xA3\xF3\xB1") + "</tv>";
    EXPECT_EQ(parse_text(latin2)->programs()[0].second[0].title, "\xC5\x81\xC3\xB3\xC4\x85");
    const std::string bom8 = "\xEF\xBB\xBF<tv>" + body + "</tv>";
    EXPECT_EQ(parse_text(bom8)->program_count(), 1u);
    // An unknown encoding name is reported as invalid XMLTV.
    EXPECT_TRUE(load_error("<?xml version=\"1.0\" encoding=\"x-unknown-enc\"?><tv>" + body + "</tv>")
                    .starts_with("O conteúdo recebido não é um XMLTV válido"));
}

TEST(EpgParse, NeverReadsExternalEntitiesAndLimitsExpansion) {
    const std::string ext =
        "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><tv>" +
        programme("c", "20240101120000", "A&x;B") + "</tv>";
    // The external entity expands to nothing, leaving AB.
    EXPECT_EQ(parse_text(ext)->programs()[0].second[0].title, "AB");
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a0 \"laughlaughlaugh\">";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY a" + std::to_string(i) + " \"" +
                  [&] {
                      std::string s;
                      for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
                      return s;
                  }() +
                  "\">";
    // a0 is 15 characters and each level references the one below ten times, so a12 would expand
    // to 15 times 10^12 characters. The load must fail as invalid XMLTV instead.
    laughs += "]><tv>" + programme("c", "20240101120000", "&a12;") + "</tv>";
    EXPECT_TRUE(load_error(laughs).starts_with("O conteúdo recebido não é um XMLTV válido"));
}

TEST(EpgPayload, ChecksRunInAFixedOrder) {
    const std::string xml = "<tv>" + programme("c", "20240101120000", "T") + "</tv>";
    const std::string gz = zelvo::test::gzip_bytes(xml);
    struct Case {
        std::string payload;
        std::string type;
        std::string message;  // "" means accepted
    } cases[] = {
        {"", "", msg::NO_PAYLOAD},
        {"<tv", "", msg::SHORT_PAYLOAD},
        {gz.substr(0, gz.size() - 12), "text/xml", msg::BAD_GZIP},
        {zelvo::test::gzip_bytes("<!DOCTYPE HTML><html></html>").substr(0, 20), "", msg::BAD_GZIP},
        {"  \n<!DOCTYPE HTML PUBLIC><html>", "application/xml", msg::HTML},
        {"\xEF\xBB\xBF \n<HTML><body>", "", msg::HTML},
        {xml, "Text/HTML; charset=utf-8", msg::HTML},
        {"[{\"a\":1}]", "text/xml", msg::JSON},
        {xml, "application/json", msg::JSON},
        {"#EXTM3U\n", "", msg::NOT_XMLTV},
        {"\x1F\x8B", "", msg::SHORT_PAYLOAD},
        {zelvo::test::gzip_bytes(""), "", msg::NOT_XMLTV},
        {utf16le("<tv/>"), "", ""},
        {xml, "text/plain", ""},
    };
    // The cases fix the order of checks. Emptiness comes first, then a minimum length, which a
    // bare two-byte gzip header fails. Next is gzip integrity, so a cut gzip of HTML gives
    // BAD_GZIP, not HTML. HTML by body or by a case-insensitive Content-Type follows, then JSON by
    // body or type, then the XMLTV check, which M3U text and an empty gzip fail.
    for (const auto& c : cases) {
        std::string got;
        try {
            prepare_epg_payload(EpgPayload::from_memory(c.payload), c.type);
        } catch (const EPGLoadError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.message) << c.payload.substr(0, 40) << " / " << c.type;
    }
}

TEST(EpgPayload, GzipIsDecodedWhateverTheTypeAndBoundedInSize) {
    const std::string xml = "<tv>" + programme("c", "20240101120000", "T") + "</tv>";
    for (const char* type : {"", "application/gzip", "application/octet-stream", "text/xml",
                             "application/x-gzip", "text/plain"}) {
        // Gzip is recognised from the content whatever Content-Type is given.
        EXPECT_EQ(parse_text(zelvo::test::gzip_bytes(xml), type)->program_count(), 1u) << type;
    }
    // two members and zero padding, as some servers concatenate them
    const std::string two = zelvo::test::gzip_bytes("<tv>" + programme("c", "20240101120000", "A")) +
                            zelvo::test::gzip_bytes(programme("c", "20240101130000", "B") + "</tv>") +
                            std::string(4, '\0');
    // Both members are decoded in turn and the trailing zero bytes are ignored, giving two
    // programmes.
    EXPECT_EQ(parse_text(two)->program_count(), 2u);
    // a truncated archive whose start parses fine is still a damaged archive, not bad XML
    std::string big = "<tv>";
    for (int i = 0; i < 2000; ++i) big += programme("c" + std::to_string(i), "20240101120000", "T");
    const std::string cut = zelvo::test::gzip_bytes(big + "</tv>");
    // Half the archive is cut off, and even though its first part would parse, the result is
    // BAD_GZIP.
    EXPECT_EQ(load_error(cut.substr(0, cut.size() / 2)), msg::BAD_GZIP);
    // a bomb stops at the limit with a clear message
    const auto bomb = prepare_epg_payload(
        EpgPayload::from_memory(zelvo::test::gzip_bytes("<tv>" + std::string(1 << 20, ' '))), "",
        64 * 1024);
    try {
        parse_epg(bomb);
        ADD_FAILURE() << "no size error";
    } catch (const EPGLoadError& e) {
        EXPECT_EQ(std::string(e.what()), msg::too_large(64 * 1024));
    }
}

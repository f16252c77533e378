/*
 * Drives the EPG download and load path against a local test HTTP server. epg_http_get tries the
 * identities in EPG_HTTP_PROFILES in turn, decodes content codings itself, bounds the size and
 * maps failures to EPGLoadError messages. load_epg_source sits above it: it resolves M3U lists,
 * Xtream panel addresses and local paths, parses the guide, and only then writes the gzip cache.
 * The last test checks how exceptions become friendly texts and a log with credentials removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_load.h"
#include "core/epg/epg_text.h"
#include "epg_test_util.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo::epg;
using namespace zelvo::epg::test;
using zelvo::test::gzip_bytes;
using zelvo::test::http_response;
using zelvo::test::TempDir;
using zelvo::test::TestConnection;
using zelvo::test::TestHttpServer;
using zelvo::test::TestRequest;

namespace {

const std::string kGuide = "<?xml version=\"1.0\"?><tv><channel id=\"c\"><display-name>C</display-name>"
                           "</channel>" +
                           programme("c", "20240101120000", "T") + "</tv>";

// Short timeouts keep the failure tests fast. The 700 ms read timeout is what ends the stalled
// download in TimeoutEndsTheDownloadAtOnce, whose server pauses for 5000 ms.
EpgHttpOptions quick() {
    EpgHttpOptions o;
    o.connect_timeout = std::chrono::seconds(2);
    o.read_timeout = std::chrono::milliseconds(700);
    return o;
}

// Returns the EPGLoadError text, or an empty string when the download succeeds; any other
// exception type propagates and fails the test.
std::string fetch_error(const std::string& url, const EpgHttpOptions& options = quick()) {
    try {
        epg_http_get(url, options);
    } catch (const EPGLoadError& e) {
        return e.what();
    }
    return {};
}

// Tells which identity sent a request by comparing its User-Agent with that profile's.
bool is_profile(const TestRequest& r, std::size_t i) {
    return r.header("User-Agent") == EPG_HTTP_PROFILES[i].user_agent;
}

}  // namespace

TEST(EpgFetch, TriesTheThreeIdentitiesWithExactlyTheirHeaders) {
    // Every answer is 404, so all three identities are used and the final error carries that
    // status.
    TestHttpServer server([](const TestRequest&, TestConnection& c) { c.send(http_response(404, "no")); });
    EXPECT_EQ(fetch_error(server.url("/xmltv.php")), msg::http_status(404));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& p = EPG_HTTP_PROFILES[i];
        EXPECT_EQ(requests[i].header("User-Agent"), p.user_agent);
        EXPECT_EQ(requests[i].header("Accept"), p.accept);
        EXPECT_EQ(requests[i].header("Accept-Encoding"), p.accept_encoding);
        std::set<std::string> names;
        // Header names are lowered before the set comparison, so the check holds whatever case the
        // client sends. Any extra header would fail it.
        for (const auto& [k, v] : requests[i].headers) names.insert(lower_text(k));
        EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept", "accept-encoding"}));
    }
}

TEST(EpgFetch, PicksTheMessageFromWhatTheAttemptsGot) {
    // a remembered status wins over a later empty reply
    TestHttpServer mixed([](const TestRequest& r, TestConnection& c) {
        // Profile 0 gets 503, profile 1 gets 404 and profile 2 an empty 200. The expected 404
        // shows that the later status replaces the earlier one and that the empty reply does not
        // override it.
        c.send(is_profile(r, 0) ? http_response(503, "x")
                                : is_profile(r, 1) ? http_response(404, "x") : http_response(200, ""));
    });
    EXPECT_EQ(fetch_error(mixed.url("/e")), msg::http_status(404));
    TestHttpServer empty([](const TestRequest&, TestConnection& c) { c.send(http_response(200, "")); });
    EXPECT_EQ(fetch_error(empty.url("/e")), msg::EMPTY_REPLY);
    EXPECT_EQ(empty.requests().size(), 3u);
    // a dropped connection: the detail never carries the address's credentials
    TestHttpServer drop([](const TestRequest&, TestConnection& c) {
        // The response promises 900 bytes but sends only four before the handler ends.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n<tv>");
    });
    const std::string error = fetch_error(drop.url("/xmltv.php?username=joe&password=s3cret"));
    // Only the first 60 characters of refused("") are compared, so the detail appended after the
    // fixed text may vary.
    EXPECT_TRUE(error.starts_with(msg::refused("").substr(0, 60))) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_EQ(error.find("joe"), std::string::npos) << error;
    // A dropped connection is retried with every identity, unlike the timeout below.
    EXPECT_EQ(drop.requests().size(), 3u);
}

TEST(EpgFetch, TimeoutEndsTheDownloadAtOnce) {
    TestHttpServer slow([](const TestRequest&, TestConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<tv>");
        c.pause_ms(5000);
    });
    EXPECT_EQ(fetch_error(slow.url("/slow")), msg::TIMEOUT);
    // One request only: a timeout ends the whole download rather than moving on to the next
    // identity.
    EXPECT_EQ(slow.requests().size(), 1u);
}

TEST(EpgFetch, DecodesContentCodingsItselfAndMovesOnWhenBroken) {
    // Coding names match regardless of case and x-gzip counts as gzip. The content type is passed
    // through as sent, even though it says text/html.
    for (const std::string coding : {"gzip", "x-gzip", "deflate", "Deflate"}) {
        TestHttpServer server([&](const TestRequest&, TestConnection& c) {
            const std::string body =
                coding == "deflate" || coding == "Deflate" ? zelvo::test::deflate_bytes(kGuide) : gzip_bytes(kGuide);
            c.send(http_response(200, body, {{"Content-Encoding", coding}, {"Content-Type", "text/html"}}));
        });
        const auto result = epg_http_get(server.url("/g"), quick());
        EXPECT_EQ(result.body.to_string(), kGuide) << coding;
        EXPECT_EQ(result.content_type, "text/html");
    }
    // the first two identities get a broken gzip coding, the third a good body
    TestHttpServer picky([](const TestRequest& r, TestConnection& c) {
        // The other identities get a body that starts with the gzip header bytes but cannot be
        // inflated. Each such attempt fails and the next identity is tried.
        if (is_profile(r, 2))
            c.send(http_response(200, kGuide));
        else
            c.send(http_response(200, "\x1F\x8B\x08garbage-garbage", {{"Content-Encoding", "gzip"}}));
    });
    EXPECT_EQ(epg_http_get(picky.url("/g"), quick()).body.to_string(), kGuide);
    EXPECT_EQ(picky.requests().size(), 3u);
}

TEST(EpgFetch, BoundsTheDownloadedSize) {
    TestHttpServer big([](const TestRequest&, TestConnection& c) {
        c.send(http_response(200, std::string(64 * 1024, 'x')));
    });
    EpgHttpOptions o = quick();
    o.max_bytes = 4096;
    EXPECT_EQ(fetch_error(big.url("/big"), o), msg::too_large(4096));
    // Going over max_bytes stops at the first identity: a 64 KiB body against a 4096-byte limit is
    // never retried.
    EXPECT_EQ(big.requests().size(), 1u);
    // bodies above the memory threshold are spooled to disk and come back intact
    const std::string large = "<tv>" + std::string(12u << 20, ' ') + "</tv>";
    TestHttpServer spooled([&](const TestRequest&, TestConnection& c) { c.send(http_response(200, large)); });
    const auto result = epg_http_get(spooled.url("/large"), quick());
    // The size comes back as an int64, and head(4) and to_string() read the spooled body back.
    EXPECT_EQ(result.body.size(), static_cast<std::int64_t>(large.size()));
    EXPECT_EQ(result.body.head(4), "<tv>");
    EXPECT_EQ(result.body.to_string(), large);
}

// Each test gets a fresh temp directory, so the cache path starts absent. The fixed clock makes
// loaded_at predictable.
class EpgLoad : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path cache = dir / EPG_CACHE_FILE;
    EpgLoadOptions options() {
        EpgLoadOptions o;
        o.http = quick();
        o.cache_path = cache;
        o.clock = [] { return 1704110400.5; };
        return o;
    }
    std::string load_error(const std::string& source) {
        try {
            load_epg_source(source, options());
        } catch (const EPGLoadError& e) {
            return e.what();
        }
        // Returned when the load succeeds, so any comparison with an expected message fails.
        return "(no EPGLoadError)";
    }
};

TEST_F(EpgLoad, FollowsTheFirstGuideOfAnM3uList) {
    std::string a, b;
    // a and b are captured by reference and filled after construction, because they come from
    // server.url. The handler reads them at request time.
    TestHttpServer server([&](const TestRequest& r, TestConnection& c) {
        // The list starts with a UTF-8 byte-order mark and blank CRLF lines before #EXTM3U, and
        // url-tvg holds two comma-separated guides.
        if (r.target == "/list.m3u")
            c.send(http_response(200, "\xEF\xBB\xBF\r\n\n#EXTM3U url-tvg=\"" + a + ", " + b +
                                          "\"\n#EXTINF:-1,X\nhttp://s/1\n"));
        else if (r.target == "/a.xml")
            c.send(http_response(200, gzip_bytes(kGuide), {{"Content-Type", "application/octet-stream"}}));
        else if (r.target == "/bad.m3u")
            c.send(http_response(200, "#EXTM3U url-tvg='" + a + "'\n"));
        else
            c.send(http_response(404, ""));
    });
    a = server.url("/a.xml");
    b = server.url("/b.xml");
    const auto index = load_epg_source(server.url("/list.m3u"), options());
    EXPECT_EQ(index->program_count(), 1u);
    EXPECT_EQ(index->loaded_at, 1704110400.5);
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.target);
    // Only the first url-tvg entry is fetched; /b.xml, which would answer 404, is never requested.
    EXPECT_EQ(targets, (std::vector<std::string>{"/list.m3u", "/a.xml"}));
    EXPECT_EQ(read_epg_cache(cache)->program_count(), 1u);
    // With the url-tvg value in single quotes the list is not followed, and the load reports an
    // M3U given as a guide.
    EXPECT_EQ(load_error(server.url("/bad.m3u")), msg::M3U_AS_GUIDE);
}

TEST_F(EpgLoad, AsksAnXtreamPanelForItsGuide) {
    TestHttpServer server([](const TestRequest&, TestConnection& c) { c.send(http_response(200, kGuide)); });
    // get.php becomes xmltv.php in the same directory and the type parameter is dropped. The
    // password's %20 is decoded and re-encoded as +.
    load_epg_source(server.url("/p/get.php?username=ana&password=x%201&type=m3u_plus"), options());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/p/xmltv.php?username=ana&password=x+1");
}

TEST_F(EpgLoad, FailedLoadsLeaveThePreviousCacheByteForByte) {
    std::string body = kGuide;
    TestHttpServer server([&](const TestRequest&, TestConnection& c) { c.send(http_response(200, body)); });
    load_epg_source(server.url("/g.xml"), options());
    const std::string before = zelvo::test::read_file(cache);
    // The failures stop at different stages: a wrong root, a month-13 time, no programmes, an
    // unterminated document and a gzip stream cut to 30 bytes.
    const std::string failures[] = {
        "<rss><channel/></rss>",
        "<tv>" + programme("c", "20241301120000", "month 13") + "</tv>",
        "<tv><channel id=\"c\"/></tv>",
        "<tv>" + programme("c", "20240101120000", "T"),
        gzip_bytes(kGuide).substr(0, 30),
    };
    for (const auto& f : failures) {
        body = f;
        EXPECT_ANY_THROW(load_epg_source(server.url("/g.xml"), options()));
        EXPECT_EQ(zelvo::test::read_file(cache), before);
    }
    // body still holds the last failure, the cut gzip, so this checks that case's message.
    EXPECT_EQ(load_error(server.url("/g.xml")), msg::BAD_GZIP);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only the cache file remains, so no failed load left a temporary file behind.
    EXPECT_EQ(entries, 1u);
}

TEST_F(EpgLoad, CancelStopsTheParseAndWritesNothing) {
    std::string big = "<tv>";
    for (int i = 0; i < 40000; ++i) big += programme("c" + std::to_string(i % 50), "20240101120000", "T");
    zelvo::test::write_file(dir / "big.xml", big + "</tv>");
    zelvo::http::CancelToken cancel;
    // The token is cancelled before the call, and the source is a local file. The token set in the
    // HTTP options still stops the load, and the error is an HttpError of kind Cancelled.
    cancel.cancel();
    EpgLoadOptions o = options();
    o.http.cancel = &cancel;
    try {
        load_epg_source((dir / "big.xml").string(), o);
        ADD_FAILURE() << "not cancelled";
    } catch (const zelvo::http::HttpError& e) {
        EXPECT_EQ(e.kind(), zelvo::http::HttpError::Kind::Cancelled);
    }
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(EpgLoad, ReadsLocalFiles) {
    zelvo::test::write_file(dir / "guia.xml", kGuide);
    // Spaces around the source are trimmed.
    EXPECT_EQ(load_epg_source("  " + (dir / "guia.xml").string() + " ", options())->program_count(), 1u);
    {
        // The leading ~ is expanded from HOME.
        zelvo::test::ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(load_epg_source("~/guia.xml", options())->program_count(), 1u);
    }
    EXPECT_EQ(load_error((dir / "missing.xml").string()), msg::FILE_NOT_FOUND);
    // A directory is reported the same way as a missing file.
    EXPECT_EQ(load_error(dir.path().string()), msg::FILE_NOT_FOUND);
    zelvo::test::write_file(dir / "guia.xml.gz", gzip_bytes(kGuide));
    EXPECT_EQ(load_epg_source((dir / "guia.xml.gz").string(), options())->program_count(), 1u);
}

TEST(EpgErrors, FriendlyTextsAndARedactedReport) {
    TempDir dir;
    const auto log = dir / EPG_ERROR_LOG;
    // Each exception goes through epg_error_report and then friendly_epg_error, which also writes
    // the report to log.
    auto friendly = [&](std::exception_ptr e) { return friendly_epg_error(epg_error_report(e), log); };
    // An EPGLoadError shows its own message, while the other types map to fixed texts. A cancelled
    // HttpError shares the HTTP text.
    EXPECT_EQ(friendly(std::make_exception_ptr(EPGLoadError(msg::NO_TV_ROOT))), msg::NO_TV_ROOT);
    EXPECT_EQ(friendly(std::make_exception_ptr(EpgValueError("time data"))), msg::FRIENDLY_GENERIC);
    EXPECT_EQ(friendly(std::make_exception_ptr(
                  zelvo::http::HttpError(zelvo::http::HttpError::Kind::Timeout, "Tempo esgotado"))),
              msg::FRIENDLY_TIMEOUT);
    EXPECT_EQ(friendly(std::make_exception_ptr(
                  zelvo::http::HttpError(zelvo::http::HttpError::Kind::Cancelled, "cancelada"))),
              msg::FRIENDLY_HTTP);
    EXPECT_EQ(friendly(std::make_exception_ptr(std::filesystem::filesystem_error(
                  "x", std::make_error_code(std::errc::no_such_file_or_directory)))),
              msg::FRIENDLY_FILE);
    const std::string secret_url = "http://h:1/get.php?username=joe&password=s3cret";
    EXPECT_EQ(friendly(std::make_exception_ptr(std::runtime_error("falhou em " + secret_url))),
              msg::FRIENDLY_GENERIC);
    // The log keeps the message text, but the username and password from the URL are removed.
    const std::string written = zelvo::test::read_file(log);
    EXPECT_NE(written.find("falhou em"), std::string::npos);
    EXPECT_EQ(written.find("s3cret"), std::string::npos) << written;
    EXPECT_EQ(written.find("joe"), std::string::npos) << written;
    // the shown text is the one after the last marker, to the end of its line
    EXPECT_EQ(friendly_epg_error("a\nEPGLoadError: primeiro\nEPGLoadError:  segundo \nfim", log), "segundo");
    // an unwritable log does not hide the message
    zelvo::test::write_file(dir / "file", "x");
    // The log path's parent is a regular file, so writing the log fails, yet the message is still
    // returned.
    EXPECT_EQ(friendly_epg_error("EPGLoadError: m", dir / "file" / "epg_error.log"), "m");
}

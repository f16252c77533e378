/*
 * Exercises the Xtream provider client against a local test peer that records each query so the
 * tests can compare what was sent. Covered: query strings and their key order, missing account
 * fields, and building live then film channels from JSON lists. Also covered: the series summary,
 * failures on bad or slow replies without leaking the password, and protected storage of secrets
 * in the config files.
 */
#include "core/provider/provider.h"

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "core/security.h"
#include "support/provider_peer.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::provider;
using namespace zelvo::test;
using namespace std::chrono_literals;

namespace {

// Holds &, =, +, #, a space, a non-ASCII letter, / and ?, so both query encoding and path encoding
// are tested.
const char* kPassword = "p&s=w+d#1 é/x?";

// Four live entries: a full one, one with nulls and a string id, one without stream_id (skipped),
// and one with nested arrays and objects.
const char* kLive = R"([
 {"num":1,"name":"Canal Um","stream_type":"live","stream_id":42,"stream_icon":"http://logo/1.png",
  "epg_channel_id":"um.br","category_id":"7","tv_archive":1,"tv_archive_duration":"3"},
 {"name":null,"stream_id":"43","stream_icon":null,"epg_channel_id":null,"category_id":null,
  "tv_archive":null,"direct_source":""},
 {"name":"Sem id","category_id":"7"},
 {"name":"Aninhado","stream_id":44,"category_ids":[7,8],"extra":{"a":[1,{"b":2}]}}
])";
// The second film has no name and a null container, so the defaults apply.
const char* kVod = R"([
 {"name":"Filme A","stream_id":900,"container_extension":"mkv","category_id":"3","stream_icon":""},
 {"stream_id":901,"category_id":"3","container_extension":null}
])";
const char* kUserInfo = R"({"user_info":{"username":"ana","password":"p&s=w+d#1 é/x?","status":"Active",
 "max_connections":"2","active_cons":0,"exp_date":null},"server_info":{"url":"x","port":"80"}})";

// Base URL padded with spaces and a doubled trailing slash that must be trimmed.
ProviderConfig account(const ProviderPeer& peer) { return {"  " + peer.base() + "//  ", "ana", kPassword}; }

// Dumps every channel, one per line, for assertion messages.
std::string all_text(const ImportResult& r) {
    std::string out;
    for (const auto& c : r.channels) out += c.to_json().dump() + "\n";
    return out;
}

class ProviderTest : public ::testing::Test {
protected:
    // Sends the app log to the temp dir so the tests can search it for counts and leaked secrets.
    void SetUp() override { app_log::reopen_for_tests(log_dir_ / "app.log", true); }
    std::string log_text() { return read_file(log_dir_ / "app.log"); }
    TempDir log_dir_;
    ProviderPeer peer_;
    http::Client client_;
};

}  // namespace

TEST_F(ProviderTest, CallSendsKeysInOrderWithSecretsIntact) {
    peer_.set_json("", kUserInfo);
    peer_.set_json("get_series", "[]");
    ProviderConfig cfg = account(peer_);
    // After trimming, there is no doubled slash before player_api.
    EXPECT_EQ(xtream_url(cfg).find("//player_api"), std::string::npos);
    json reply = xtream_call(client_, cfg);
    xtream_call(client_, cfg, "get_series", {{"category_id", "a b&c"}});
    auto q = peer_.queries();
    ASSERT_EQ(q.size(), 2u);
    // Keys arrive in this order, with the password decoded back to exactly its value.
    EXPECT_EQ(q[0], (Query{{"username", "ana"}, {"password", kPassword}}));
    EXPECT_EQ(q[1], (Query{{"username", "ana"}, {"password", kPassword}, {"action", "get_series"},
                           {"category_id", "a b&c"}}));
    // null counts as missing; numbers show as their text
    EXPECT_EQ(test_text(reply), "Status: Active\nConexões máximas: 2\nConexões ativas: 0\nExpira: ?");
    // A reply with no user_info gives "?" for each field.
    EXPECT_EQ(test_text(json::array()), "Status: ?\nConexões máximas: ?\nConexões ativas: ?\nExpira: ?");
}

TEST_F(ProviderTest, MissingAccountFieldsAskForThem) {
    // A server of " / " trims to empty, and each empty field on its own is enough to refuse.
    for (ProviderConfig cfg : {ProviderConfig{" / ", "a", "b"}, ProviderConfig{"http://x", "", "b"},
                               ProviderConfig{"http://x", "a", ""}}) {
        try {
            xtream_call(client_, cfg);
            ADD_FAILURE() << "no error";
        } catch (const ProviderError& e) {
            EXPECT_STREQ(e.what(), "Configure servidor, usuário e senha.");
        }
    }
    // Refused before any request reaches the peer.
    EXPECT_TRUE(peer_.queries().empty());
}

TEST_F(ProviderTest, ImportBuildsLiveThenFilmRecords) {
    peer_.set_json("get_live_streams", kLive);
    peer_.set_json("get_vod_streams", kVod);
    ProviderConfig cfg = account(peer_);
    ImportResult r = xtream_import_live_vod(client_, cfg);
    // Four live entries minus the one without stream_id, plus two films.
    ASSERT_EQ(r.channels.size(), 5u) << all_text(r);
    EXPECT_EQ(r.skipped, 1u);
    const std::string base = trim_base(cfg.base_url);
    // The password as a path segment: #, space, / and ? are encoded, while &, =, + and é are kept.
    const std::string path = "/ana/p&s=w+d%231%20é%2Fx%3F/";
    const Channel& live = r.channels[0];
    EXPECT_EQ(live.name(), "Canal Um");
    // The group is "LIVE | " plus the category id, which is empty when the id is null.
    EXPECT_EQ(live.group(), "LIVE | 7");
    EXPECT_EQ(live.logo(), "http://logo/1.png");
    EXPECT_EQ(live.url(), base + "/live" + path + "42.ts");
    EXPECT_EQ(live.attr_or("provider"), "xtream");
    EXPECT_EQ(live.attr_or("stream_id"), "42");
    EXPECT_EQ(live.attr_or("tvg-id"), "um.br");
    EXPECT_EQ(live.attr_or("tv_archive"), "1");
    EXPECT_EQ(live.attr_or("tv_archive_duration"), "3");
    const Channel& bare = r.channels[1];  // nulls read as missing
    // With no name, the channel is "Canal " plus the stream id.
    EXPECT_EQ(bare.name(), "Canal 43");
    EXPECT_EQ(bare.group(), "LIVE | ");
    EXPECT_EQ(bare.logo(), "");
    EXPECT_EQ(bare.attr_or("tvg-id", "absent"), "");
    EXPECT_EQ(bare.attr_or("tv_archive"), "0");
    EXPECT_EQ(bare.attr_or("tv_archive_duration"), "0");
    EXPECT_EQ(r.channels[2].name(), "Aninhado");  // nested members do not disturb the record
    EXPECT_EQ(r.channels[3].url(), base + "/movie" + path + "900.mkv");
    EXPECT_EQ(r.channels[3].group(), "FILMES | 3");
    // A film record carries only two attributes.
    EXPECT_EQ(r.channels[3].attr_count(), 2u);
    EXPECT_EQ(r.channels[4].name(), "Filme 901");
    // A null container extension falls back to mp4.
    EXPECT_EQ(r.channels[4].url(), base + "/movie" + path + "901.mp4");
    // The skipped entry is reported in the log.
    EXPECT_NE(log_text().find("1 entradas sem stream_id"), std::string::npos);
}

TEST_F(ProviderTest, SeriesTextCountsAllAndNamesTheFirstThousand) {
    json series = json::array();
    // 1005 series: the text counts all of them but names only S0 to S999.
    for (int i = 0; i < 1005; ++i) series.push_back({{"series_id", i}, {"name", "S" + std::to_string(i)}});
    peer_.set_json("get_series", series.dump());
    std::string text = series_text(xtream_call(client_, account(peer_), "get_series", {}, kSeriesBounds));
    EXPECT_EQ(text.rfind("1005 séries disponíveis.\n\nS0\nS1\n", 0), 0u);
    EXPECT_NE(text.find("\nS999"), std::string::npos);
    EXPECT_EQ(text.find("S1000"), std::string::npos);
    // A reply that is not an array is refused.
    EXPECT_THROW(series_text(json::object()), ProviderError);
}

TEST_F(ProviderTest, BadRepliesFailClearlyWithoutPartialImportOrSecrets) {
    // 2 << 20 = 2 MiB of spaces, twice the 1 << 20 bytes given in tight.
    const std::string big(2 << 20, ' ');
    struct Case {
        const char* name;
        ProviderPeer::Reply vod;
        const char* text;  // a part of the expected message
    };
    const Case cases[] = {
        {"html", [](TestConnection& c) { c.send(http_response(200, "<html><body>erro</body></html>")); },
         "formato inesperado (get_vod_streams)"},
        {"cut json", [](TestConnection& c) { c.send(http_response(200, R"([{"stream_id":1,"na)")); },
         "formato inesperado (get_vod_streams)"},
        {"object for list", [](TestConnection& c) { c.send(http_response(200, R"({"user_info":{}})")); },
         "formato inesperado (get_vod_streams)"},
        {"list of scalars", [](TestConnection& c) { c.send(http_response(200, "[1,2]")); },
         "formato inesperado (get_vod_streams)"},
        {"401", [](TestConnection& c) { c.send(http_response(401, "no")); }, "HTTP 401"},
        {"500", [](TestConnection& c) { c.send(http_response(500, "boom")); }, "HTTP 500"},
        {"over cap", [&](TestConnection& c) { c.send(http_response(200, "[" + big + "]")); }, "grande demais"},
        {"trickled past deadline",
         [](TestConnection& c) {
             // Promises 100000 bytes, then sends one space every 100 ms until the peer stops, so
             // the reply never completes within the time limits.
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n[");
             while (c.send(" ") && c.pause_ms(100)) {}
         },
         "Tempo esgotado"},
    };
    peer_.set_json("get_live_streams", kLive);
    // The last field, 1 << 20 bytes, is the size the over-cap case exceeds.
    const Bounds tight{2s, 1500ms, 1LL << 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer_.set_reply("get_vod_streams", c.vod);
        try {
            // The live list succeeds first, so each case fails on the film call, and no partial
            // result may come back.
            xtream_import_live_vod(client_, account(peer_), nullptr, tight);
            ADD_FAILURE() << "imported";
        } catch (const ProviderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            // Neither fragment of the password appears in the message.
            EXPECT_EQ(std::string(e.what()).find("p&s"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("w+d"), std::string::npos) << e.what();
        }
    }
    // Nor in the log written during all eight failures.
    EXPECT_EQ(log_text().find("w+d"), std::string::npos);
}

TEST(ProviderConfigTest, PlainSecretsAreRewrittenProtectedAndTrimRulesHold) {
    TempDir dir;
    write_file(dir / "provider.json", R"({"base_url":"http://h","username":"u","password":"plain-pass"})");
    // The first load returns the plain password and rewrites the file with it protected.
    ProviderConfig cfg = load_provider(dir / "provider.json");
    EXPECT_EQ(cfg.password, "plain-pass");
    std::string stored = read_file(dir / "provider.json");
    EXPECT_EQ(stored.find("plain-pass"), std::string::npos);
    EXPECT_EQ(load_provider(dir / "provider.json").password, "plain-pass");
    // A second load leaves the already protected file unchanged, byte for byte.
    EXPECT_EQ(read_file(dir / "provider.json"), stored);  // protected values are not rewritten

    write_file(dir / "sync.json", R"({"endpoint":"http://s","token":"tok-123"})");
    EXPECT_EQ(load_sync(dir / "sync.json").token, "tok-123");
    EXPECT_EQ(read_file(dir / "sync.json").find("tok-123"), std::string::npos);

    // a damaged file reads as defaults
    write_file(dir / "provider.json", "[1,");
    cfg = load_provider(dir / "provider.json");
    EXPECT_EQ(cfg.base_url, "");
    EXPECT_EQ(cfg.password, "");

    // Spaces and every trailing slash are removed; the port stays.
    EXPECT_EQ(trim_base(" http://h:80/// "), "http://h:80");
    // /, ?, #, % and space are percent-encoded.
    EXPECT_EQ(path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
}

// The remote's interface without sockets: the code, the routes, the cuts, the search, the JSON and
// the attempt limiter on an injected clock.
#include <gtest/gtest.h>

#include <set>

#include "core/base64.h"
#include "core/remote_api.h"

using namespace zelvo;
using namespace zelvo::remote;

namespace {

// Twelve characters from the same URL-safe alphabet make_token draws from.
const std::string kToken = "AbCdEfGhIj-_";

// Each channel gets a distinct URL from its index, all in group "G".
ChannelList names_list(const std::vector<std::string>& names) {
    std::vector<Channel> records;
    for (std::size_t i = 0; i < names.size(); ++i)
        records.push_back(Channel::make(names[i], "G", "", "http://127.0.0.1:9/" + std::to_string(i)));
    return std::make_shared<const std::vector<Channel>>(std::move(records));
}

// Rows map position i to channel i; the default state has name "Canal 1", an empty EPG and volume
// 40.
std::shared_ptr<const Snapshot> snapshot_of(const std::vector<std::string>& names, State state = {"Canal 1", "", 40}) {
    std::vector<std::size_t> rows(names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return make_snapshot(std::move(state), names_list(names), std::move(rows));
}

// The limiter reads the clock through a lambda capturing this, so a Limiter must stay where it was
// built; tests move time by changing now.
struct Limiter {
    std::int64_t now = 1'000;
    AttemptLimiter limiter{[this] { return now; }};
};

// "<page>" is the body "/" returns when the code matches; the peer address is what the limiter
// counts failures by.
Response get(const std::string& path, const std::string& query, const Snapshot& s, AttemptLimiter& l,
             const std::string& peer = "10.0.0.1") {
    return handle({path, query, peer}, kToken, s, "<page>", l);
}

}  // namespace

// 9 random bytes encode to exactly 12 base64url characters with no padding; all 50 draws must
// differ.
TEST(RemoteApi, TokenIsTwelveUrlSafeCharactersFromNineRandomBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto t = make_token();
        ASSERT_EQ(t.size(), 12u);
        EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 50u);
    // '-' and '_' stand for the two values past letters and digits, and "ab" encodes to three
    // characters without '=' padding.
    EXPECT_EQ(base64url_encode("\xfb\xff\xbf"), "-_-_");
    EXPECT_EQ(base64url_encode("ab"), "YWI");
}

TEST(RemoteApi, RouteTableAndCodeCheck) {
    Limiter l;
    auto s = snapshot_of({"Um", "Dois"}, {"Um", "Agora: Jornal", 55});
    struct Case {
        std::string path, query;
        int status;
        std::string content_type, body;
    };
    const std::string json = "application/json; charset=utf-8";
    const std::string forbidden = R"({"error":"codigo invalido"})";
    // The code is checked before any route: without it every path gets 403, with it unknown or
    // dotted paths get 404 and "{}". The t value is percent-decoded and must match exactly, and
    // only the first t counts. q matches names case-insensitively; i is the row and n the 1-based
    // number.
    const std::vector<Case> cases = {
        {"/", "", 403, json, forbidden},
        {"/", "t=" + kToken, 200, "text/html; charset=utf-8", "<page>"},
        {"/", "t=wrong", 403, json, forbidden},
        {"/", "t=" + kToken + "x", 403, json, forbidden},
        {"/", "t=", 403, json, forbidden},
        {"/", "t=AbCdEfGhIj-%C3%A9", 403, json, forbidden},          // non-ASCII
        {"/", "t=AbCdEfGhIj-%5F", 200, "text/html; charset=utf-8", "<page>"},  // percent-decoded
        {"/", "t=bad&t=" + kToken, 403, json, forbidden},             // the first value counts
        {"/", "t=" + kToken + "&t=bad", 200, "text/html; charset=utf-8", "<page>"},
        {"/api/state", "t=" + kToken, 200, json, R"({"state":{"name":"Um","epg":"Agora: Jornal","volume":55}})"},
        {"/api/state", "", 403, json, forbidden},
        {"/api/cmd", "t=" + kToken + "&c=next", 200, json,
         R"({"ok":true,"state":{"name":"Um","epg":"Agora: Jornal","volume":55}})"},
        {"/api/channels", "t=" + kToken + "&q=DO", 200, json, R"({"items":[{"i":1,"n":2,"name":"Dois"}]})"},
        {"/api/channels", "t=" + kToken, 200, json,
         R"({"items":[{"i":0,"n":1,"name":"Um"},{"i":1,"n":2,"name":"Dois"}]})"},
        {"/index.html", "t=" + kToken, 404, json, "{}"},
        {"/index.html", "", 403, json, forbidden},
        {"/../etc/passwd", "t=" + kToken, 404, json, "{}"},
        {"/%2e%2e/", "t=" + kToken, 404, json, "{}"},
        {"/api/state/../cmd", "t=" + kToken, 404, json, "{}"},
        {"/api/state/../cmd", "", 403, json, forbidden},
    };
    for (const auto& c : cases) {
        // A fresh address per case keeps the limiter out of the table.
        Limiter fresh;
        auto r = get(c.path, c.query, *s, fresh.limiter);
        EXPECT_EQ(r.status, c.status) << c.path << "?" << c.query;
        EXPECT_EQ(r.content_type, c.content_type) << c.path << "?" << c.query;
        EXPECT_EQ(r.body, c.body) << c.path << "?" << c.query;
        // Only a successful /api/cmd yields a command for the caller to run.
        EXPECT_EQ(r.command.has_value(), c.path == "/api/cmd" && c.status == 200);
    }
}

TEST(RemoteApi, CommandAndValueCutsAndFirstValues) {
    Limiter l;
    auto s = snapshot_of({"Um"});
    struct Case {
        std::string query, command, value;
    };
    // Commands keep 20 characters and values 40; of repeated v only the first counts, and %20 and
    // %2B decode to a space and '+'.
    const std::vector<Case> cases = {
        {"c=next", "next", ""},
        {"c=nextnextnextnextnextX", "nextnextnextnextnext", ""},  // 20 characters kept
        {"c=number&v=12&v=13", "number", "12"},
        {"c=play_index&v=%201%2B", "play_index", " 1+"},
        {"c=x&v=" + std::string(50, '7'), "x", std::string(40, '7')},
        {"c=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9"
         "%C3%A9%C3%A9%C3%A9%C3%A9",
         [] {
             // Twenty é of two bytes each: the cut counts characters, so 40 bytes are kept, not
             // 20.
             std::string e;
             for (int i = 0; i < 20; ++i) e += "\xc3\xa9";
             return e;
         }(),
         ""},  // cut by characters, not bytes
        {"", "", ""},
    };
    // An empty query still yields a command, with empty text and value.
    for (const auto& c : cases) {
        auto r = get("/api/cmd", "t=" + kToken + "&" + c.query, *s, l.limiter);
        ASSERT_TRUE(r.command) << c.query;
        EXPECT_EQ(r.command->command, c.command) << c.query;
        EXPECT_EQ(r.command->value, c.value) << c.query;
    }
    // parse_digits accepts only plain ASCII digits, leading zeros included; signs, spaces,
    // exponents, trailing letters, empty text and this 14-digit number all give nullopt.
    for (const auto& [text, digits] : std::vector<std::pair<std::string, std::optional<std::size_t>>>{
             {"3", 3}, {"0", 0}, {"0042", 42}, {"", std::nullopt}, {"-1", std::nullopt}, {" 5", std::nullopt},
             {"1e3", std::nullopt}, {"3a", std::nullopt}, {"+1", std::nullopt}, {"99999999999999", std::nullopt}})
        EXPECT_EQ(parse_digits(text), digits) << text;
}

TEST(RemoteApi, SearchKeepsListOrderAndTheCaps) {
    // 300 matches among 6000 rows: the first 150 in order; only 5000 rows are offered at all.
    std::vector<std::string> names;
    // Rows with i % 20 == 3 are "Esporte i": 300 in 6000, 250 within the first 5000.
    for (int i = 0; i < 6000; ++i) names.push_back(i % 20 == 3 ? "Esporte " + std::to_string(i) : "Canal " + std::to_string(i));
    names[5500] = "Unico depois do corte";
    names[7] = "";
    auto s = snapshot_of(names);
    // The snapshot keeps only 5000 rows, numbered 1 to 5000, and an empty name shows as "Canal".
    EXPECT_EQ(s->channels.size(), 5000u);
    EXPECT_EQ(s->channels[7].name, "Canal");
    EXPECT_EQ(s->channels[4999].number, 5000);
    Limiter l;
    auto items = nlohmann::json::parse(get("/api/channels", "t=" + kToken + "&q=esp", *s, l.limiter).body)["items"];
    ASSERT_EQ(items.size(), 150u);
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Match k is row 3 + 20k with a number one higher; the 150 cap stops at row 2983.
        EXPECT_EQ(items[k]["i"], 3 + 20 * k);
        EXPECT_EQ(items[k]["n"], 4 + 20 * k);
    }
    // Without a query the list is capped at 150 too.
    EXPECT_EQ(nlohmann::json::parse(get("/api/channels", "t=" + kToken, *s, l.limiter).body)["items"].size(), 150u);
    // The only "Unico" row is 5500, past the cut, so the search finds nothing.
    EXPECT_EQ(get("/api/channels", "t=" + kToken + "&q=Unico", *s, l.limiter).body, R"({"items":[]})");
    // The records behind the rows, for play_index: only what the phone was offered.
    ASSERT_TRUE(s->record(4999));
    EXPECT_EQ(s->record(4999)->name(), "Canal 4999");
    // record() covers only the 5000 offered rows.
    EXPECT_FALSE(s->record(5000));
}

TEST(RemoteApi, JsonEscapesEverythingOutsideAscii) {
    auto s = snapshot_of({"Canal Ação", "Música \xf0\x9f\x8e\xb5", "<b>\"x\"</b>", "bad \xff byte"},
                         {"Notícias", "Agora: Café", 100});
    EXPECT_EQ(state_json(s->state), R"({"name":"Not\u00edcias","epg":"Agora: Caf\u00e9","volume":100})");
    const auto body = channels_json(*s, "");
    EXPECT_NE(body.find(R"("name":"Canal A\u00e7\u00e3o")"), std::string::npos) << body;
    // A character beyond the BMP is written as a surrogate pair.
    EXPECT_NE(body.find(R"("name":"M\u00fasica \ud83c\udfb5")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("name":"<b>\"x\"</b>")"), std::string::npos) << body;
    // An invalid byte becomes U+FFFD, while < and > pass unchanged and " gets only the JSON
    // escape.
    EXPECT_NE(body.find(R"("name":"bad \ufffd byte")"), std::string::npos) << body;
    for (unsigned char c : body) EXPECT_LT(c, 0x80);
    // Lower-casing for the search is not ASCII-only.
    EXPECT_NE(channels_json(*s, "AÇÃO").find("\"i\":0"), std::string::npos);
}

TEST(RemoteApi, LimiterBlocksAnAddressAfterTenFailuresForAMinute) {
    Limiter l;
    auto s = snapshot_of({"Um"});
    const std::string ok = "t=" + kToken;
    // Ten failures from "a", alternating a missing code and a wrong one.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(get("/api/state", i % 2 ? "t=no" : "", *s, l.limiter, "a").status, 403);
    auto blocked = get("/api/state", ok, *s, l.limiter, "a");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, R"({"error":"muitas tentativas"})");
    // A blocked peer gets no command even with the right code.
    EXPECT_EQ(get("/api/cmd", ok + "&c=next", *s, l.limiter, "a").command, std::nullopt);
    EXPECT_EQ(get("/api/state", ok, *s, l.limiter, "b").status, 200);  // others unaffected
    // On the injected clock, with no time passed since the failures, the block still holds 59999
    // units later and lifts one unit after that.
    l.now += 59'999;
    EXPECT_EQ(get("/api/state", ok, *s, l.limiter, "a").status, 429);
    l.now += 1;
    EXPECT_EQ(get("/api/state", ok, *s, l.limiter, "a").status, 200);

    // Failures spread over more than a minute never add up to ten.
    for (int i = 0; i < 30; ++i) {
        // Failures 7000 apart put at most nine in any 60000 window (0 to 56000), so thirty of them
        // never block.
        EXPECT_EQ(get("/", "", *s, l.limiter, "slow").status, 403);
        l.now += 7'000;
    }
    EXPECT_EQ(get("/", ok, *s, l.limiter, "slow").status, 200);

    // At most 256 addresses: the oldest goes first and starts again from nothing.
    Limiter m;
    // "first" gets nine failures at time 1000, one short of a block.
    for (int i = 0; i < 9; ++i) m.limiter.failure("first");
    for (int a = 0; a < 256; ++a) {
        m.now += 1;
        m.limiter.failure("addr" + std::to_string(a));
    }
    // Adding the 256th new address evicted "first", the oldest, keeping the count at 256.
    EXPECT_EQ(m.limiter.tracked(), 256u);
    m.limiter.failure("first");
    // "first" comes back with a single failure, so it is not blocked.
    EXPECT_FALSE(m.limiter.blocked("first"));
}

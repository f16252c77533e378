/*
 * Tests the sync client against an in-process HTTP peer. sync_request must trim the endpoint and
 * token, send the token only in kSyncHeader, and refuse a blank endpoint. A payload built from one
 * data folder, posted and then fetched back, must rewrite another folder's profiles, history and
 * collections to match. Replies carrying no data return false, and members of the wrong type throw
 * an error naming that member, with no file touched either way. SyncPeer keeps the last POST body
 * and serves it inside "data" on GET unless the test has set a fixed reply.
 */
#include "core/provider/sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/storage.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::provider;
using namespace zelvo::test;

namespace {

// Stores what is posted; a GET answers {"data": <last post>} or the reply set by the test.
class SyncPeer {
public:
    // The handler and answer() can run on different threads, so stored_ and fixed_ are read and
    // written only under mu_. The reply is built under the lock and sent after it is released.
    SyncPeer()
        : server_([this](const TestRequest& r, TestConnection& c) {
              std::string body;
              {
                  std::lock_guard lock(mu_);
                  if (r.method == "POST") stored_ = r.body;
                  // A fixed reply set by the test wins. Otherwise nothing stored gives an empty
                  // body, and a stored {"a":1} is served as {"ok":true,"data":{"a":1}}.
                  body = fixed_.empty() ? (stored_.empty() ? "" : "{\"ok\":true,\"data\":" + stored_ + "}") : fixed_;
                  // A POST is always acknowledged with {"ok":true} and never echoes what it
                  // stored.
                  if (r.method == "POST") body = "{\"ok\":true}";
              }
              c.send(http_response(200, body, {{"Content-Type", "application/json"}}));
          }) {}
    void answer(std::string body) {
        std::lock_guard lock(mu_);
        fixed_ = std::move(body);
    }
    std::string url() const { return server_.url("/zelvo_sync.php"); }
    TestHttpServer& server() { return server_; }

private:
    // These are declared before server_, so they are built before the handler exists and destroyed
    // after server_.
    std::mutex mu_;
    std::string stored_, fixed_;
    TestHttpServer server_;
};

// Every file's content depends on the tag, so folders filled with different tags differ in all
// three files.
void fill(const TempDir& dir, const std::string& tag) {
    storage::save_json(dir / "profiles.json", json{{"active", tag}, {"profiles", {{tag, json::array({"http://a/" + tag})}}}});
    storage::save_json(dir / "history.json", json{{tag, json::array({{{"name", "h-" + tag}}})}});
    storage::save_json(dir / "favorite_collections.json", json{{"Geral", json::array({"c-" + tag})}});
}

// Joins the raw text of the three files, so any byte change in any of them shows up as a different
// string.
std::string files(const TempDir& dir) {
    return read_file(dir / "profiles.json") + "|" + read_file(dir / "history.json") + "|" +
           read_file(dir / "favorite_collections.json");
}

}  // namespace

// Two requests reach the peer, so the URL with surrounding spaces was trimmed rather than
// rejected. The empty token sends no header, and " tok-9 " arrives trimmed and only in the header,
// never in the request target.
TEST(SyncTest, TokenOnlyInItsHeaderAndEndpointRequired) {
    SyncPeer peer;
    http::Client client;
    sync_request(client, {" " + peer.url() + " ", ""}, "GET");
    sync_request(client, {peer.url(), " tok-9 "}, "GET");
    auto reqs = peer.server().requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[0].has_header(kSyncHeader));
    EXPECT_EQ(reqs[1].header(kSyncHeader), "tok-9");
    EXPECT_EQ(reqs[1].target.find("tok"), std::string::npos);
    try {
        // A blank endpoint throws before any request goes out, which is why the peer holds only
        // two requests.
        sync_request(client, {"  ", "t"}, "GET");
        ADD_FAILURE();
    } catch (const ProviderError& e) {
        EXPECT_STREQ(e.what(), "Configure o endpoint.");
    }
}

TEST(SyncTest, RoundTripBetweenTwoDataFolders) {
    SyncPeer peer;
    http::Client client;
    TempDir a, b;
    fill(a, "A");
    fill(b, "B");
    // The payload is taken from folder a only; folder b's own contents must be fully replaced by
    // the GET that follows.
    json payload = sync_payload(a.path());
    EXPECT_EQ(payload["version"], 1);
    sync_request(client, {peer.url(), "t"}, "POST", &payload);
    // apply_sync_data returns true when the reply carried data it wrote into b.
    EXPECT_TRUE(apply_sync_data(b.path(), sync_request(client, {peer.url(), "t"}, "GET")));
    EXPECT_EQ(storage::load_json(b / "profiles.json"), storage::load_json(a / "profiles.json"));
    EXPECT_EQ(storage::load_json(b / "history.json"), storage::load_json(a / "history.json"));
    EXPECT_EQ(storage::load_json(b / "favorite_collections.json"),
              storage::load_json(a / "favorite_collections.json"));
}

TEST(SyncTest, NoDataOrWrongShapesChangeNothing) {
    SyncPeer peer;
    http::Client client;
    TempDir dir;
    fill(dir, "A");
    const std::string before = files(dir);
    // Each of these replies counts as no data: an empty body, no "data", a null or empty "data",
    // and a top-level array. apply_sync_data returns false for each without throwing.
    for (const char* empty : {"", "{}", R"({"data":null})", R"({"data":{}})", "[1,2]"}) {
        peer.answer(empty);
        EXPECT_FALSE(apply_sync_data(dir.path(), sync_request(client, {peer.url(), ""}, "GET"))) << empty;
    }
    struct Bad {
        const char* reply;
        const char* member;
    };
    // A present member of the wrong type throws a ProviderError naming that member. A "data" that
    // is an array is also an error, unlike a top-level array.
    for (auto [reply, member] : {Bad{R"({"data":{"profiles":[1],"history":{}}})", "profiles"},
                                 Bad{R"({"data":{"profiles":{},"history":"x"}})", "history"},
                                 Bad{R"({"data":{"history":{},"collections":7}})", "collections"},
                                 Bad{R"({"data":[1]})", "data"}}) {
        peer.answer(reply);
        try {
            apply_sync_data(dir.path(), sync_request(client, {peer.url(), ""}, "GET"));
            ADD_FAILURE() << reply;
        } catch (const ProviderError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("dados de sincronização inválidos (") + member + ")");
        }
    }
    // The files are byte-identical after all nine replies, so neither the empty replies nor the
    // rejected ones wrote anything.
    EXPECT_EQ(files(dir), before);
}

TEST(SyncTest, FailedWriteIsAnError) {
    TempDir dir;
    // A directory in place of history.json makes writing that file fail, and the failure must
    // surface as a ProviderError.
    std::filesystem::create_directories(dir / "history.json" / "inner");
    EXPECT_THROW(apply_sync_data(dir.path(), json::parse(R"({"data":{"history":{"a":[]}}})")), ProviderError);
}

#pragma once
// A loopback player_api.php peer: one reply per action (raw bytes or a handler), every query
// recorded decoded, and a gate that holds replies until the test lets them go.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace zelvo::test {

using Query = std::vector<std::pair<std::string, std::string>>;
// "a=1&b=x+y%26" decoded in order.
Query decode_query(std::string_view query);
std::string query_value(const Query& q, std::string_view key);

class ProviderPeer {
public:
    using Reply = std::function<void(TestConnection&)>;
    explicit ProviderPeer(bool tls = false);
    ~ProviderPeer();

    // The body answered for action ("" for the call without one).
    void set_json(const std::string& action, std::string body, int status = 200);
    void set_reply(const std::string& action, Reply reply);
    // While held, requests wait (counted in waiting()) until release().
    void hold();
    void release();
    int waiting() const;

    std::string base() const { return server_.url("/"); }
    std::vector<Query> queries() const;
    TestHttpServer& server() { return server_; }

private:
    void handle(const TestRequest& req, TestConnection& conn);
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Reply> replies_;
    std::vector<Query> queries_;
    bool held_ = false;
    int waiting_ = 0;
    TestHttpServer server_;
};

}  // namespace zelvo::test

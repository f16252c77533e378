/*
 * Serves scripted player_api.php replies: each request's query is decoded and recorded, waits
 * while the gate is held, then gets the reply set for its action, or a 404. mu_ guards the state
 * shared between the test's thread and the server threads running handle, and cv_ wakes the
 * waiters.
 */
#include "support/provider_peer.h"

namespace zelvo::test {

Query decode_query(std::string_view query) {
    auto decode = [](std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size()) {
                // %XX becomes the byte with that hex value and + a space: "x+y%26" decodes to "x
                // y&".
                out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    Query q;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        q.emplace_back(decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return q;
}

std::string query_value(const Query& q, std::string_view key) {
    for (const auto& [k, v] : q)
        if (k == key) return v;
    // A missing key gives "" too, so a request with no action uses the reply set for "".
    return {};
}

ProviderPeer::ProviderPeer(bool tls)
    : server_([this](const TestRequest& r, TestConnection& c) { handle(r, c); }, tls) {}

ProviderPeer::~ProviderPeer() {
    // Opens the gate first so no handler is left waiting on cv_ while the server stops.
    release();
    server_.stop();
}

void ProviderPeer::set_json(const std::string& action, std::string body, int status) {
    set_reply(action, [body = std::move(body), status](TestConnection& c) {
        c.send(http_response(status, body, {{"Content-Type", "application/json"}}));
    });
}

void ProviderPeer::set_reply(const std::string& action, Reply reply) {
    std::lock_guard lock(mu_);
    replies_[action] = std::move(reply);
}

void ProviderPeer::hold() {
    std::lock_guard lock(mu_);
    held_ = true;
}

void ProviderPeer::release() {
    {
        std::lock_guard lock(mu_);
        held_ = false;
    }
    cv_.notify_all();
}

int ProviderPeer::waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
}

std::vector<Query> ProviderPeer::queries() const {
    std::lock_guard lock(mu_);
    return queries_;
}

void ProviderPeer::handle(const TestRequest& req, TestConnection& conn) {
    auto q = req.target.find('?');
    Query query = q == std::string::npos ? Query{} : decode_query(std::string_view(req.target).substr(q + 1));
    Reply reply;
    {
        std::unique_lock lock(mu_);
        // Recorded before the gate, so queries() also shows held requests and ones later answered
        // 404.
        queries_.push_back(query);
        ++waiting_;
        cv_.wait(lock, [this] { return !held_; });
        --waiting_;
        auto it = replies_.find(query_value(query, "action"));
        // Copied under the lock and run outside it, so a slow reply blocks no other request.
        if (it != replies_.end()) reply = it->second;
    }
    if (req.target.rfind("/player_api.php", 0) != 0 || !reply) {
        conn.send(http_response(404, "not found"));
        return;
    }
    reply(conn);
}

}  // namespace zelvo::test

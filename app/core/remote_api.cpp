/*
 * Serves a small token-checked HTTP interface over a read-only snapshot of player state and the
 * channel list. handle() first consults the per-address attempt limiter, then compares the 't'
 * query value with the token, then routes the request by path. A command is not carried out here;
 * it is returned in Response::command for the caller, together with the snapshot's state.
 * AttemptLimiter keeps its per-address records behind a mutex, which each of its methods locks.
 */
#include "core/remote_api.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QString>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/base64.h"
#include "core/uri.h"

namespace zelvo::remote {

namespace {

using json = nlohmann::ordered_json;

// The dump escapes non-ASCII characters and replaces invalid UTF-8 instead of throwing.
std::string dump(const json& j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

std::string lower(std::string_view text) {
    // Lowercasing goes through QString so non-ASCII letters are folded too, for both names and the
    // search text.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

json state_object(const State& s) { return json{{"name", s.name}, {"epg", s.epg}, {"volume", s.volume}}; }

Response json_reply(int status, std::string body) {
    return {status, "application/json; charset=utf-8", std::move(body), std::nullopt};
}

}  // namespace

std::string make_token() {
    unsigned char bytes[9];
    // Nine random bytes encode to exactly twelve base64url characters with no padding.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("sem fonte aleatoria");
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool token_matches(std::string_view given, std::string_view token) {
    // An empty token never matches; lengths are compared directly, and contents in constant time
    // with CRYPTO_memcmp.
    if (token.empty() || given.size() != token.size()) return false;
    return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto eq = pair.find('=');
        // Names are form-decoded before comparing. The first matching pair wins, and a pair
        // without '=' gives an empty value.
        if (uri::form_decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : uri::form_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::string cut_chars(std::string_view text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only UTF-8 lead bytes are counted, so a cut never splits a character; for example,
        // cutting "ção" to 2 keeps the four bytes of "çã".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (chars++ == n) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::shared_ptr<const Channel> Snapshot::record(std::size_t index) const {
    // The aliasing shared_ptr keeps the whole list alive while pointing at one channel, and an
    // out-of-range index gives null.
    if (!list || index >= rows.size() || index >= channels.size() || rows[index] >= list->size()) return nullptr;
    return std::shared_ptr<const Channel>(list, &(*list)[rows[index]]);
}

std::shared_ptr<const Snapshot> make_snapshot(State state, ChannelList list, std::vector<std::size_t> rows) {
    auto s = std::make_shared<Snapshot>();
    s->state = std::move(state);
    // Entries stop at kMaxChannels or at the first row outside the list; number is the 1-based
    // position, and rows is stored whole.
    const std::size_t n = list ? std::min(rows.size(), kMaxChannels) : 0;
    s->channels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (rows[i] >= list->size()) break;
        std::string name((*list)[rows[i]].name());
        if (name.empty()) name = "Canal";
        Entry e{static_cast<int>(i + 1), name, lower(name)};
        s->channels.push_back(std::move(e));
    }
    s->list = std::move(list);
    s->rows = std::move(rows);
    return s;
}

std::string state_json(const State& state) { return dump(state_object(state)); }

std::string channels_json(const Snapshot& snapshot, std::string_view q) {
    const std::string needle = lower(q);
    json items = json::array();
    // i is the snapshot index the client sends back. At most kMaxSearchItems matches are returned,
    // and an empty query matches every channel.
    for (std::size_t i = 0; i < snapshot.channels.size() && items.size() < kMaxSearchItems; ++i) {
        const auto& e = snapshot.channels[i];
        if (!needle.empty() && e.lower.find(needle) == std::string::npos) continue;
        items.push_back(json{{"i", i}, {"n", e.number}, {"name", e.name}});
    }
    return dump(json{{"items", std::move(items)}});
}

AttemptLimiter::AttemptLimiter(std::function<std::int64_t()> now_ms) : now_ms_(std::move(now_ms)) {}

bool AttemptLimiter::blocked(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(address);
    return it != records_.end() && now_ms_() < it->second.blocked_until;
}

void AttemptLimiter::failure(const std::string& address) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = now_ms_();
    auto it = records_.find(address);
    if (it == records_.end()) {
        // When the table is full, the address touched longest ago is evicted to make room for the
        // new one.
        if (records_.size() >= kMaxAddresses) {
            auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
                return a.second.touched < b.second.touched;
            });
            records_.erase(oldest);
        }
        it = records_.emplace(address, Record{}).first;
    }
    auto& r = it->second;
    r.touched = now;
    while (!r.failures.empty() && now - r.failures.front() >= kWindowMs) r.failures.pop_front();
    // After old failures are dropped, reaching kMaxFailures inside the window blocks the address
    // for kWindowMs and clears the count.
    r.failures.push_back(now);
    if (r.failures.size() >= static_cast<std::size_t>(kMaxFailures)) {
        r.blocked_until = now + kWindowMs;
        r.failures.clear();
    }
}

std::size_t AttemptLimiter::tracked() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::optional<std::size_t> parse_digits(std::string_view value) {
    // The limit of nine digits keeps the value below 10^9 so it cannot overflow; signs, blanks and
    // empty input are rejected.
    if (value.empty() || value.size() > 9) return std::nullopt;
    std::size_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

Response handle(const Request& request, std::string_view token, const Snapshot& snapshot, std::string_view page,
                AttemptLimiter& limiter) {
    // A blocked address gets 429 before the token is checked, even with the right token, and a
    // success never clears earlier failures.
    if (limiter.blocked(request.peer)) return json_reply(429, R"({"error":"muitas tentativas"})");
    // A missing 't' compares as empty, which never matches.
    if (!token_matches(query_value(request.query, "t").value_or(std::string()), token)) {
        limiter.failure(request.peer);
        return json_reply(403, R"({"error":"codigo invalido"})");
    }
    const auto& path = request.path;
    if (path == "/") return {200, "text/html; charset=utf-8", std::string(page), std::nullopt};
    if (path == "/api/state") return json_reply(200, dump(json{{"state", state_object(snapshot.state)}}));
    if (path == "/api/cmd") {
        // Command and value are cut to kCommandCut and kValueCut characters. The reply echoes the
        // snapshot's state from before the command runs.
        Command c{cut_chars(query_value(request.query, "c").value_or(std::string()), kCommandCut),
                  cut_chars(query_value(request.query, "v").value_or(std::string()), kValueCut)};
        auto r = json_reply(200, dump(json{{"ok", true}, {"state", state_object(snapshot.state)}}));
        r.command = std::move(c);
        return r;
    }
    if (path == "/api/channels")
        return json_reply(200, channels_json(snapshot, query_value(request.query, "q").value_or(std::string())));
    // Unknown paths get 404 only after the token has been checked.
    return json_reply(404, "{}");
}

}  // namespace zelvo::remote

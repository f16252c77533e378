#pragma once
// The phone remote's HTTP interface without sockets or widgets: the access code, the routes and
// their JSON, the channel search, the per-address attempt limiter and the snapshot the HTTP
// threads read.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"

namespace zelvo::remote {

inline constexpr int DEFAULT_PORT = 8765;
inline constexpr std::size_t kMaxSearchItems = 150;
inline constexpr std::size_t kMaxChannels = 5000;
inline constexpr std::size_t kCommandCut = 20;
inline constexpr std::size_t kValueCut = 40;

// 9 bytes of the system's secure random source as 12 URL-safe Base64 characters.
// Throws std::runtime_error when the source fails.
std::string make_token();

// Constant-time comparison; a different length or any byte outside ASCII is simply different.
bool token_matches(std::string_view given, std::string_view token);

// The first value of name in the query, percent-decoded ("" when present but empty); nullopt when
// the query does not carry it.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// At most n characters (code points) of UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n);

struct State {
    std::string name;  // the current channel's name, or "Nenhum canal"
    std::string epg;   // "Agora: " + title, or empty
    int volume = 0;    // 0..100
};

struct Entry {
    int number = 0;     // position + 1 in the list on screen
    std::string name;   // name, or "Canal"
    std::string lower;  // name lower-cased, for the search
};

// One published picture of the player: replaced whole, never changed once made.
struct Snapshot {
    State state;
    std::vector<Entry> channels;  // the first kMaxChannels rows of the list on screen
    // The records behind the rows (same order, the whole list), for "play_index".
    ChannelList list;
    std::vector<std::size_t> rows;

    std::shared_ptr<const Channel> record(std::size_t index) const;
};

// A snapshot of the list on screen: rows index into list.
std::shared_ptr<const Snapshot> make_snapshot(State state, ChannelList list, std::vector<std::size_t> rows);

// JSON bodies escape every character outside ASCII (\uXXXX, surrogate pairs beyond the BMP); bad
// UTF-8 becomes U+FFFD.
std::string state_json(const State& state);
// {"items": [...]} of the entries whose lower-cased name contains the lower-cased q, in order,
// at most kMaxSearchItems.
std::string channels_json(const Snapshot& snapshot, std::string_view q);

// Per client address: after kMaxFailures wrong or missing codes within the window, the address is
// refused for the window, right code included. Called from every HTTP thread.
class AttemptLimiter {
public:
    static constexpr int kMaxFailures = 10;
    static constexpr std::int64_t kWindowMs = 60'000;
    static constexpr std::size_t kMaxAddresses = 256;

    explicit AttemptLimiter(std::function<std::int64_t()> now_ms);
    bool blocked(const std::string& address);
    void failure(const std::string& address);
    std::size_t tracked() const;

private:
    struct Record {
        std::deque<std::int64_t> failures;
        std::int64_t blocked_until = 0;
        std::int64_t touched = 0;
    };
    std::function<std::int64_t()> now_ms_;
    mutable std::mutex mutex_;  // the HTTP threads share it
    std::map<std::string, Record, std::less<>> records_;
};

struct Request {
    std::string path;
    std::string query;
    std::string peer;
};

struct Command {
    std::string command;
    std::string value;
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<Command> command;  // "/api/cmd": what the window runs after the reply
};

// What the server answers: the limiter, the code, then the route table.
Response handle(const Request& request, std::string_view token, const Snapshot& snapshot, std::string_view page,
                AttemptLimiter& limiter);

// "number" and "play_index" values: digits only (nothing else, no sign, no blank).
std::optional<std::size_t> parse_digits(std::string_view value);

}  // namespace zelvo::remote

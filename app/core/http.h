#pragma once
// The shared HTTP client (libcurl). Every fetch of the player goes through it: lists, guides,
// logos, provider calls, updates, probes. Only http and https, redirects included.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

struct Request {
    std::string url;
    std::string method = "GET";
    Headers headers;   // sent as given; an Accept-Encoding here still gets decoded
    std::string body;  // sent for POST/PUT
    std::chrono::milliseconds connect_timeout = 10s;
    std::chrono::milliseconds read_timeout = 30s;  // longest wait without a byte
    std::chrono::milliseconds total_timeout = 0ms; // 0: no total deadline
    std::int64_t max_bytes = 256LL << 20;          // decoded body cap; 0: no cap
    bool follow_redirects = true;
    int max_redirects = 10;
    bool decode_content = true;      // gzip/deflate (and whatever libcurl knows) decoded
    bool throw_on_http_error = true; // status >= 400 raises HttpError(Kind::Status)
    bool https_only = false;         // the URL and every redirect; else HttpError(Kind::Protocol)
};

struct Response {
    long status = 0;
    std::string url;  // after redirects
    Headers headers;  // of the final response, names lower-cased
    std::string body; // empty for streamed transfers
    std::optional<std::int64_t> content_length;  // as announced by the final response
    std::string header(std::string_view lower_name) const;
};

class HttpError : public std::runtime_error {
public:
    enum class Kind { Network, Connect, Timeout, TooLarge, Cancelled, Protocol, Status, Tls };
    HttpError(Kind kind, std::string message, long status = 0)
        : std::runtime_error(std::move(message)), kind_(kind), status_(status) {}
    Kind kind() const { return kind_; }
    long status() const { return status_; }

private:
    Kind kind_;
    long status_;
};

// Stable name of an error kind for reports ("Timeout", "HTTPStatusError", ...).
const char* kind_name(HttpError::Kind kind);

// Shared between the caller and the transfer; cancel() from any thread ends it within ~50 ms.
// Every transfer also ends when the player's close sequence starts (shutdown::request()).
class CancelToken {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// Called with the final response's status and headers before the first body byte; return false to
// stop (the transfer ends with HttpError(Kind::Cancelled)).
using HeadersFn = std::function<bool(const Response&)>;
// Called for each decoded piece of the body; return false to stop.
using ChunkFn = std::function<bool(std::string_view)>;

struct ClientOptions {
    std::string user_agent = "ZELVO Stream Player";
    std::string ca_file;  // extra trust anchor file (tests, pinned servers); empty: system store
};

class Client {
public:
    explicit Client(ClientOptions options = {});
    // Whole body in memory (bounded by max_bytes).
    Response fetch(const Request& request, const CancelToken* cancel = nullptr) const;
    // Body delivered piece by piece; the returned Response has an empty body.
    Response stream(const Request& request, const HeadersFn& on_headers, const ChunkFn& on_chunk,
                    const CancelToken* cancel = nullptr) const;
    const ClientOptions& options() const { return options_; }

private:
    ClientOptions options_;
};

// The process-wide client.
Client& shared_client();

}  // namespace zelvo::http

#pragma once
// A small HTTP/1.0 server for the local network (speaker stream, phone remote): one response per
// connection, GET and HEAD routed by path, every request bounded in size and time, every connection
// bounded in number, and a stop that never waits on a peer.
#include <chrono>
#include <cstddef>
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

using namespace std::chrono_literals;

// Raised by Server::start when no port of the list binds; what() is the caller's message.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerOptions {
    std::string thread_name = "http";  // the acceptor thread's name, as the owner calls it
    std::string address = "0.0.0.0";  // IPv4 address to bind
    std::vector<int> ports;            // tried in order; the first that binds wins
    bool any_port_last = false;        // then a port the system picks
    // Built from the last bind error when nothing bound; the default names the ports.
    std::function<std::string(const std::string& error)> bind_failure;

    bool head = true;  // HEAD routed like GET; false: HEAD gets 501 like any other method
    // Added to every response, the server's own error answers included (e.g. Cache-Control).
    std::vector<std::pair<std::string, std::string>> common_headers;

    std::size_t max_connections = 16;  // connection threads at once; beyond that a 503
    std::size_t max_request_line = 8 * 1024;
    std::size_t max_header_bytes = 16 * 1024;
    std::size_t max_header_lines = 100;
    std::size_t max_body = 64 * 1024;
    std::chrono::milliseconds request_timeout = 10s;  // the whole request, from accept
    std::chrono::milliseconds write_timeout = 10s;    // a write that makes no progress that long
    int send_buffer = 0;                              // SO_SNDBUF of connections; 0: the system's
};

struct IncomingRequest {
    std::string method;   // "GET" or "HEAD"
    std::string target;   // as sent
    std::string path;     // target without its query
    std::string query;    // after '?', without it
    std::string version;  // as sent ("HTTP/1.0", "HTTP/1.1")
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
    std::string body;
    std::string peer;  // the client's IPv4 address

    bool is_head() const { return method == "HEAD"; }
    std::optional<std::string> header(std::string_view name) const;
};

// The reply side of one connection, used by a handler on the connection's thread.
class Reply {
public:
    virtual ~Reply() = default;
    // Status line and headers with "Connection: close" (once); false when the peer is gone.
    virtual bool send_headers(int status, const std::vector<std::pair<std::string, std::string>>& headers) = 0;
    // Body bytes after the headers (nothing for HEAD); false when the peer is gone, when it made no
    // progress for the write timeout, or when the server is stopping.
    virtual bool write(std::string_view bytes) = 0;
    // A whole response with Content-Type and Content-Length (no body for HEAD).
    bool send(int status, std::string_view content_type, std::string_view body);
    // True once stop() began: a handler that waits on something else checks it between waits.
    virtual bool stopping() const = 0;
    // Without waiting: true when the peer has closed or reset the connection (a peer that only
    // half-closed after its request looks the same). For handlers that stay idle between writes.
    virtual bool peer_gone() = 0;
    virtual bool headers_sent() const = 0;
};

using Handler = std::function<void(const IncomingRequest&, Reply&)>;

// Winsock started once for the process (nothing elsewhere); every Server does it itself.
void ensure_sockets();

// "Not Found" for 404 and the like; "" for codes it does not know.
std::string_view reason_phrase(int status);

class Server {
public:
    explicit Server(ServerOptions options);
    // Stops.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // GET and HEAD on this exact path (query ignored). Before start only.
    void route(std::string path, Handler handler);
    // Every path no route names (instead of the plain 404). Before start only.
    void fallback(Handler handler);
    // Binds and starts the acceptor; returns the port. Already started: the port in use.
    // Throws BindError when no port binds.
    int start();
    // Closes the listener, shuts every connection down and joins every thread; returns within
    // about 2 s whatever the peers do. No effect when not started.
    void stop();

    int port() const;
    bool running() const;
    // Connection threads alive now.
    std::size_t connection_count() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zelvo::http

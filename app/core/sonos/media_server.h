#pragma once
// Serves the live stream to the speakers over HTTP/1.0 on the first free port of 8765..8789, and
// keeps what the delay measurement reads: who fetched it, when, and how much each address got.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http_server.h"
#include "core/sonos/live_stream.h"

namespace zelvo::sonos {

inline constexpr std::size_t MAX_LISTENERS = 8;
inline constexpr std::size_t MAX_CONNECTIONS = 16;

class MediaServer {
public:
    // The server's settings as the speakers get them; tests shorten the timeouts.
    static http::ServerOptions server_options();

    explicit MediaServer(std::shared_ptr<LiveStream> stream, http::ServerOptions options = server_options());
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Binds and serves; the port. Already started: the port in use. Throws http::BindError
    // "Nenhuma porta livre entre 8765 e 8789: {error}".
    int start();
    void stop();
    int port() const;
    // "http://{host}:{port}/live.mp3"
    std::string url(const std::string& host) const;

    // Copies, safe from any thread.
    std::vector<std::string> clients_seen() const;
    std::optional<double> last_client() const;  // steady-clock seconds of the last stream fetch
    std::map<std::string, std::uint64_t> sent() const;
    std::uint64_t bytes_out() const { return stream_->bytes_out(); }
    std::size_t listener_count() const { return listeners_.load(); }
    // Connection threads alive (stream listeners and requests being answered).
    std::size_t connection_count() const { return server_.connection_count(); }

private:
    void serve_stream(const http::IncomingRequest& request, http::Reply& reply);

    std::shared_ptr<LiveStream> stream_;
    http::Server server_;
    std::atomic<std::size_t> listeners_{0};
    mutable std::mutex stats_mutex_;
    std::vector<std::string> clients_seen_;
    std::optional<double> last_client_;
    std::map<std::string, std::uint64_t> sent_;
};

// This PC's IPv4 address on the interface that reaches `speaker` (any address when none); the
// host name's address when that fails, else "127.0.0.1". Sends no packet.
std::string local_ip_for(const std::optional<std::string>& speaker = std::nullopt);

}  // namespace zelvo::sonos

/*
 * Serves the live MP3 stream over HTTP on the first free port of the range, plus a /ping check.
 * Each stream request subscribes its own client queue on the shared LiveStream and copies chunks
 * to the socket until the stream ends, the peer leaves or the server stops; then it unsubscribes.
 * The peers seen, per-peer byte counts and the last connect time are kept under stats_mutex_ for
 * status reads. local_ip_for picks the local address a speaker should use to reach this server.
 */
#include "core/sonos/media_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>

#include "core/app_log.h"

namespace zelvo::sonos {

using namespace std::chrono_literals;

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Built once on first use and shared by HEAD and GET replies.
const std::vector<std::pair<std::string, std::string>>& stream_headers() {
    static const std::vector<std::pair<std::string, std::string>> h{
        {"Content-Type", "audio/mpeg"},
        {"Cache-Control", "no-cache, no-store"},
        {"icy-name", APP_NAME},
        {"icy-br", std::to_string(BITRATE_KBPS)}};
    return h;
}

}  // namespace

http::ServerOptions MediaServer::server_options() {
    http::ServerOptions o;
    o.thread_name = "sonos-http";
    o.address = "0.0.0.0";
    // Offers every port from FIRST_PORT to LAST_PORT inclusive, 25 in all.
    for (int p = FIRST_PORT; p <= LAST_PORT; ++p) o.ports.push_back(p);
    o.bind_failure = [](const std::string& error) {
        return "Nenhuma porta livre entre " + std::to_string(FIRST_PORT) + " e " + std::to_string(LAST_PORT) +
               ": " + error;
    };
    o.max_connections = MAX_CONNECTIONS;
    // A small send buffer keeps a listener close to live and shows a stalled one within seconds.
    o.send_buffer = 64 * 1024;
    return o;
}

MediaServer::MediaServer(std::shared_ptr<LiveStream> stream, http::ServerOptions options)
    : stream_(std::move(stream)), server_(std::move(options)) {
    for (const char* path : LIVE_PATHS)
        server_.route(path, [this](const http::IncomingRequest& r, http::Reply& reply) { serve_stream(r, reply); });
    server_.route("/ping", [](const http::IncomingRequest&, http::Reply& reply) {
        reply.send(200, "text/plain", std::string(APP_NAME) + " OK");
    });
}

MediaServer::~MediaServer() { stop(); }

int MediaServer::start() {
    // A running server is not restarted; its current port is returned.
    if (server_.running()) return server_.port();
    const int port = server_.start();
    app_log::info("Sonos: servidor de som na porta " + std::to_string(port));
    return port;
}

void MediaServer::stop() { server_.stop(); }

int MediaServer::port() const { return server_.port(); }

std::string MediaServer::url(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port()) + "/live.mp3";
}

std::vector<std::string> MediaServer::clients_seen() const {
    std::lock_guard lock(stats_mutex_);
    return clients_seen_;
}

std::optional<double> MediaServer::last_client() const {
    std::lock_guard lock(stats_mutex_);
    return last_client_;
}

std::map<std::string, std::uint64_t> MediaServer::sent() const {
    std::lock_guard lock(stats_mutex_);
    return sent_;
}

void MediaServer::serve_stream(const http::IncomingRequest& request, http::Reply& reply) {
    if (request.is_head()) {
        reply.send_headers(200, stream_headers());
        return;
    }
    // fetch_add reserves a slot before the check, and over the limit the slot is given back at
    // once.
    if (listeners_.fetch_add(1) >= MAX_LISTENERS) {
        --listeners_;
        reply.send(503, "text/plain", "Ouvintes demais\n");
        return;
    }
    // Release gives the slot back on every return below, including a failed header send.
    struct Release {
        std::atomic<std::size_t>& n;
        ~Release() { --n; }
    } release{listeners_};
    // A failed header write ends the request before any stats are recorded or a queue is
    // subscribed.
    if (!reply.send_headers(200, stream_headers())) return;
    const std::string& who = request.peer;
    app_log::info("Sonos: " + who + " conectou em " + request.path);
    {
        std::lock_guard lock(stats_mutex_);
        last_client_ = steady_seconds();
        if (std::find(clients_seen_.begin(), clients_seen_.end(), who) == clients_seen_.end())
            clients_seen_.push_back(who);
        // A reconnecting peer's byte count starts again at zero.
        sent_[who] = 0;
    }
    auto queue = stream_->subscribe();
    // Short waits so that a stopping server is seen at once.
    while (!reply.stopping()) {
        auto chunk = queue->take(250ms);
        if (!chunk) {
            // On a timeout, the peer check lets a silent stream still notice a closed socket.
            if (reply.peer_gone()) break;
            continue;
        }
        // A null chunk is the stream's end marker.
        if (!*chunk) break;
        if (!reply.write(**chunk)) break;
        std::lock_guard lock(stats_mutex_);
        sent_[who] += (*chunk)->size();
    }
    // Unsubscribing stops the encoder from filling a queue nobody reads.
    stream_->unsubscribe(queue);
    app_log::info("Sonos: " + who + " desconectou");
}

std::string local_ip_for(const std::optional<std::string>& speaker) {
    http::ensure_sockets();
#ifdef _WIN32
    using sock = SOCKET;
    const sock none = INVALID_SOCKET;
    auto close_it = [](sock s) { closesocket(s); };
#else
    using sock = int;
    const sock none = -1;
    auto close_it = [](sock s) { ::close(s); };
#endif
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1400);
    // Routes toward the given speaker, or toward a fixed fallback target when none is given. The
    // port only completes the address, since nothing is sent.
    const std::string target = speaker && !speaker->empty() ? *speaker : "10.255.255.255";
    if (inet_pton(AF_INET, target.c_str(), &to.sin_addr) == 1) {
        sock s = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (s != none) {
            sockaddr_in local{};
            socklen_t len = sizeof(local);
            // A datagram connect only picks the route and the local address.
            const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
                            getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                            local.sin_addr.s_addr != htonl(INADDR_ANY);
            close_it(s);
            char ip[INET_ADDRSTRLEN] = {};
            if (ok && inet_ntop(AF_INET, &local.sin_addr, ip, sizeof(ip))) return ip;
        }
    }
    char host[256] = {};
    // Falls back to the first IPv4 address of the host name, then to loopback.
    if (gethostname(host, sizeof(host) - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            char ip[INET_ADDRSTRLEN] = {};
            const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            const bool ok = inet_ntop(AF_INET, &a->sin_addr, ip, sizeof(ip)) != nullptr;
            freeaddrinfo(found);
            if (ok) return ip;
        }
    }
    return "127.0.0.1";
}

}  // namespace zelvo::sonos

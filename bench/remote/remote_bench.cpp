// The phone remote's interface under load, on loopback: requests per second on "/api/channels"
// with 5000 channels and a search most names match, and the memory 32 idle connections hold.
// The server is the shared HTTP server with the remote's settings and its handler.
//
//   remote_bench rps [SECONDS] [CLIENTS]   one request per connection, as the page makes them
//   remote_bench idle                      resident memory before and with 32 silent connections
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/http_server.h"
#include "core/remote_api.h"

namespace {

using namespace zelvo;
using namespace std::chrono_literals;

// Same source as rss_mib in kB, but each non-matching line is skipped whole, up to 64 KiB. It
// returns -1 if VmRSS is absent.
long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request, the whole reply read; its size (0 on failure).
std::size_t request(int port, const std::string& target) {
    int fd = connect_loopback(port);
    if (fd < 0) return 0;
    // HTTP/1.0 without keep-alive: the recv loop below ends when recv returns 0 or an error, so it
    // waits for the server to close.
    const std::string r = "GET " + target + " HTTP/1.0\r\n\r\n";
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    char buf[16384];
    // The count covers status line, headers and body.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got += static_cast<std::size_t>(n);
    ::close(fd);
    return got;
}

// server is declared last, so it is built after token, snapshot and limiter and destroyed before
// them; its handler captures this and reads all three.
struct Bench {
    std::string token = remote::make_token();
    std::shared_ptr<const remote::Snapshot> snapshot;
    // The limiter's clock: steady_clock milliseconds since its epoch.
    remote::AttemptLimiter limiter{[] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }};
    http::Server server;

    // Loopback only, at most 32 connections (the idle test opens exactly 32), and a no-store
    // header on every reply.
    static http::ServerOptions options() {
        http::ServerOptions o;
        o.thread_name = "bench-remote";
        o.address = "127.0.0.1";
        o.any_port_last = true;
        o.head = false;
        o.max_connections = 32;
        o.common_headers = {{"Cache-Control", "no-store"}};
        return o;
    }

    Bench() : server(options()) {
        std::vector<Channel> records;
        for (int i = 0; i < 5000; ++i)
            records.push_back(Channel::make("Canal Esporte " + std::to_string(i + 1), "G", "",
                                            "http://127.0.0.1:9/" + std::to_string(i)));
        // Rows 0–4,999 map one-to-one onto the records.
        std::vector<std::size_t> rows(records.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        snapshot = remote::make_snapshot({"Canal Esporte 1", "Agora: Jogo", 50},
                                         std::make_shared<const std::vector<Channel>>(std::move(records)), rows);
        // One handler serves both the route and the fallback, so every path reaches remote::handle
        // with the bench's token and snapshot.
        auto serve = [this](const http::IncomingRequest& req, http::Reply& reply) {
            auto r = remote::handle({req.path, req.query, req.peer}, token, *snapshot, "<page>", limiter);
            reply.send(r.status, r.content_type, r.body);
        };
        server.route("/api/channels", serve);
        server.fallback(serve);
        // Started only after both handlers are registered.
        server.start();
    }
};

int rps(double seconds, int clients) {
    Bench b;
    const int port = b.server.port();
    const std::string target = "/api/channels?t=" + b.token + "&q=esporte";
    // A warm-up request. The 1,000-byte threshold here is the same one that sorts done from failed
    // below.
    if (request(port, target) < 1000) {
        std::fprintf(stderr, "no reply\n");
        return 1;
    }
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    // Each thread opens a fresh connection per request until stop is set; the counters are shared
    // atomics.
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            while (!stop.load()) (request(port, target) > 1000 ? done : failed)++;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    // Measured after join, so it includes finishing in-flight requests. For example, 20,000 done
    // in 5.01 s prints 3992.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("channels_rps %.0f\nfailed %ld\nclients %d\n", static_cast<double>(done.load()) / elapsed,
                failed.load(), clients);
    return 0;
}

int idle() {
    Bench b;
    const int port = b.server.port();
    request(port, "/api/channels?t=" + b.token);  // the first connection thread made and gone
    const long before = rss_kib();
    std::vector<int> fds;
    for (int i = 0; i < 32; ++i) fds.push_back(connect_loopback(port));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (b.server.connection_count() < 32 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    const long with = rss_kib();
    // The difference is always divided by 32, even if fewer connected: 3,200 KiB gives 100.0.
    std::printf("idle_connections %zu\nrss_before_kib %ld\nrss_with_32_idle_kib %ld\nper_connection_kib %.1f\n",
                b.server.connection_count(), before, with, static_cast<double>(with - before) / 32.0);
    for (int fd : fds) ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "rps";
    // Defaults are 5 s and 2 clients; an unknown mode prints the usage and exits with 2.
    if (mode == "rps") return rps(argc > 2 ? std::atof(argv[2]) : 5.0, argc > 3 ? std::atoi(argv[3]) : 2);
    if (mode == "idle") return idle();
    std::fprintf(stderr, "usage: remote_bench rps [SECONDS] [CLIENTS] | idle\n");
    return 2;
}

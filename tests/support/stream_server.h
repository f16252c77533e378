#pragma once
// A loopback "provider" of live MPEG-TS streams: each path serves a file, then keeps the
// connection alive with null packets until the player goes, and every connection is recorded with
// its path and when it opened and closed, so tests can see how many streams a player held at once.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace zelvo::test {

class StreamServer {
public:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        std::string path;
        Clock::time_point opened;
        std::optional<Clock::time_point> closed;
        std::uint64_t bytes = 0;  // body bytes sent so far
    };

    // path ("/a.ts") → file served there; other paths answer 404.
    explicit StreamServer(std::map<std::string, std::filesystem::path> files);
    ~StreamServer();

    std::string url(const std::string& path) const { return server_->url(path); }

    // How a path answers instead of the default (the file at once, then null packets forever).
    struct Behaviour {
        int status = 200;         // anything else answers that status without a stream
        bool silent = false;      // headers, then nothing until the player goes
        int pace_ms = 0;          // > 0: the file spread over this long, like a live source at its mux rate
        int end_after_ms = -1;    // >= 0: the connection closes this long after the headers
    };
    void set_behaviour(const std::string& path, Behaviour behaviour);
    // Every request's target, in order, whatever it was answered.
    std::vector<std::string> requests() const;
    std::vector<Connection> connections() const;
    // Sends the path's file at this rate (bytes per second) instead of at once, as a live source.
    void set_rate(const std::string& path, std::size_t bytes_per_second);
    // Connections of the path still open.
    int open_count(const std::string& path) const;
    // Whether two connections of the path were ever open at the same moment.
    bool overlapped(const std::string& path) const;

private:
    std::map<std::string, std::string> bytes_;
    std::map<std::string, Behaviour> behaviours_;  // guarded by mu_
    std::map<std::string, std::size_t> rates_;      // guarded by mu_
    mutable std::mutex mu_;
    std::vector<Connection> log_;
    std::unique_ptr<TestHttpServer> server_;
};

}  // namespace zelvo::test

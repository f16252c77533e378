#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the engine's Windows tests: serves fixed bodies by path,
// answers 404 otherwise, and counts the requests it got.
#include <winsock2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::install::wintest {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base() const;  // "http://127.0.0.1:PORT"
    void serve(const std::string& path, std::string body);
    // A body that never ends, `chunk` bytes every `pause_ms` until the client goes; its length is
    // announced as 10 GB, or not at all.
    void serve_endless(const std::string& path, size_t chunk, unsigned pause_ms, bool announce_length);
    void clear();
    int requests() const { return requests_; }
    // Endless bodies still being sent.
    int endless_open() const { return endless_open_; }
    std::vector<std::string> request_lines() const;

private:
    void loop();
    void answer(SOCKET client);

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> generation_{0};  // clear() ends the endless bodies of earlier generations
    std::atomic<int> endless_open_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> bodies_;
    struct Endless {
        size_t chunk;
        unsigned pause_ms;
        bool announce_length;
    };
    std::map<std::string, Endless> endless_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace zelvo::install::wintest

#pragma once
// A Chromecast on loopback for tests: TLS with a certificate made at start, CASTV2 framing (a
// 4-byte big-endian length, then a CastMessage protobuf encoded by hand). It authenticates,
// answers CONNECT, PING, GET_STATUS, LAUNCH of the default media receiver and LOAD (then a
// PLAYING status each second with a growing currentTime), fetches the LOAD's contentId and
// counts its bytes, records every message and logs what it does not understand.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvo::test {

class FakeChromecast {
public:
    // Refuse: closes each connection right after TLS. Mute: never answers LAUNCH.
    enum class Mode { Normal, Refuse, Mute };
    explicit FakeChromecast(Mode mode = Mode::Normal);
    ~FakeChromecast();
    FakeChromecast(const FakeChromecast&) = delete;
    FakeChromecast& operator=(const FakeChromecast&) = delete;

    uint16_t port() const { return port_; }

    struct Message {
        std::string source;
        std::string destination;
        std::string name_space;
        std::string payload;  // the UTF-8 payload, or the binary one
        bool binary = false;
        std::string type() const;  // the JSON payload's "type" ("" when none)
    };
    std::vector<Message> received() const;
    // The first received message of this JSON type, if any.
    std::optional<Message> first(std::string_view type) const;
    std::vector<std::string> not_understood() const;
    // TLS connections accepted, and those the player closed (or reset).
    int connections() const { return connections_.load(); }
    int closed_by_peer() const { return closed_by_peer_.load(); }
    // What the fetch of the last LOAD's contentId received (the body's first bytes kept, all
    // counted).
    std::string content_id() const;
    std::uint64_t fetched_bytes() const { return fetched_.load(); }
    std::string fetched_head() const;

    void stop();

private:
    void accept_loop();
    void serve(int fd);
    void fetch(std::string url);
    void forget(int fd);

    Mode mode_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> closed_by_peer_{0};
    std::atomic<std::uint64_t> fetched_{0};
    std::filesystem::path pem_;
    void* ctx_ = nullptr;
    mutable std::mutex mu_;
    std::vector<Message> received_;
    std::vector<std::string> not_understood_;
    std::string content_id_;
    std::string head_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace zelvo::test

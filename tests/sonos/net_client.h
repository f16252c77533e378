#pragma once
// Raw TCP clients for the stream server's tests: exact bytes out, everything that comes back, and
// whether the connection ended in an orderly close or a reset.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

namespace zelvo::test {

using namespace std::chrono_literals;

struct Exchange {
    std::string data;
    bool eof = false;    // orderly close by the server
    bool reset = false;  // ECONNRESET or similar
    std::string status_line() const { return data.substr(0, data.find("\r\n")); }
    std::string body() const {
        auto p = data.find("\r\n\r\n");
        return p == std::string::npos ? std::string() : data.substr(p + 4);
    }
    bool has_header(std::string_view line) const {
        auto end = data.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        return data.substr(0, end + 2).find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
    }
};

// A connected socket from `from` (any 127.x address) to 127.0.0.1:port; -1 on failure.
inline int connect_local(int port, const char* from = "127.0.0.1", int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads into `out` until EOF, a reset, `limit`, or (when stop_at_head) the end of the headers
// plus `body_bytes`.
inline void read_until(int fd, Exchange& out, std::chrono::milliseconds limit, bool stop_at_head = false,
                       std::size_t body_bytes = 0) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[16384];
    for (;;) {
        if (stop_at_head) {
            auto p = out.data.find("\r\n\r\n");
            if (p != std::string::npos && out.data.size() >= p + 4 + body_bytes) return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        auto n = ::recv(fd, buf, sizeof(buf), 0);
        if (n > 0) {
            out.data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            out.eof = true;
            return;
        } else if (errno != EINTR && errno != EAGAIN) {
            out.reset = true;
            return;
        }
    }
}

// One request on a fresh connection, everything read until the server closes (or `limit`).
inline Exchange exchange(int port, std::string_view request, std::chrono::milliseconds limit = std::chrono::seconds(5),
                         bool stop_at_head = false) {
    Exchange out;
    int fd = connect_local(port);
    if (fd < 0) {
        out.reset = true;
        return out;
    }
    send_all(fd, request);
    read_until(fd, out, limit, stop_at_head);
    ::close(fd);
    return out;
}

// Waits for a condition that another thread makes true, or gives up after `limit`.
template <typename F>
bool wait_for(F condition, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Keeps reading a stream connection on its own thread and counts the bytes.
class Listener {
public:
    explicit Listener(int port, const char* from = "127.0.0.1") {
        fd_ = test::connect_local(port, from);
        test::send_all(fd_, "GET /live.mp3 HTTP/1.0\r\n\r\n");
        thread_ = std::thread([this] {
            char buf[8192];
            while (!done_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                auto n = ::recv(fd_, buf, sizeof(buf), 0);
                if (n <= 0) break;
                bytes_ += static_cast<std::size_t>(n);
            }
            ended_ = true;
        });
    }
    ~Listener() { close(); }
    void close() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::size_t bytes() const { return bytes_.load(); }
    bool ended() const { return ended_.load(); }

private:
    int fd_ = -1;
    std::atomic<std::size_t> bytes_{0};
    std::atomic<bool> done_{false}, ended_{false};
    std::thread thread_;
};

// Entries of /proc/self/task: the threads of this process now.
inline int thread_count() {
    int n = 0;
    if (auto* d = ::opendir("/proc/self/task")) {
        while (auto* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace zelvo::test

#include "loopback_server.h"

#include <ws2tcpip.h>

#include <optional>
#include <stdexcept>

namespace zelvo::install::wintest {

LoopbackServer::LoopbackServer() {
    WSADATA wsa;
    // Paired with the WSACleanup in the destructor.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Value-initialising leaves sin_port at zero, so bind takes any free port, read back by
    // getsockname below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0)
        throw std::runtime_error("loopback server: bind/listen failed");
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
}

LoopbackServer::~LoopbackServer() {
    // Order matters: stop_ is set first, then closing the listener makes the blocked accept return
    // INVALID_SOCKET so loop() exits, and only then can join return.
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    // Held through shared_ptr, so an answer that already fetched a body keeps it alive even if
    // serve() replaces it or clear() runs while it is being sent.
    bodies_[path] = std::make_shared<const std::string>(std::move(body));
}

void LoopbackServer::serve_endless(const std::string& path, size_t chunk, unsigned pause_ms, bool announce_length) {
    std::lock_guard lock(mutex_);
    endless_[path] = {chunk, pause_ms, announce_length};
}

void LoopbackServer::clear() {
    std::lock_guard lock(mutex_);
    bodies_.clear();
    endless_.clear();
    // Any endless stream that snapshotted an older generation leaves its send loop on its next
    // pass.
    ++generation_;
    lines_.clear();
    requests_ = 0;
}

std::vector<std::string> LoopbackServer::request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LoopbackServer::loop() {
    while (!stop_) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) break;
        std::thread([this, client] { answer(client); }).detach();
    }
}

void LoopbackServer::answer(SOCKET client) {
    // A 10 s receive timeout keeps a client that never finishes its head from holding the thread
    // forever.
    DWORD timeout = 10000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the head or until 64 KiB arrive; any request body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
    }
    // Without a CRLF, find gives npos and the whole request becomes the line; an empty read gives
    // an empty line, still recorded and counted.
    std::string line = request.substr(0, request.find("\r\n"));
    ++requests_;
    std::string method = line.substr(0, line.find(' '));
    size_t p1 = line.find(' '), p2 = line.rfind(' ');
    // For "GET /a/b HTTP/1.1", p1 is 3 and p2 is 8, so the path is substr(4, 4), "/a/b"; a line
    // with one space or none gives an empty path.
    std::string path = p1 != std::string::npos && p2 > p1 ? line.substr(p1 + 1, p2 - p1 - 1) : "";
    std::shared_ptr<const std::string> body;
    std::optional<Endless> endless;
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (auto it = bodies_.find(path); it != bodies_.end()) body = it->second;
        // A path in both tables is answered as endless, since that case is checked first.
        if (auto it = endless_.find(path); it != endless_.end()) endless = it->second;
    }
    if (endless) {
        std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n") +
                           (endless->announce_length ? "Content-Length: 10000000000\r\n" : "") +
                           "Connection: close\r\n\r\n";
        // Raised before the first send and lowered only after the socket is closed, so
        // endless_open() counts streams still in progress.
        ++endless_open_;
        int generation = generation_;
        bool ok = send(client, head.data(), static_cast<int>(head.size()), 0) > 0;
        std::string data(endless->chunk, 'x');
        // Stops when a send fails because the client went away, at once for HEAD (headers only),
        // on shutdown, or once clear() has moved to a new generation.
        while (ok && method != "HEAD" && !stop_ && generation == generation_) {
            ok = send(client, data.data(), static_cast<int>(data.size()), 0) > 0;
            // A pause of 0 sends chunks back to back.
            if (endless->pause_ms) Sleep(endless->pause_ms);
        }
        shutdown(client, SD_SEND);
        closesocket(client);
        --endless_open_;
        return;
    }
    // Known paths get 200 with their exact Content-Length; others get 404 with an empty body. HEAD
    // gets the same head with no body after it.
    std::string head = body ? "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                  std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n"
                            : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    std::string out = head;
    if (body && method != "HEAD") out += *body;
    for (size_t sent = 0; sent < out.size();) {
        // Sends at most 1 MiB (1 << 20) per call, so the length fits send's int, and loops on
        // partial sends until everything is out or a send fails.
        int n = send(client, out.data() + sent, static_cast<int>(std::min<size_t>(out.size() - sent, 1 << 20)), 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // Shutting down the send side before closing lets the client see a clean end of the response.
    shutdown(client, SD_SEND);
    closesocket(client);
}

}  // namespace zelvo::install::wintest

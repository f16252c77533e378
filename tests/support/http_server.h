#pragma once
// A loopback HTTP/1.1 (optionally HTTPS) server for tests: one thread per connection, every
// request recorded, the handler writes raw bytes so it can trickle, lie or cut the connection.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace zelvo::test {

struct TestRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Case-insensitive header lookup; empty when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

class TestConnection {
public:
    virtual ~TestConnection() = default;
    // False once the peer went away or the server is stopping.
    virtual bool send(std::string_view data) = 0;
    // Sleeps, waking early when the server stops; false when it stopped.
    virtual bool pause_ms(int ms) = 0;
    // True once the peer closed its side (or reset it); never blocks.
    virtual bool peer_closed() { return false; }
};

using TestHandler = std::function<void(const TestRequest&, TestConnection&)>;

// A complete response with Content-Length and Connection: close.
std::string http_response(int status, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers = {});
std::string gzip_bytes(std::string_view data);
std::string deflate_bytes(std::string_view data);  // zlib-wrapped, as HTTP "deflate" is

// A self-signed certificate for 127.0.0.1 and localhost set on a server context; its PEM is
// written to pem_out (shared with other loopback TLS peers of the tests).
void make_tls(ssl_ctx_st* ctx, const std::filesystem::path& pem_out);

class TestHttpServer {
public:
    explicit TestHttpServer(TestHandler handler, bool tls = false);
    // Plain HTTP on one loopback address and port (e.g. 127.0.0.2:1400).
    TestHttpServer(TestHandler handler, const std::string& ipv4, uint16_t port);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    std::vector<TestRequest> requests() const;
    // PEM of the self-signed certificate (TLS servers), for the client's trust option.
    std::filesystem::path ca_file() const { return ca_file_; }
    void stop();

private:
    struct Impl;
    void listen_on(uint32_t address, uint16_t port);  // network byte order address
    void accept_loop();
    void serve(int fd);

    TestHandler handler_;
    bool tls_ = false;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<TestRequest> requests_;
    std::vector<std::thread> workers_;
    std::vector<int> open_fds_;
    std::filesystem::path ca_file_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zelvo::test

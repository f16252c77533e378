/*
 * A loopback HTTP server for tests, optionally over TLS with a self-signed certificate made in
 * memory. An acceptor thread polls the listening socket and starts one worker thread per
 * connection. Each worker reads a single request, records it in requests_ under mu_, and passes it
 * to the handler with a connection object for the reply. The connection objects poll the shared
 * stopping_ flag so replies end early during stop(). The module also provides helpers that build a
 * whole response with Connection: close and that gzip- or deflate-compress a body.
 */
#include "support/http_server.h"

#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace zelvo::test {

namespace {

// Compares without regard to case, as header names need. Strings of different lengths never match.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// zlib reads window_bits 31 (15 plus 16) as a gzip wrapper and 15 as a zlib wrapper. The rest of
// the setup is the same for both.
std::string compress(std::string_view data, int window_bits) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The buffer is sized from deflateBound plus slack so that one deflate call with Z_FINISH can
    // hold the whole stream. total_out then trims the string to the bytes actually written.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Returns the value of the first header whose name matches case-insensitively, or an empty string
// when there is none. An empty value therefore looks the same as an absent header, and has_header
// tells the two apart.
std::string TestRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool TestRequest::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return true;
    return false;
}

// The reason phrase is always "X". Content-Length is added from the body size only when the caller
// has not supplied one, so a caller can declare a length that differs from the body. Connection:
// close matches serve handling one request per connection.
std::string http_response(int status, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    bool has_length = false;
    for (const auto& [k, v] : headers) {
        r += k + ": " + v + "\r\n";
        if (iequals(k, "Content-Length")) has_length = true;
    }
    if (!has_length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

std::string gzip_bytes(std::string_view data) { return compress(data, 31); }
std::string deflate_bytes(std::string_view data) { return compress(data, 15); }

// Owns the SSL_CTX and frees it when the last shared_ptr holding the Impl goes away.
struct TestHttpServer::Impl {
    SSL_CTX* ctx = nullptr;
    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

// Self-signed certificate for 127.0.0.1 and localhost, made in memory.
void make_tls(SSL_CTX* ctx, const std::filesystem::path& pem_out) {
    // A fresh P-256 key and certificate are made on every call, so no key material persists
    // between servers.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version 3, as its extensions require (GnuTLS refuses a v1 certificate carrying them).
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from one hour before now until one day after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equals subject, so the certificate signs itself.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name,
                                              "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // CA:TRUE lets clients load the written PEM file as their trust anchor for this server.
    X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, bc, -1);
    X509_EXTENSION_free(bc);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // Only the certificate goes to the file; the private key stays in memory.
    FILE* f = std::fopen(pem_out.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write certificate");
    PEM_write_X509(f, cert);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

namespace {

class PlainConn : public TestConnection {
public:
    PlainConn(int fd, std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // A send may write only part of the data, so this loops until every byte is out. It stops when
    // the server is stopping. MSG_NOSIGNAL turns a hung-up peer into a false return instead of
    // SIGPIPE.
    bool send(std::string_view data) override {
        while (!data.empty()) {
            if (stopping_) return false;
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Sleeps in 5 ms steps so that stop() cuts a long pause short within about 5 ms. Returns false
    // when stopping.
    bool pause_ms(int ms) override {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping_;
    }
    // Checks without blocking, using a poll timeout of 0. Readable data that a peek shows to be
    // zero bytes means an orderly close. Pending bytes count as still open.
    bool peer_closed() override {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

protected:
    int fd_;
    std::atomic<bool>& stopping_;
};

// Only send is overridden. pause_ms and peer_closed still act on the raw socket underneath the TLS
// session.
class TlsConn : public PlainConn {
public:
    TlsConn(int fd, SSL* ssl, std::atomic<bool>& stopping) : PlainConn(fd, stopping), ssl_(ssl) {}
    bool send(std::string_view data) override {
        while (!data.empty()) {
            if (stopping_) return false;
            int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

private:
    SSL* ssl_;
};

}  // namespace

TestHttpServer::TestHttpServer(TestHandler handler, bool tls)
    : handler_(std::move(handler)), tls_(tls), impl_(std::make_shared<Impl>()) {
    if (tls_) {
        // SSL_write writes with plain write(): a client that hangs up mid-reply must not kill the test.
        std::signal(SIGPIPE, SIG_IGN);
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        char tmpl[] = "/tmp/zelvo-test-ca-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        ca_file_ = tmpl;
        make_tls(impl_->ctx, ca_file_);
    }
    listen_on(htonl(INADDR_LOOPBACK), 0);
}

// Binds the given IPv4 address and port without TLS. A string such as "localhost" is rejected by
// inet_pton.
TestHttpServer::TestHttpServer(TestHandler handler, const std::string& ipv4, uint16_t port)
    : handler_(std::move(handler)), impl_(std::make_shared<Impl>()) {
    in_addr host{};
    if (inet_pton(AF_INET, ipv4.c_str(), &host) != 1) throw std::runtime_error("not an IPv4 address");
    listen_on(host.s_addr, port);
}

void TestHttpServer::listen_on(uint32_t address, uint16_t port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier test released it.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    // When port 0 was asked for, getsockname reveals the port the kernel actually assigned.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The acceptor starts last, once port_ and listen_fd_ are set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
    stop();
    // Removes the certificate file. Errors are ignored so the destructor never throws.
    if (!ca_file_.empty()) {
        std::error_code ec;
        std::filesystem::remove(ca_file_, ec);
    }
}

std::string TestHttpServer::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

// Returns a copy taken under the lock, because workers keep appending to requests_.
std::vector<TestRequest> TestHttpServer::requests() const {
    std::lock_guard lk(mu_);
    return requests_;
}

void TestHttpServer::stop() {
    // exchange makes a second call to stop do nothing.
    if (stopping_.exchange(true)) return;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // The acceptor is joined first so no new worker can be added. Open sockets are then shut down
    // to wake workers blocked in recv.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(mu_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    // Workers are joined outside the lock, because each one takes mu_ on exit to leave open_fds_.
    for (auto& t : workers) t.join();
}

void TestHttpServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the loop takes to notice stopping_.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lk(mu_);
        // Rechecking under mu_ keeps a socket accepted during stop() from gaining a worker after
        // stop() has taken workers_.
        if (stopping_) {
            ::close(fd);
            break;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd) {
    SSL* ssl = nullptr;
    auto recv_some = [&](char* buf, size_t n) -> ssize_t {
        if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
        return ::recv(fd, buf, n, 0);
    };
    if (tls_) {
        ssl = SSL_new(impl_->ctx);
        SSL_set_fd(ssl, fd);
        // If the TLS handshake fails, no request is read or recorded.
        if (SSL_accept(ssl) <= 0) {
            SSL_free(ssl);
            ssl = nullptr;
            goto done;
        }
    }
    {
        std::string data;
        char buf[8192];
        size_t header_end = std::string::npos;
        // Reads until the blank line that ends the headers. More than 1 MiB without one drops the
        // connection.
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv_some(buf, sizeof buf);
            if (n <= 0) goto done;
            data.append(buf, static_cast<size_t>(n));
            if (data.size() > (1 << 20)) goto done;
        }
        TestRequest req;
        std::string head = data.substr(0, header_end);
        std::string rest = data.substr(header_end + 4);
        size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // The request line is split at its first and last spaces. For example, "GET /a b HTTP/1.1"
        // gives method "GET" and target "/a b".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            // Lines without a colon are skipped. Leading spaces and tabs are trimmed from a value,
            // but trailing ones are kept.
            size_t c = line.find(':');
            if (c != std::string::npos) {
                std::string v = line.substr(c + 1);
                v.erase(0, v.find_first_not_of(" \t"));
                req.headers.emplace_back(line.substr(0, c), v);
            }
            pos = e + 2;
        }
        size_t want = 0;
        // Without Content-Length the body is empty. Chunked bodies are not read.
        if (auto cl = req.header("Content-Length"); !cl.empty()) want = std::stoul(cl);
        while (rest.size() < want) {
            ssize_t n = recv_some(buf, sizeof buf);
            // If the peer closes early, the body holds only what arrived.
            if (n <= 0) break;
            rest.append(buf, static_cast<size_t>(n));
        }
        req.body = rest.substr(0, want);
        {
            std::lock_guard lk(mu_);
            // The request is recorded before the handler runs, so requests() shows it even while a
            // handler is still replying.
            requests_.push_back(req);
        }
        if (ssl) {
            TlsConn conn(fd, ssl, stopping_);
            handler_(req, conn);
        } else {
            PlainConn conn(fd, stopping_);
            handler_(req, conn);
        }
    }
// The descriptor is removed from open_fds_ before close, so stop() never shuts down a number that
// close has freed for reuse.
done:
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    {
        std::lock_guard lk(mu_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    }
    ::close(fd);
}

}  // namespace zelvo::test

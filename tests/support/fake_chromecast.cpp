/*
 * Imitates a cast receiver over TLS on a loopback port picked at construction. An acceptor thread
 * gives each connection a worker thread. The worker reads 4-byte length-prefixed protobuf
 * CastMessage frames, records each decoded one, and answers the device-auth, connection,
 * heartbeat, receiver and media namespaces with canned JSON, keeping launch and play state per
 * connection. A media LOAD starts a thread that downloads the contentId over HTTP and keeps the
 * first bytes. What tests read, plus the open sockets and thread list, sits behind mu_. The
 * destructor stops everything before freeing the TLS context.
 */
#include "support/fake_chromecast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/http_server.h"

namespace zelvo::test {

namespace {

using json = nlohmann::json;

constexpr const char* kConnection = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kReceiver = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kDeviceAuth = "urn:x-cast:com.google.cast.tp.deviceauth";
constexpr const char* kMedia = "urn:x-cast:com.google.cast.media";
constexpr const char* kAppId = "CC1AD845";
constexpr const char* kTransport = "web-1";
// 4 << 20 is 4194304 bytes, the most of a fetched body kept in head_.
constexpr std::size_t kHeadKept = 4 << 20;

// ---- protobuf, the few wire types CastMessage uses ----
void put_varint(std::string& out, std::uint64_t v) {
    // Little-endian base-128: seven bits per byte, high bit set on every byte but the last; 300
    // gives 0xAC then 0x02.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
// The key is field << 3 with wire type 2 (length-delimited), then the length as a varint, then the
// bytes; field 2 gives key 0x12.
void put_bytes(std::string& out, int field, std::string_view data) {
    put_varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
    put_varint(out, data.size());
    out.append(data);
}
// Wire type 0: the key is field << 3, followed by the varint value.
void put_int(std::string& out, int field, std::uint64_t v) {
    put_varint(out, static_cast<std::uint64_t>(field) << 3);
    put_varint(out, v);
}
// Reads at most ten bytes (shifts 0 to 63) and returns false when the input ends or the tenth byte
// still has its high bit set; pos moves past every byte read.
bool get_varint(std::string_view in, std::size_t& pos, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const auto b = static_cast<unsigned char>(in[pos++]);
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Field 1 is the protocol version (0), fields 2 to 4 the source, destination and namespace, 5 the
// payload type, and the payload goes into field 7 when binary, else field 6.
std::string encode(const FakeChromecast::Message& m) {
    std::string out;
    put_int(out, 1, 0);  // CASTV2_1_0
    put_bytes(out, 2, m.source);
    put_bytes(out, 3, m.destination);
    put_bytes(out, 4, m.name_space);
    put_int(out, 5, m.binary ? 1 : 0);
    put_bytes(out, m.binary ? 7 : 6, m.payload);
    return out;
}

// Unknown fields of wire types 0 and 2 are skipped, while any other wire type, a cut varint or a
// length past the end rejects the whole frame. len is compared with in.size() - pos, which cannot
// underflow because pos never passes the end.
std::optional<FakeChromecast::Message> decode(std::string_view in) {
    FakeChromecast::Message m;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::uint64_t key = 0;
        if (!get_varint(in, pos, key)) return std::nullopt;
        const int field = static_cast<int>(key >> 3);
        const int wire = static_cast<int>(key & 7);
        if (wire == 0) {
            std::uint64_t v = 0;
            if (!get_varint(in, pos, v)) return std::nullopt;
            if (field == 5) m.binary = v == 1;
        } else if (wire == 2) {
            std::uint64_t len = 0;
            if (!get_varint(in, pos, len) || len > in.size() - pos) return std::nullopt;
            const std::string value(in.substr(pos, len));
            pos += len;
            if (field == 2) m.source = value;
            if (field == 3) m.destination = value;
            if (field == 4) m.name_space = value;
            if (field == 6 || field == 7) m.payload = value;
        } else {
            return std::nullopt;
        }
    }
    return m;
}

// DeviceAuthMessage { response: AuthResponse { signature, client_auth_certificate } }
std::string auth_response() {
    std::string inner;
    put_bytes(inner, 1, "fake-signature");
    put_bytes(inner, 2, "fake-certificate");
    std::string out;
    put_bytes(out, 2, inner);
    return out;
}

// Lists the application only after a launch; its transportId kTransport is the destination the
// client then uses for media, and the worker's media status comes from it.
json receiver_status(bool launched, std::int64_t request_id) {
    json apps = json::array();
    if (launched)
        apps.push_back({{"appId", kAppId},
                        {"displayName", "Default Media Receiver"},
                        {"namespaces", json::array({{{"name", kMedia}}})},
                        {"sessionId", "session-1"},
                        {"statusText", "Ready To Cast"},
                        {"transportId", kTransport}});
    return {{"type", "RECEIVER_STATUS"},
            {"requestId", request_id},
            {"status", {{"applications", apps}, {"volume", {{"level", 1.0}, {"muted", false}}}}}};
}

json media_status(std::int64_t request_id, double current_time, const std::string& state) {
    return {{"type", "MEDIA_STATUS"},
            {"requestId", request_id},
            {"status", json::array({{{"mediaSessionId", 1},
                                     {"playbackRate", 1},
                                     {"playerState", state},
                                     {"currentTime", current_time},
                                     {"supportedMediaCommands", 15},
                                     {"volume", {{"level", 1.0}, {"muted", false}}}}})}};
}

void log_line(const std::string& text) {
    std::fprintf(stderr, "[fake chromecast] %s\n", text.c_str());
}

}  // namespace

// Parsing runs without exceptions: binary payloads, invalid JSON, or a missing or non-string type
// all give an empty string.
std::string FakeChromecast::Message::type() const {
    if (binary) return {};
    const json j = json::parse(payload, nullptr, false);
    return j.is_object() && j.contains("type") && j["type"].is_string()
               ? j["type"].get<std::string>()
               : "";
}

FakeChromecast::FakeChromecast(Mode mode) : mode_(mode) {
    // A write to a player that already went must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ctx_ = ctx;
    char tmpl[] = "/tmp/zelvo-test-cast-XXXXXX";
    // mkstemp creates the file and its descriptor is closed at once; only the path is kept, for
    // make_tls and for removal in the destructor.
    const int tmp = mkstemp(tmpl);
    if (tmp < 0) throw std::runtime_error("mkstemp");
    ::close(tmp);
    pem_ = tmpl;
    make_tls(ctx, pem_);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // sin_port stays 0, so bind picks a free port, which getsockname then reads back.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The acceptor starts only once the socket listens and port_ is known.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeChromecast::~FakeChromecast() {
    stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    std::error_code ec;
    std::filesystem::remove(pem_, ec);
}

void FakeChromecast::stop() {
    // exchange makes a second call return at once, so the destructor may follow an explicit stop.
    if (stopping_.exchange(true)) return;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(mu_);
        // Shutting each open socket wakes its worker or fetch thread out of poll or read, so it
        // can see stopping_ and end.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        // The thread list is taken under the lock but joined outside it, since the exiting threads
        // lock mu_ in forget.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

// Returns a copy made under the lock, so callers can iterate while workers keep appending.
std::vector<FakeChromecast::Message> FakeChromecast::received() const {
    std::lock_guard lk(mu_);
    return received_;
}

// The earliest recorded message of that type, by arrival order.
std::optional<FakeChromecast::Message> FakeChromecast::first(std::string_view type) const {
    for (const auto& m : received())
        if (m.type() == type) return m;
    return std::nullopt;
}

std::vector<std::string> FakeChromecast::not_understood() const {
    std::lock_guard lk(mu_);
    return not_understood_;
}

std::string FakeChromecast::content_id() const {
    std::lock_guard lk(mu_);
    return content_id_;
}

std::string FakeChromecast::fetched_head() const {
    std::lock_guard lk(mu_);
    return head_;
}

void FakeChromecast::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms poll timeout lets the loop notice stopping_ even with no connections.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lk(mu_);
        // Checked again under the lock: stop swaps out workers_ under the same lock, so no thread
        // is added after it has taken the list.
        if (stopping_) {
            ::close(fd);
            break;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeChromecast::serve(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake ends the connection before it is counted.
    if (SSL_accept(ssl) <= 0) {
        SSL_free(ssl);
        forget(fd);
        return;
    }
    ++connections_;
    // Refuse mode completes the handshake, counts it, then closes without reading.
    if (mode_ == Mode::Refuse) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        forget(fd);
        return;
    }
    // Each frame is a 4-byte big-endian length, then the encoded message; a 300-byte body gets the
    // prefix 00 00 01 2C.
    auto send = [&](const Message& m) {
        const std::string body = encode(m);
        std::string frame(4, '\0');
        const auto n = static_cast<std::uint32_t>(body.size());
        frame[0] = static_cast<char>(n >> 24);
        frame[1] = static_cast<char>(n >> 16);
        frame[2] = static_cast<char>(n >> 8);
        frame[3] = static_cast<char>(n);
        frame += body;
        return SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) > 0;
    };
    auto reply = [&](const Message& to, const char* ns, const json& payload) {
        // Replies swap the incoming destination and source.
        return send({to.destination, to.source, ns, payload.dump(), false});
    };
    bool launched = false;
    bool playing = false;
    std::string media_peer;
    auto started = std::chrono::steady_clock::now();
    auto next_status = started;
    std::string buffer;
    bool peer_closed = false;
    while (!stopping_) {
        // While playing, an unsolicited MEDIA_STATUS goes out each second with requestId 0 and the
        // seconds since LOAD; next_status moves by whole seconds so the schedule does not drift.
        if (playing && std::chrono::steady_clock::now() >= next_status) {
            next_status += std::chrono::seconds(1);
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            send({kTransport, media_peer, kMedia, media_status(0, t, "PLAYING").dump(), false});
        }
        // OpenSSL may already hold decrypted bytes that poll cannot see, so poll runs only when
        // nothing is pending; its 100 ms timeout keeps status sends and the stop check going.
        if (SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 100);
            if (r == 0) continue;
            if (r < 0) break;
        }
        char chunk[16384];
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) {
            // A read failure while not stopping counts as the peer closing.
            peer_closed = !stopping_;
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        while (buffer.size() >= 4) {
            const std::uint32_t len =
                (static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[0])) << 24) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[1])) << 16) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[2])) << 8) |
                static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[3]));
            // A partial frame waits for the next read; one read can also yield several frames,
            // which this loop handles in turn.
            if (buffer.size() < 4 + len) break;
            auto msg = decode(std::string_view(buffer).substr(4, len));
            buffer.erase(0, 4 + len);
            if (!msg) {
                log_line("undecodable frame");
                std::lock_guard lk(mu_);
                not_understood_.push_back("undecodable frame");
                continue;
            }
            {
                std::lock_guard lk(mu_);
                received_.push_back(*msg);
            }
            // requestId falls back to 0 when the payload is binary, not an object, or has no
            // integer requestId.
            const json payload = msg->binary ? json() : json::parse(msg->payload, nullptr, false);
            const std::string type = msg->type();
            const std::int64_t request_id = payload.is_object() && payload.contains("requestId") &&
                                                    payload["requestId"].is_number_integer()
                                                ? payload["requestId"].get<std::int64_t>()
                                                : 0;
            bool understood = true;
            if (msg->name_space == kDeviceAuth) {
                // Every device-auth message gets the canned binary response from receiver-0,
                // whatever it asked.
                send({"receiver-0", msg->source, kDeviceAuth, auth_response(), true});
            } else if (msg->name_space == kConnection) {
                understood = type == "CONNECT" || type == "CLOSE";
            } else if (msg->name_space == kHeartbeat) {
                if (type == "PING")
                    reply(*msg, kHeartbeat, {{"type", "PONG"}});
                else
                    understood = type == "PONG";
            } else if (msg->name_space == kReceiver) {
                // GET_STATUS reports whether this connection launched the app. Only a LAUNCH of
                // kAppId is handled; in Mute mode it gets no reply, so launched stays false. A
                // LAUNCH of any other app falls through to the not-understood branch.
                if (type == "GET_STATUS") {
                    reply(*msg, kReceiver, receiver_status(launched, request_id));
                } else if (type == "LAUNCH" && payload.value("appId", "") == kAppId) {
                    if (mode_ != Mode::Mute) {
                        launched = true;
                        reply(*msg, kReceiver, receiver_status(true, request_id));
                    }
                } else if (type == "STOP") {
                    // STOP ends both launch and playback for this connection.
                    launched = playing = false;
                    reply(*msg, kReceiver, receiver_status(false, request_id));
                } else {
                    understood = false;
                }
            } else if (msg->name_space == kMedia) {
                // LOAD records the contentId and clears the previous head before the fetch thread
                // starts, all under one lock; that thread joins workers_, so stop waits for it
                // too.
                if (type == "LOAD") {
                    const std::string url =
                        payload.contains("media") ? payload["media"].value("contentId", "") : "";
                    {
                        std::lock_guard lk(mu_);
                        content_id_ = url;
                        head_.clear();
                        workers_.emplace_back([this, url] { fetch(url); });
                    }
                    media_peer = msg->source;
                    playing = true;
                    started = std::chrono::steady_clock::now();
                    // The first periodic status is due one second after LOAD; the direct reply
                    // reports time 0.
                    next_status = started + std::chrono::seconds(1);
                    reply(*msg, kMedia, media_status(request_id, 0.0, "PLAYING"));
                } else if (type == "GET_STATUS") {
                    const double t = playing ? std::chrono::duration<double>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count()
                                             : 0;
                    reply(*msg, kMedia, media_status(request_id, t, playing ? "PLAYING" : "IDLE"));
                } else if (type == "STOP") {
                    playing = false;
                    reply(*msg, kMedia, media_status(request_id, 0, "IDLE"));
                } else {
                    understood = false;
                }
            } else {
                understood = false;
            }
            // Anything unhandled is logged to stderr and kept as namespace plus payload for tests
            // to check.
            if (!understood) {
                const std::string what =
                    msg->name_space + " " + (msg->binary ? "<binary>" : msg->payload);
                log_line("not understood: " + what);
                std::lock_guard lk(mu_);
                not_understood_.push_back(what);
            }
        }
    }
    // Counted after the loop, so a connection ended by stop is not included.
    if (peer_closed) ++closed_by_peer_;
    SSL_free(ssl);
    forget(fd);
}

void FakeChromecast::fetch(std::string url) {
    // http://127.0.0.1:8010/path, HTTP/1.0 so the body comes unchunked.
    const std::string prefix = "http://";
    if (url.rfind(prefix, 0) != 0) return;
    const auto slash = url.find('/', prefix.size());
    const std::string authority = url.substr(prefix.size(), slash - prefix.size());
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    const auto colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    const int port =
        colon == std::string::npos ? 80 : std::atoi(authority.substr(colon + 1).c_str());
    if (host != "127.0.0.1") {
        log_line("contentId not on loopback, not fetched");
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lk(mu_);
        // Registered so stop can shut this socket down and end the read loop.
        open_fds_.push_back(fd);
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string headers;
    bool in_body = false;
    char buf[65536];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r == 0) continue;
        const ssize_t n = r < 0 ? -1 : ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::string_view data(buf, static_cast<std::size_t>(n));
        // Header bytes accumulate until the blank line; the body part of that same read is counted
        // in fetched_, and its first kHeadKept bytes go to head_.
        if (!in_body) {
            headers.append(data);
            const auto end = headers.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            in_body = true;
            data = std::string_view(headers).substr(end + 4);
            std::string body(data);
            fetched_ += body.size();
            std::lock_guard lk(mu_);
            head_.append(body.substr(0, kHeadKept));
            continue;
        }
        // fetched_ counts every body byte, while head_ grows only until it reaches kHeadKept.
        fetched_ += data.size();
        std::lock_guard lk(mu_);
        if (head_.size() < kHeadKept) head_.append(data.substr(0, kHeadKept - head_.size()));
    }
    // Under HTTP/1.0 the server ends the body by closing, so recv returning 0 ends the loop.
    forget(fd);
}

void FakeChromecast::forget(int fd) {
    {
        std::lock_guard lk(mu_);
        std::erase(open_fds_, fd);
    }
    ::close(fd);
}

}  // namespace zelvo::test

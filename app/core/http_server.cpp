/*
 * A small HTTP/1.0 server that reads one request per connection, calls the handler for its exact
 * path and then closes the connection. Server holds a shared Core. The acceptor thread and each
 * connection thread hold their own shared_ptr to it, so the Core outlives a Server whose slow
 * connections were detached. The acceptor polls a wake pipe (a self-connected loopback socket on
 * Windows) together with the listener, so stop() can interrupt it. Past the connection cap it
 * answers 503 itself. stop() sets stopping, wakes and joins the acceptor, shuts down the open
 * sockets, waits up to two seconds and detaches whatever is still running.
 */
#include "core/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "core/app_log.h"
#include "core/thread_name.h"

namespace zelvo::http {
namespace {

using Clock = std::chrono::steady_clock;

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using socket_t = SOCKET;
// Winsock and POSIX shims below give the rest of the file one set of socket calls.
constexpr socket_t kNoSocket = INVALID_SOCKET;
constexpr int kShutWrite = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
// Winsock sends raise no signal when the peer has gone, so no flag is needed.
constexpr int kNoSignal = 0;
int last_error() { return WSAGetLastError(); }
bool would_block(int error) { return error == WSAEWOULDBLOCK; }
void close_socket(socket_t s) { closesocket(s); }
int poll_sockets(pollfd* fds, std::size_t n, int ms) { return WSAPoll(fds, static_cast<ULONG>(n), ms); }
bool set_nonblocking(socket_t s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
std::string error_text(int error) { return "erro " + std::to_string(error); }
// WSAStartup runs once, through a static initializer; its result is not checked by callers.
void ensure_winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using socket_t = int;
constexpr socket_t kNoSocket = -1;
constexpr int kShutWrite = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
// Keeps send on a closed peer from raising SIGPIPE and killing the process.
constexpr int kNoSignal = MSG_NOSIGNAL;
int last_error() { return errno; }
// EINTR counts as would-block, so callers retry instead of treating an interrupted call as
// failure.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
void close_socket(socket_t s) { ::close(s); }
int poll_sockets(pollfd* fds, std::size_t n, int ms) { return ::poll(fds, static_cast<nfds_t>(n), ms); }
bool set_nonblocking(socket_t s) {
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
std::string error_text(int error) { return std::strerror(error); }
void ensure_winsock() {}
#endif

// Milliseconds left until deadline, clamped to 0..60000 so the result fits poll's int timeout: a
// deadline already passed gives 0, and one 90 s away gives 60000.
int ms_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs are stripped, because parse_head removes the CR before a line reaches here.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// True for a non-empty run of letters, digits and the listed symbols; method names and header
// names must pass it.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

// What the head of a request (request line and headers) says so far.
struct Head {
    // Incomplete means more bytes are needed, Refused carries the error status to send, and
    // Complete carries the parsed request.
    enum class State { Incomplete, Complete, Refused } state = State::Incomplete;
    int status = 0;              // for Refused
    // Where the body starts in the buffer, since it includes the blank line.
    std::size_t length = 0;      // bytes of the head, blank line included, for Complete
    IncomingRequest request;     // for Complete
    // Stays 0 when the request has no Content-Length.
    std::size_t content_length = 0;
};

// Builds a Refused head with the status to answer.
Head refuse(int status) {
    Head h;
    h.state = Head::State::Refused;
    h.status = status;
    return h;
}

// Lines end in LF with an optional CR before it.
Head parse_head(std::string_view buf, const ServerOptions& o) {
    // Without a full first line, a partial line longer than max_request_line is refused with 414;
    // a shorter one just waits for more bytes.
    auto line_end = buf.find('\n');
    if (line_end == std::string_view::npos)
        return buf.size() > o.max_request_line ? refuse(414) : Head{};
    std::string_view line = buf.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > o.max_request_line) return refuse(414);

    // Walks header lines until the blank line; header_bytes counts each line with its LF.
    std::size_t pos = line_end + 1;
    std::size_t header_bytes = 0, header_lines = 0;
    std::vector<std::string_view> header_text;
    for (;;) {
        auto end = buf.find('\n', pos);
        if (end == std::string_view::npos) {
            // An unfinished line still counts against max_header_bytes, so a header that never
            // ends is refused before its newline arrives.
            if (header_bytes + (buf.size() - pos) > o.max_header_bytes) return refuse(431);
            return Head{};
        }
        std::string_view h = buf.substr(pos, end - pos);
        header_bytes += end - pos + 1;
        pos = end + 1;
        if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
        // The blank line ends the head; it is not counted as a header line.
        if (h.empty()) break;
        // With max_header_lines 100, the 101st header line is refused with 431.
        if (++header_lines > o.max_header_lines || header_bytes > o.max_header_bytes) return refuse(431);
        header_text.push_back(h);
    }

    // A NUL byte anywhere in the head, blank line included, is refused with 400.
    std::string_view head = buf.substr(0, pos);
    if (head.find('\0') != std::string_view::npos) return refuse(400);
    Head out;
    auto& r = out.request;
    // method SP target SP version, single spaces
    auto s1 = line.find(' ');
    // Exactly two single spaces are accepted: in "GET  / HTTP/1.1" the second space directly
    // follows the first, so the target is empty and the request is refused below.
    auto s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos) return refuse(400);
    r.method = std::string(line.substr(0, s1));
    r.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
    r.version = std::string(line.substr(s2 + 1));
    // Only origin-form targets starting with '/' are accepted, so absolute URLs and "*" are
    // refused.
    if (!is_token(r.method) || r.target.empty() || r.target.front() != '/') return refuse(400);
    // Spaces, control bytes and DEL in the target are refused.
    for (char c : r.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refuse(400);
    const auto& v = r.version;
    // The version must be exactly "HTTP/" plus digit, dot, digit, eight bytes in all.
    if (v.size() != 8 || v.compare(0, 5, "HTTP/") != 0 || !std::isdigit(static_cast<unsigned char>(v[5])) ||
        v[6] != '.' || !std::isdigit(static_cast<unsigned char>(v[7])))
        return refuse(400);
    // Each header needs a non-empty token name before its colon; names are lower-cased, and
    // repeated names are kept.
    for (auto h : header_text) {
        auto colon = h.find(':');
        if (colon == std::string_view::npos || colon == 0 || !is_token(h.substr(0, colon))) return refuse(400);
        r.headers.emplace_back(lower(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
    }
    // Checked after the syntax, so a malformed request gets 400 before an HTTP/2.0 one gets 505.
    if (v[5] != '1') return refuse(505);
    // HEAD is accepted only when the head option is set; every other method except GET gets 501.
    if (r.method != "GET" && !(o.head && r.method == "HEAD")) return refuse(501);
    if (auto cl = r.header("content-length")) {
        // Digits only, with no sign, at most 18 of them, so stoull cannot overflow: 18 nines is
        // below 2^64.
        if (cl->empty() || cl->size() > 18 ||
            !std::all_of(cl->begin(), cl->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return refuse(400);
        out.content_length = std::stoull(*cl);
        if (out.content_length > o.max_body) return refuse(413);
    }
    if (r.header("transfer-encoding")) return refuse(400);  // HTTP/1.0: no chunked bodies
    // path is the target up to the first '?', and query is everything after it; nothing is
    // percent-decoded.
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    out.state = Head::State::Complete;
    // length tells serve where the body starts in its buffer.
    out.length = pos;
    return out;
}

}  // namespace

// Lets code outside this file start Winsock before using sockets; a no-op on POSIX.
void ensure_sockets() { ensure_winsock(); }

// Lower-cases the name to match the stored names; the first match wins, and a missing header is
// nullopt, unlike a present but empty one.
std::optional<std::string> IncomingRequest::header(std::string_view name) const {
    const auto key = lower(name);
    for (const auto& [k, v] : headers)
        if (k == key) return v;
    return std::nullopt;
}

// Unknown codes get an empty phrase, which still makes a valid status line such as "HTTP/1.0 299
// ".
std::string_view reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

// Sends Content-Type and Content-Length, then the body; it returns false if headers were already
// sent or any write fails, and an empty body skips the write.
bool Reply::send(int status, std::string_view content_type, std::string_view body) {
    if (!send_headers(status, {{"Content-Type", std::string(content_type)},
                               {"Content-Length", std::to_string(body.size())}}))
        return false;
    return body.empty() || write(body);
}

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The handler's headers come first and the common ones after; any Connection header is dropped and
// "Connection: close" added, since each connection serves one request.
std::string status_head(int status, const HeaderList& headers, const HeaderList& common) {
    std::string out = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    for (const auto* list : {&headers, &common})
        for (const auto& [k, v] : *list) {
            if (lower(k) == "connection") continue;
            out += k + ": " + v + "\r\n";
        }
    out += "Connection: close\r\n\r\n";
    return out;
}

// Builds a complete plain-text error reply whose body repeats the status line: for 404 it is "404
// Not Found\n", 14 bytes.
std::string error_response(int status, const HeaderList& common) {
    const std::string body = std::to_string(status) + " " + std::string(reason_phrase(status)) + "\n";
    return status_head(status, {{"Content-Type", "text/plain"}, {"Content-Length", std::to_string(body.size())}},
                       common) +
           body;
}

}  // namespace

// The serving thread closes fd and stop() shuts it down, both under Core::mutex, so stop never
// acts on a descriptor number that has already been closed and reused; done becomes true when
// serve has finished.
struct Connection {
    socket_t fd = kNoSocket;  // guarded by Core::mutex; the thread closes it
    std::thread thread;
    std::atomic<bool> done{false};
};

// State shared by Server, the acceptor thread and every connection thread, each holding a
// shared_ptr to it.
struct Server::Core : std::enable_shared_from_this<Server::Core> {
    ServerOptions options;
    // Exact path matches only; paths with no match go to fallback when it is set, otherwise to
    // 404.
    std::map<std::string, Handler, std::less<>> routes;
    Handler fallback;
    socket_t listener = kNoSocket;
    int port = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
    // Changed only by start() and stop().
    bool started = false;
#ifdef _WIN32
    socket_t wake_read = kNoSocket;  // a loopback datagram socket connected to itself
#else
    int wake[2] = {-1, -1};
#endif

    // mutex guards connections and each Connection's fd; finished is notified whenever a
    // connection ends.
    mutable std::mutex mutex;
    std::condition_variable finished;
    std::list<std::shared_ptr<Connection>> connections;

    void bind_listener();
    void open_wake();
    void close_wake();
    void signal_wake();
    socket_t wake_fd() const;
    void accept_loop();
    void serve(const std::shared_ptr<Connection>& conn, socket_t fd, std::string peer);
    void reap(bool all);
    std::size_t active() const;
};

namespace {

// Reply for one client socket: headers go out once, and on a HEAD request body writes are
// swallowed but still report success.
class SocketReply final : public Reply {
public:
    SocketReply(Server::Core& core, socket_t fd, bool head) : core_(core), fd_(fd), head_(head) {}

    // A second call sends nothing and returns false.
    bool send_headers(int status, const std::vector<std::pair<std::string, std::string>>& headers) override {
        if (sent_) return false;
        sent_ = true;
        return raw_write(status_head(status, headers, core_.options.common_headers));
    }
    // Writing before send_headers, or after a failed write, returns false.
    bool write(std::string_view bytes) override {
        if (!sent_ || broken_) return false;
        if (head_) return true;
        return raw_write(bytes);
    }
    bool stopping() const override { return core_.stopping.load(); }
    bool headers_sent() const override { return sent_; }
    // Checks without blocking: poll with a 0 ms timeout, then peek one byte. A read of 0 means the
    // peer closed, while pending data means it is still there. This lets a handler with a long
    // reply notice that the client has left.
    bool peer_gone() override {
        if (broken_) return true;
        pollfd p{fd_, POLLIN, 0};
        if (poll_sockets(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return fail(), true;
        char c;
        const auto n = ::recv(fd_, &c, 1, MSG_PEEK);
        if (n == 0 || (n < 0 && !would_block(last_error()))) return fail(), true;
        return false;
    }
    bool broken() const { return broken_; }

    // Waits for room for as long as the peer keeps taking bytes; a peer that takes nothing for
    // the write timeout is dropped, and stop() ends the wait by shutting the socket down.
    bool raw_write(std::string_view bytes) {
        // The timeout counts from the last byte the peer accepted, not from the start: with a 10 s
        // write_timeout, a peer that takes a little every 5 s is never dropped.
        auto last_progress = Clock::now();
        while (!bytes.empty()) {
            if (core_.stopping.load()) return fail();
            // At most 1 MiB per send, so the length always fits the int that Winsock expects.
            auto n = ::send(fd_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                            kNoSignal);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                last_progress = Clock::now();
                continue;
            }
            // A would-block result (or a send of 0) falls through to wait for room; any other
            // error ends the write.
            if (n < 0 && !would_block(last_error())) return fail();
            const auto deadline = last_progress + core_.options.write_timeout;
            if (Clock::now() >= deadline) {
                app_log::debug("HTTP: cliente sem leitura, conexao encerrada");
                return fail();
            }
            pollfd p{fd_, POLLOUT, 0};
            // Short slices so that a stop is seen even where shutting down does not wake poll.
            if (poll_sockets(&p, 1, std::min(ms_until(deadline), 250)) < 0 && !would_block(last_error()))
                return fail();
            // An error or hang-up reported on the socket ends the write immediately instead of
            // waiting out the timeout.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return fail();
        }
        return true;
    }

private:
    // Marks the socket broken so later writes and peer_gone fail at once; it returns false so
    // callers can return its result directly.
    bool fail() {
        broken_ = true;
        return false;
    }
    Server::Core& core_;
    socket_t fd_;
    bool head_;
    bool sent_ = false;
    bool broken_ = false;
};

}  // namespace

// Counts connections whose thread has not finished; the caller must hold mutex.
std::size_t Server::Core::active() const {
    std::size_t n = 0;
    for (const auto& c : connections)
        if (!c->done.load()) ++n;
    return n;
}

// Entries are moved out under the lock and joined after releasing it, because a thread that is not
// yet done needs that lock to finish serve.
void Server::Core::reap(bool all) {
    std::list<std::shared_ptr<Connection>> gone;
    {
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->done.load()) {
                gone.push_back(*it);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : gone)
        if (c->thread.joinable()) c->thread.join();
}

// On Windows, a UDP socket bound to a free loopback port and connected to itself, so a byte sent
// on it arrives on it; elsewhere, a pipe whose descriptors are not inherited by child processes.
void Server::Core::open_wake() {
#ifdef _WIN32
    wake_read = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(a);
    if (wake_read == kNoSocket || ::bind(wake_read, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(wake_read, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(wake_read, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        throw BindError("HTTP: sem socket de aviso: " + error_text(last_error()));
    set_nonblocking(wake_read);
#else
    if (::pipe(wake) != 0) throw BindError("HTTP: sem pipe de aviso: " + error_text(errno));
    for (int fd : wake) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
}

// Closes whichever wake descriptors exist and resets them, so a second call does nothing.
void Server::Core::close_wake() {
#ifdef _WIN32
    if (wake_read != kNoSocket) closesocket(wake_read);
    wake_read = kNoSocket;
#else
    for (int& fd : wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
#endif
}

// One byte makes the wake descriptor readable; accept_loop leaves on any event there, so the byte
// is never read back.
void Server::Core::signal_wake() {
#ifdef _WIN32
    char b = 1;
    ::send(wake_read, &b, 1, 0);
#else
    char b = 1;
    if (::write(wake[1], &b, 1) < 0) app_log::debug("HTTP: aviso de parada nao escrito");
#endif
}

socket_t Server::Core::wake_fd() const {
#ifdef _WIN32
    return wake_read;
#else
    return wake[0];
#endif
}

// Tries the configured ports in order, and finally port 0 when any_port_last is set, so the system
// picks one. With ports {8080, 8081} both busy, the server ends up on a system-chosen port, read
// back through getsockname. The last error is kept for the failure message.
void Server::Core::bind_listener() {
    std::vector<int> ports = options.ports;
    if (options.any_port_last) ports.push_back(0);
    std::string last = "nenhuma porta";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address must be a dotted IPv4 address; anything else fails before any socket is made.
    if (inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1)
        throw BindError("Endereco invalido: " + options.address);
    for (int p : ports) {
        socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s == kNoSocket) {
            last = error_text(last_error());
            continue;
        }
#ifndef _WIN32
        fcntl(s, F_SETFD, FD_CLOEXEC);
        // A port left in TIME_WAIT by our previous run is ours to take again; a port in use is not.
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#else
        // On Windows, exclusive use keeps another socket from binding the same port while this one
        // holds it.
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on));
#endif
        addr.sin_port = htons(static_cast<std::uint16_t>(p));
        // Backlog of 64; the listener is non-blocking so the accept loop can drain it until no
        // connection is left.
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(s, 64) == 0 &&
            set_nonblocking(s)) {
            sockaddr_in bound{};
            socklen_t len = sizeof(bound);
            getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
            listener = s;
            port = ntohs(bound.sin_port);
            return;
        }
        last = error_text(last_error());
        close_socket(s);
    }
    // bind_failure, when set, builds the message from the last error text.
    throw BindError(options.bind_failure ? options.bind_failure(last) : "Nenhuma porta livre: " + last);
}

// Serves the listener until stopping is set or the wake descriptor fires, handing each accepted
// connection to its own thread.
void Server::Core::accept_loop() {
    name_this_thread(options.thread_name);
    // Over the cap: a complete 503 from here, then the peer's remaining bytes are read and dropped
    // until it closes, so the close is orderly (closing with unread bytes would reset).
    struct Lingering {
        socket_t fd;
        Clock::time_point until;
    };
    std::vector<Lingering> lingering;
    // Once 128 sockets are lingering, the listener is left out of the poll; new connections wait
    // in the backlog.
    constexpr std::size_t kMaxLingering = 128;
    // Built once, since the 503 reply never changes while the loop runs.
    const std::string busy = error_response(503, options.common_headers);
    char scratch[4096];

    while (!stopping.load()) {
        reap(false);
        std::vector<pollfd> fds;
        // fds layout: [0] the wake descriptor, [1] the listener, then the lingering sockets in
        // order, so lingering[i] is at fds[i + 2].
        fds.push_back({wake_fd(), POLLIN, 0});
        const bool take = lingering.size() < kMaxLingering;
        fds.push_back({take ? listener : kNoSocket, POLLIN, 0});
        for (const auto& l : lingering) fds.push_back({l.fd, POLLIN, 0});
        int wait = 250;
        // The poll waits at most 250 ms, or less when a lingering socket's time runs out sooner.
        for (const auto& l : lingering) wait = std::min(wait, ms_until(l.until));
        if (poll_sockets(fds.data(), fds.size(), wait) < 0 && !would_block(last_error())) {
            app_log::warning("HTTP: poll falhou: " + error_text(last_error()));
            std::this_thread::sleep_for(50ms);
            continue;
        }
        // Any event on the wake descriptor means stop() has been called.
        if (fds[0].revents) break;
        const auto now = Clock::now();
        // Walks backwards so that erasing an entry does not shift the ones not yet visited.
        for (std::size_t i = lingering.size(); i-- > 0;) {
            auto& l = lingering[i];
            bool close_it = now >= l.until;
            if (!close_it && fds[i + 2].revents) {
                // Reads and drops whatever is pending; an orderly close (0) or a real error closes
                // the socket, while would-block keeps it lingering.
                for (;;) {
                    auto n = ::recv(l.fd, scratch, sizeof(scratch), 0);
                    if (n > 0) continue;
                    close_it = n == 0 || !would_block(last_error());
                    break;
                }
            }
            if (close_it) {
                close_socket(l.fd);
                lingering.erase(lingering.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // After a poll timeout or with the listener left out, only the lingering sockets needed
        // attention.
        if (!take || !(fds[1].revents & POLLIN)) continue;
        // Accepts until the non-blocking listener has no connection left to give.
        while (lingering.size() < kMaxLingering) {
            sockaddr_in peer{};
            socklen_t len = sizeof(peer);
            socket_t fd = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
            if (fd == kNoSocket) break;
#ifndef _WIN32
            fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
            set_nonblocking(fd);
            if (options.send_buffer > 0)
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&options.send_buffer),
                           sizeof(options.send_buffer));
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
            std::unique_lock lock(mutex);
            // With max_connections 32 and 32 threads still serving, the new peer gets the prebuilt
            // 503 and lingers for up to 2 s.
            if (active() >= options.max_connections) {
                lock.unlock();
                // The reply fits any socket buffer, so this does not wait.
                ::send(fd, busy.data(), static_cast<int>(busy.size()), kNoSignal);
                ::shutdown(fd, kShutWrite);
                lingering.push_back({fd, Clock::now() + 2s});
                continue;
            }
            // The connection is listed before its thread starts, so stop() can see and shut down
            // its socket from the start.
            auto conn = std::make_shared<Connection>();
            conn->fd = fd;
            connections.push_back(conn);
            lock.unlock();
            try {
                // The thread holds its own shared_ptr to the Core, which keeps the Core alive if
                // stop() later detaches the thread.
                conn->thread = std::thread(
                    [self = shared_from_this(), conn, fd, ip = std::string(ip)] { self->serve(conn, fd, ip); });
            } catch (const std::exception& e) {
                app_log::warning(std::string("HTTP: conexao sem thread: ") + e.what());
                std::lock_guard relock(mutex);
                close_socket(fd);
                conn->fd = kNoSocket;
                conn->done = true;
            }
        }
    }
    // Lingering sockets are closed when the loop ends; connection threads are left for stop() to
    // deal with.
    for (const auto& l : lingering) close_socket(l.fd);
}

// Reads one request under one deadline, answers it directly or through a handler, then closes its
// side and briefly drains the peer before closing the socket.
void Server::Core::serve(const std::shared_ptr<Connection>& conn, socket_t fd, std::string peer) {
    name_this_thread(options.thread_name + "-conn");
    app_log::guarded([&] {
        // One deadline covers reading both the head and the body.
        const auto deadline = Clock::now() + options.request_timeout;
        std::string buf;
        char chunk[4096];
        Head head;
        bool closed = false, timed_out = false;
        // Returns true to keep reading (new data, nothing yet, or would-block) and false on
        // timeout or peer close; it polls at most 250 ms at a time so stopping is rechecked.
        auto read_some = [&]() -> bool {
            pollfd p{fd, POLLIN, 0};
            const int left = ms_until(deadline);
            if (left <= 0) {
                timed_out = true;
                return false;
            }
            if (poll_sockets(&p, 1, std::min(left, 250)) <= 0) return true;
            auto n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n > 0) {
                buf.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && would_block(last_error())) return true;
            closed = true;
            return false;
        };
        while (!stopping.load()) {
            // The whole buffer is parsed again after each read, until the head is complete or
            // refused.
            head = parse_head(buf, options);
            if (head.state != Head::State::Incomplete) break;
            if (!read_some()) break;
        }
        // Built even when there is nothing to answer; a request that never parsed is not HEAD, so
        // error replies keep their body.
        SocketReply reply(*this, fd, head.request.is_head());
        if (stopping.load() || closed) {
            // Nothing to answer: the peer left or the server is going.
        } else if (timed_out) {
            reply.raw_write(error_response(408, options.common_headers));
        } else if (head.state == Head::State::Refused) {
            reply.raw_write(error_response(head.status, options.common_headers));
        } else {
            // Reads until Content-Length bytes follow the head; anything the peer sends beyond
            // that is ignored.
            while (buf.size() < head.length + head.content_length && !stopping.load())
                if (!read_some()) break;
            auto& req = head.request;
            req.peer = peer;
            if (timed_out) {
                reply.raw_write(error_response(408, options.common_headers));
            } else if (!closed && !stopping.load()) {
                // The body is cut to Content-Length even if more bytes arrived.
                req.body = buf.substr(head.length, head.content_length);
                auto route = routes.find(req.path);
                // Exact route first, then the fallback, then 404.
                const Handler* handler = route != routes.end() ? &route->second : fallback ? &fallback : nullptr;
                if (!handler) {
                    reply.raw_write(error_response(404, options.common_headers));
                } else {
                    try {
                        (*handler)(req, reply);
                    } catch (...) {
                        app_log::log_exception(app_log::Level::Error, "HTTP: erro no tratamento de " + req.path,
                                               std::current_exception());
                    }
                    // A handler that sent nothing, or threw before sending headers, leaves a 500;
                    // after headers have gone out, nothing more can be sent.
                    if (!reply.headers_sent()) reply.raw_write(error_response(500, options.common_headers));
                }
            }
        }
        // Orderly close: our side first, then whatever the peer still sends is dropped (briefly).
        ::shutdown(fd, kShutWrite);
        // Draining stops after one second, at the peer's close or on a read error, or at once if
        // stop() begins.
        const auto drain_until = Clock::now() + 1s;
        while (!stopping.load() && Clock::now() < drain_until) {
            pollfd p{fd, POLLIN, 0};
            if (poll_sockets(&p, 1, std::min(ms_until(drain_until), 250)) <= 0) continue;
            auto n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n == 0 || (n < 0 && !would_block(last_error()))) break;
        }
    })();
    {
        // Closing under the lock keeps stop()'s shutdown from reaching a closed descriptor whose
        // number may already be reused.
        std::lock_guard lock(mutex);
        close_socket(fd);
        conn->fd = kNoSocket;
        conn->done = true;
    }
    // Wakes stop(), which waits for the active count to reach zero.
    finished.notify_all();
}

// Only stores the options; no socket is opened until start().
Server::Server(ServerOptions options) : core_(std::make_shared<Core>()) {
    core_->options = std::move(options);
    ensure_winsock();
}

// Stopping here joins the acceptor and every connection that ends in time.
Server::~Server() { stop(); }

// Routes are read by connection threads without the mutex, so they are set before start(); a
// repeated path replaces the earlier handler.
void Server::route(std::string path, Handler handler) { core_->routes[std::move(path)] = std::move(handler); }
void Server::fallback(Handler handler) { core_->fallback = std::move(handler); }

// Returns the bound port; calling it again while running returns the same port without binding
// anew.
int Server::start() {
    auto& c = *core_;
    if (c.started) return c.port;
    c.stopping = false;
    c.bind_listener();
    // If the wake descriptor or the acceptor thread cannot be created, both are undone, the
    // listener is closed and the error is rethrown, leaving the server not started.
    try {
        c.open_wake();
        c.acceptor = std::thread([core = core_] { core->accept_loop(); });
    } catch (...) {
        c.close_wake();
        close_socket(c.listener);
        c.listener = kNoSocket;
        throw;
    }
    c.started = true;
    return c.port;
}

// The order matters: set stopping, wake and join the acceptor so no new connection arrives, close
// the listener and wake descriptors, then end the open connections.
void Server::stop() {
    auto& c = *core_;
    if (!c.started) return;
    // A single two-second budget for all connections to finish.
    const auto until = Clock::now() + 2s;
    c.stopping = true;
    c.signal_wake();
    if (c.acceptor.joinable()) c.acceptor.join();
    if (c.listener != kNoSocket) {
#ifdef _WIN32
        if (closesocket(c.listener) != 0)
#else
        if (::close(c.listener) != 0)
#endif
            app_log::warning("HTTP: falha ao fechar a porta " + std::to_string(c.port) + ": " +
                             error_text(last_error()));
        c.listener = kNoSocket;
    }
    c.close_wake();
    {
        std::unique_lock lock(c.mutex);
        for (auto& conn : c.connections)
            if (conn->fd != kNoSocket) ::shutdown(conn->fd, kShutBoth);
        // Waits until no connection is active or the budget runs out, released by each serve's
        // notify.
        c.finished.wait_until(lock, until, [&] { return c.active() == 0; });
        // A handler that ignores stopping() is left to finish alone: it holds the core.
        for (auto it = c.connections.begin(); it != c.connections.end();) {
            if (!(*it)->done.load()) {
                app_log::warning("HTTP: conexao nao terminou a tempo; deixada para terminar sozinha");
                (*it)->thread.detach();
                it = c.connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joins the threads that finished and empties the list, so the server can be started again.
    c.reap(true);
    c.started = false;
    c.port = 0;
}

int Server::port() const { return core_->port; }

bool Server::running() const { return core_->started; }

// Counts connections still being served, under the same lock that serve uses to finish.
std::size_t Server::connection_count() const {
    std::lock_guard lock(core_->mutex);
    return core_->active();
}

}  // namespace zelvo::http

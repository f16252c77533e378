// The speakers' stream without a player: the HTTP/1.0 server's answers and bounds, the stream's
// timeline and queues, the listener and connection caps, ports, the per-address counters and the
// firewall command. Runs in a network namespace of its own (ports 8765.. are ours alone).
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_log.h"
#include "core/http_server.h"
#include "core/sonos/firewall_command.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"
#include "sonos/net_client.h"
#include "support/temp_dir.h"

namespace zelvo::sonos {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::Exchange;
using test::Listener;
using test::wait_for;

// Starts from the media server's own options and shortens only the request and write bounds. The
// 1.5 s request bound is what the trickle and silent-peer tests run into, and it keeps each of
// them to a few seconds.
http::ServerOptions quick_options() {
    auto o = MediaServer::server_options();
    o.request_timeout = 1500ms;
    o.write_timeout = 1000ms;
    return o;
}

// A listening socket that holds a port.
struct PortHolder {
    // Stays -1 when socket, bind or listen fails, so every test asserts fd >= 0 before it relies
    // on the port being taken.
    int fd = -1;
    explicit PortHolder(int port) {
        // Binds the port on every local IPv4 address with a backlog of 1, so a server that tries
        // this port fails to bind and has to move on.
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;  // past our own servers' closed connections, as the server itself binds
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        // When bind or listen fails, the socket is closed here and fd is reset, so the destructor
        // never closes a descriptor that is already closed.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing the socket frees the port again for the next server or holder.
    ~PortHolder() {
        if (fd >= 0) ::close(fd);
    }
};

// Builds interleaved 16-bit PCM with two equal samples per frame, each copied from `value`. The
// frame count is seconds * RATE truncated, so 0.5 s gives RATE / 2 frames.
std::string pcm_seconds(double seconds, std::int16_t value = 1000) {
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    std::string out(frames * FRAME_BYTES, '\0');
    for (std::size_t i = 0; i < frames * 2; ++i) std::memcpy(&out[i * 2], &value, 2);
    return out;
}

// ---- HTTP answers -------------------------------------------------------------------------

class StreamHttp : public ::testing::Test {
protected:
    // Each test gets a fresh stream and server. start() returns the bound port, which every
    // connection in the test uses.
    void SetUp() override {
        stream = std::make_shared<LiveStream>();
        stream->start();
        server = std::make_unique<MediaServer>(stream, quick_options());
        port = server->start();
    }
    // Tears down in reverse order of creation: the server and its connections first, then the
    // stream.
    void TearDown() override {
        server->stop();
        stream->stop();
    }
    std::shared_ptr<LiveStream> stream;
    std::unique_ptr<MediaServer> server;
    int port = 0;
};

// Sends each row on a new connection and checks its status line, the Connection header and how the
// answer ends, while one listener keeps streaming the whole time.
TEST_F(StreamHttp, AnswersEachRequestAsTheTableSays) {
    const std::string stream_head[] = {"Content-Type: audio/mpeg", "Cache-Control: no-cache, no-store",
                                       "Connection: close", "icy-name: ZELVO Stream Player", "icy-br: 320"};
    struct Row {
        const char* name;
        std::string request;
        std::string status;
        bool stream = false;        // a live stream: only the head is read
        std::string body = "-";     // "-": not checked
    };
    // Each row is a whole request, malformed ones included. The NUL row uses a std::string literal
    // so that the embedded \0 stays in the request instead of ending it.
    const std::vector<Row> rows = {
        {"GET live", "GET /live.mp3 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
        {"GET other path, query ignored", "GET /zelvo.mp3?t=123&x HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
        {"HEAD live: head only", "HEAD /live.mp3 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false, ""},
        {"ping", "GET /ping HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false, "ZELVO Stream Player OK"},
        {"ping with query", "GET /ping?a=b HTTP/1.0\r\nHost: x\r\n\r\n", "HTTP/1.0 200 OK", false,
         "ZELVO Stream Player OK"},
        {"HEAD ping", "HEAD /ping HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false, ""},
        {"HTTP/1.1 answered as 1.0", "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.0 200 OK", false,
         "ZELVO Stream Player OK"},
        {"LF-only lines", "GET /ping HTTP/1.0\n\n", "HTTP/1.0 200 OK", false, "ZELVO Stream Player OK"},
        {"unknown path", "GET /nada HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
        {"path below the stream", "GET /live.mp3/x HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
        {"garbage", "hello there\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"no version", "GET /ping\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"NUL in a header", "GET /ping HTTP/1.0\r\nX-A: a\0b\r\n\r\n"s, "HTTP/1.0 400 Bad Request"},
        {"header without colon", "GET /ping HTTP/1.0\r\nnocolon\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"bad Content-Length", "GET /ping HTTP/1.0\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"9 KiB request line", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 414 URI Too Long"},
        {"9 KiB without a line end", "GET /" + std::string(9 * 1024, 'a'), "HTTP/1.0 414 URI Too Long"},
        {"POST", "POST /ping HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.0 501 Not Implemented"},
        {"DELETE", "DELETE /live.mp3 HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
        {"lower-case get", "get /ping HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
        {"huge Content-Length", "GET /ping HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n",
         "HTTP/1.0 413 Content Too Large"},
        {"HTTP/2.0", "GET /ping HTTP/2.0\r\n\r\n", "HTTP/1.0 505 HTTP Version Not Supported"},
    };
    // Two hundred short header lines come to only about 2 KB, so this case reaches a limit on the
    // number of headers rather than on their size.
    std::string many_headers = "GET /ping HTTP/1.0\r\n";
    for (int i = 0; i < 200; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
    many_headers += "\r\n";
    // Twenty headers of about 1 KB each make about 20 KiB: only a few headers but a large total,
    // so this case reaches the size limit instead.
    std::string big_headers = "GET /ping HTTP/1.0\r\n";
    for (int i = 0; i < 20; ++i) big_headers += "X-Big" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    big_headers += "\r\n";
    // rows is const, so the two generated cases are added to a copy.
    auto all = rows;
    all.push_back({"200 headers", many_headers, "HTTP/1.0 431 Request Header Fields Too Large"});
    all.push_back({"20 KiB of headers", big_headers, "HTTP/1.0 431 Request Header Fields Too Large"});

    // A listener streams through all of it, undisturbed.
    Listener bystander(port);
    // The bystander is already receiving before the first request, so its later growth shows that
    // streaming went on during the malformed requests.
    ASSERT_TRUE(wait_for([&] { return bystander.bytes() > 0; }));
    for (const auto& row : all) {
        SCOPED_TRACE(row.name);
        // When row.stream is set, only the head is read, because a live stream never ends by
        // itself.
        Exchange r = test::exchange(port, row.request, 5s, row.stream);
        // Every answer, the error answers included, must arrive without a connection reset.
        EXPECT_FALSE(r.reset);
        EXPECT_EQ(r.status_line(), row.status);
        EXPECT_TRUE(r.has_header("Connection: close")) << r.data.substr(0, 300);
        if (row.stream) {
            for (const auto& h : stream_head) EXPECT_TRUE(r.has_header(h)) << h;
            // The live answer has no fixed length, so its head must not carry a Content-Length.
            EXPECT_EQ(r.data.find("Content-Length"), std::string::npos);
        } else {
            EXPECT_TRUE(r.eof) << "the server ends every other answer with an orderly close";
        }
        if (row.body != "-") {
            EXPECT_EQ(r.body(), row.body);
        }
        // rfind(prefix, 0) == 0 is a prefix test on the request.
        const bool head_request = row.request.rfind("HEAD", 0) == 0;
        // HEAD on the stream path must carry the same head as GET. Its empty body has already been
        // checked through row.body.
        if (head_request && row.stream == false && row.request.find("/live.mp3") != std::string::npos) {
            for (const auto& h : stream_head) EXPECT_TRUE(r.has_header(h)) << h;
        }
        // The ping body is 22 characters long, so GET ping and HEAD ping must both announce
        // Content-Length: 22.
        if (row.body == "ZELVO Stream Player OK" || row.request.rfind("HEAD /ping", 0) == 0) {
            EXPECT_TRUE(r.has_header("Content-Length: 22"));
        }
    }
    // Every connection thread but the bystander's is gone, and it still receives.
    EXPECT_TRUE(wait_for([&] { return server->connection_count() == 1; }));
    // The bystander must gain more than 10000 bytes after all the requests and must not have been
    // closed.
    const auto before = bystander.bytes();
    EXPECT_TRUE(wait_for([&] { return bystander.bytes() > before + 10000; }));
    EXPECT_FALSE(bystander.ended());
}

TEST_F(StreamHttp, ARequestTrickledOneByteAtATimeEndsIn408) {
    // Opens a raw socket so the request can be sent one byte at a time.
    int fd = test::connect_local(port);
    ASSERT_GE(fd, 0);
    // Bytes keep coming, so only the whole-request bound (1.5 s here) can end it.
    const std::string request = "GET /ping HTTP/1.0\r\nX-Slow: " + std::string(100, 'x');
    Exchange r;
    // The request is 128 bytes long, and each byte is followed by up to 200 ms of reading. The
    // whole trickle would take far longer than 1.5 s, so the server answers part way through and
    // the loop stops on eof.
    for (char c : request) {
        // send_all fails once the server has closed its side, which also ends the loop.
        if (!test::send_all(fd, std::string_view(&c, 1))) break;
        test::read_until(fd, r, 200ms);
        if (r.eof || r.reset) break;
    }
    // If every byte went out without an answer, this waits up to 3 s more for it.
    if (!r.eof && !r.reset) test::read_until(fd, r, 3s);
    ::close(fd);
    EXPECT_EQ(r.status_line(), "HTTP/1.0 408 Request Timeout");
    EXPECT_FALSE(r.reset);
    // The connection thread must be gone after the answer.
    EXPECT_TRUE(wait_for([&] { return server->connection_count() == 0; }));
}

TEST_F(StreamHttp, APeerThatSendsNothingIsAnswered408AndFreed) {
    // Sends no bytes at all, so only the request bound can end the connection.
    int fd = test::connect_local(port);
    ASSERT_GE(fd, 0);
    Exchange r;
    test::read_until(fd, r, 5s);
    ::close(fd);
    EXPECT_EQ(r.status_line(), "HTTP/1.0 408 Request Timeout");
    EXPECT_TRUE(wait_for([&] { return server->connection_count() == 0; }));
}

// ---- caps ---------------------------------------------------------------------------------

TEST_F(StreamHttp, EightListenersThenACrowdGetsComplete503sAndTheEightKeepStreaming) {
    // Eight stream listeners fill the listener cap. Each must be counted and receiving before the
    // crowd comes in.
    std::vector<std::unique_ptr<Listener>> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(std::make_unique<Listener>(port));
    ASSERT_TRUE(wait_for([&] { return server->listener_count() == 8; }));
    ASSERT_TRUE(wait_for([&] {
        return std::all_of(eight.begin(), eight.end(), [](auto& l) { return l->bytes() > 0; });
    }));

    // The baseline thread count. The sampler then records the highest count every 1 ms while the
    // crowd is being served.
    const int threads_before = test::thread_count();
    std::atomic<int> peak{threads_before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            // Only the sampler thread writes peak, so a separate load and store loses no update.
            peak = std::max(peak.load(), test::thread_count());
            std::this_thread::sleep_for(1ms);
        }
    });

    // 100 more at once, all from this one thread.
    constexpr int kCrowd = 100;
    // All 100 sockets connect before any of them sends, so the server faces the whole crowd at
    // once.
    std::vector<int> fds;
    std::vector<Exchange> got(kCrowd);
    for (int i = 0; i < kCrowd; ++i) {
        int fd = test::connect_local(port);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    // Every request asks for the stream, which is already full, so each one should be refused.
    for (int fd : fds) test::send_all(fd, "GET /live.mp3 HTTP/1.0\r\n\r\n");
    // A 15 s overall deadline. Each round polls only the sockets that are still open, for 100 ms
    // at most.
    const auto until = std::chrono::steady_clock::now() + 15s;
    int open = kCrowd;
    std::vector<bool> finished(kCrowd, false);
    char buf[4096];
    while (open > 0 && std::chrono::steady_clock::now() < until) {
        // The poll list is rebuilt each round from the unfinished sockets, and `which` maps a poll
        // index back to the crowd index.
        std::vector<pollfd> p;
        std::vector<int> which;
        for (int i = 0; i < kCrowd; ++i)
            if (!finished[i]) {
                p.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        // A timeout or a poll error just starts the next round. The deadline is checked in the
        // loop condition.
        if (::poll(p.data(), p.size(), 100) <= 0) continue;
        for (std::size_t k = 0; k < p.size(); ++k) {
            // revents also reports hang-ups and errors. For those, recv then returns 0 or a
            // negative value.
            if (!p[k].revents) continue;
            const int i = which[k];
            auto n = ::recv(fds[i], buf, sizeof(buf), 0);
            if (n > 0) {
                got[i].data.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            (n == 0 ? got[i].eof : got[i].reset) = true;
            finished[i] = true;
            --open;
        }
    }
    sampling = false;
    sampler.join();
    for (int fd : fds) ::close(fd);

    // A refusal counts as complete only when it is a 503 that closed in order and its
    // Content-Length matches the body bytes actually received, so the whole answer arrived before
    // the close.
    int complete = 0;
    for (const auto& r : got) {
        const bool ok = r.eof && !r.reset && r.status_line() == "HTTP/1.0 503 Service Unavailable" &&
                        r.has_header("Connection: close") &&
                        r.has_header("Content-Length: " + std::to_string(r.body().size()));
        complete += ok ? 1 : 0;
    }
    EXPECT_EQ(complete, kCrowd);
    // At most the connection cap of threads more, whatever the crowd (sampler thread included).
    EXPECT_LE(peak.load(), threads_before + static_cast<int>(MAX_CONNECTIONS) + 2);

    // Records each listener's bytes after the crowd. Each listener must then gain more than 5000
    // bytes on its own.
    std::vector<std::size_t> marks;
    for (auto& l : eight) marks.push_back(l->bytes());
    EXPECT_TRUE(wait_for([&] {
        for (std::size_t i = 0; i < eight.size(); ++i)
            if (eight[i]->bytes() <= marks[i] + 5000) return false;
        return true;
    }));
    for (auto& l : eight) EXPECT_FALSE(l->ended());

    // Destroying the listeners closes their connections. Once the count reaches 0, a new stream
    // request gets 200, which shows the slots were freed.
    eight.clear();
    ASSERT_TRUE(wait_for([&] { return server->listener_count() == 0; }));
    Exchange next = test::exchange(port, "GET /live.mp3 HTTP/1.0\r\n\r\n", 5s, true);
    EXPECT_EQ(next.status_line(), "HTTP/1.0 200 OK");
}

// ---- ports and counters --------------------------------------------------------------------

TEST(StreamPorts, TakesTheNextPortWhenTheFirstIsHeldAndNamesTheRangeWhenAllAre) {
    // Only the port handling is tested here, so the stream is never started.
    auto stream = std::make_shared<LiveStream>();
    {
        // Holding FIRST_PORT forces the server onto the next port.
        PortHolder first(FIRST_PORT);
        ASSERT_GE(first.fd, 0);
        MediaServer server(stream);
        EXPECT_EQ(server.start(), FIRST_PORT + 1);
        EXPECT_EQ(server.start(), FIRST_PORT + 1) << "a second start keeps the port";
        EXPECT_EQ(server.url("192.168.1.20"), "http://192.168.1.20:8766/live.mp3");
        server.stop();
    }
    // Holds every port from FIRST_PORT to LAST_PORT. The ASSERT stops the test if any of them
    // could not be taken.
    std::vector<std::unique_ptr<PortHolder>> all;
    for (int p = FIRST_PORT; p <= LAST_PORT; ++p) {
        all.push_back(std::make_unique<PortHolder>(p));
        ASSERT_GE(all.back()->fd, 0);
    }
    MediaServer server(stream);
    // start() must throw BindError, with a message that names the 8765 to 8789 range and ends with
    // the system text for EADDRINUSE.
    try {
        server.start();
        ADD_FAILURE() << "started with every port held";
    } catch (const http::BindError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Nenhuma porta livre entre 8765 e 8789: ") + std::strerror(EADDRINUSE));
    }
}

TEST(StreamCounters, SentRestartsPerConnectionAndHeadIsNoListener) {
    // Logs to a file in a temporary directory so the connect and disconnect lines can be read back
    // at the end.
    test::TempDir dir("stream-log");
    app_log::reopen_for_tests(dir.path() / "app.log", false);
    // A manual clock that the stream reads through the lambda. Nothing advances it in this test.
    double clock = 100.0;
    auto stream = std::make_shared<LiveStream>(LiveStream::Config{[&] { return clock; }, false});
    stream->start();
    MediaServer server(stream, quick_options());
    const int port = server.start();
    // Before any connection there is no last client.
    EXPECT_FALSE(server.last_client().has_value());

    auto session = [&](double seconds) {
        int fd = test::connect_local(port);
        test::send_all(fd, "GET /live.mp3 HTTP/1.0\r\n\r\n");
        Exchange head;
        // The final true reads only the head. Any body bytes that arrived with it are carried into
        // `body` so that they are counted.
        test::read_until(fd, head, 5s, true);
        EXPECT_EQ(head.status_line(), "HTTP/1.0 200 OK");
        // Waits until the stream has subscribed this client, so the audio fed next is queued for
        // it.
        EXPECT_TRUE(wait_for([&] { return stream->client_count() == 1; }));
        stream->feed(pcm_seconds(seconds));
        stream->encode_pending();
        const auto produced = stream->bytes_out();
        Exchange body;
        body.data = head.body();
        const auto want = [&] { return server.sent().count("127.0.0.1") ? server.sent().at("127.0.0.1") : 0; };
        EXPECT_TRUE(wait_for([&] { return want() > 0 && stream->client_count() == 1; }));
        // Everything written reaches the client.
        EXPECT_TRUE(wait_for([&] {
            test::read_until(fd, body, 20ms);
            // Done when everything counted as sent has arrived and the input queue has been
            // drained by encoding.
            return body.data.size() == want() && want() > 0 && stream->input_size() == 0;
        }));
        ::close(fd);
        EXPECT_TRUE(wait_for([&] { return server.listener_count() == 0 && stream->client_count() == 0; }));
        return std::pair{body.data.size(), produced};
    };
    // 3 s at 320 kbps is 3 * 320000 / 8 = 120000 bytes, so more than 100000 is expected.
    const auto [first, produced_first] = session(3.0);
    EXPECT_GT(first, 100000u);  // 3 s at 320 kbps is about 120 kB
    const auto [second, produced_second] = session(0.5);
    EXPECT_LT(second, first);
    // The counter equals the second session alone, so it restarted at 0 for the new connection.
    // The bytes_out difference equal to `second` shows that every encoded byte reached the single
    // listener.
    EXPECT_EQ(server.sent().at("127.0.0.1"), second) << "the second connection counts from 0";
    EXPECT_EQ(produced_second - produced_first, second);
    EXPECT_EQ(server.clients_seen(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(server.last_client().has_value());

    // A HEAD from another loopback address is answered and closed. It is never subscribed and
    // never enters clients_seen.
    int fd = test::connect_local(port, "127.0.0.2");
    test::send_all(fd, "HEAD /live.mp3 HTTP/1.0\r\n\r\n");
    Exchange head;
    test::read_until(fd, head, 5s);
    ::close(fd);
    EXPECT_EQ(head.status_line(), "HTTP/1.0 200 OK");
    EXPECT_TRUE(head.eof);
    EXPECT_EQ(server.clients_seen(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(stream->client_count(), 0u);
    {
        Listener other(port, "127.0.0.2");
        EXPECT_TRUE(wait_for([&] { return server.clients_seen().size() == 2; }));
        EXPECT_EQ(server.clients_seen()[1], "127.0.0.2");
    }
    server.stop();
    stream->stop();

    std::ifstream log(dir.path() / "app.log");
    std::stringstream text;
    text << log.rdbuf();
    // The log must hold the start line with the port, plus the connect and disconnect lines for
    // 127.0.0.1.
    EXPECT_NE(text.str().find("Sonos: servidor de som na porta " + std::to_string(port)), std::string::npos);
    EXPECT_NE(text.str().find("Sonos: 127.0.0.1 conectou em /live.mp3"), std::string::npos);
    EXPECT_NE(text.str().find("Sonos: 127.0.0.1 desconectou"), std::string::npos);
    // Switches the log to another file so that app.log is no longer the target.
    app_log::reopen_for_tests(dir.path() / "other.log", false);
}

// ---- timeline and queues -------------------------------------------------------------------

struct TimelineRig {
    // The stream reads `clock` through a lambda that captures `this`, so a rig must not be copied
    // or moved.
    double clock = 1000.0;
    std::shared_ptr<LiveStream> stream =
        std::make_shared<LiveStream>(LiveStream::Config{[this] { return clock; }, false});
    TimelineRig() { stream->start(); }
    // Runs the silence step every 50 ms of clock for `seconds`; the pieces it queued.
    std::vector<std::int64_t> idle(double seconds) {
        std::vector<std::int64_t> pieces;
        // Runs round(seconds / 0.05) steps: 5.0 s gives 100 steps and 0.1 s gives 2.
        for (int i = 0; i < static_cast<int>(seconds / 0.05 + 0.5); ++i) {
            clock += 0.05;
            // silence_step returns the number of frames it queued, or 0 when it queued none.
            if (auto f = stream->silence_step(); f > 0) pieces.push_back(f);
        }
        return pieces;
    }
};

TEST(StreamTimeline, SilenceFillsGapsWithoutBursts) {
    {
        SCOPED_TRACE("no feed for 3 s: 3 s of silence in pieces of at most 0.5 s");
        TimelineRig r;
        // Advances 3 s with no feed, then calls the silence step until it returns 0.
        r.clock += 3.0;
        std::vector<std::int64_t> pieces;
        while (auto f = r.stream->silence_step()) pieces.push_back(f);
        std::int64_t total = 0;
        for (auto f : pieces) {
            // No piece is larger than RATE / 2 frames (0.5 s), so 3 s takes at least six pieces.
            EXPECT_LE(f, RATE / 2);
            total += f;
        }
        // The pieces add up to exactly 3 * RATE frames, and covered reaches 3.0 measured from the
        // start, even though the clock reads 1003.
        EXPECT_EQ(total, 3 * RATE);
        EXPECT_DOUBLE_EQ(r.stream->covered(), 3.0);
        // Each silence piece is one entry in the input queue.
        EXPECT_EQ(r.stream->input_size(), pieces.size());
    }
    {
        SCOPED_TRACE("a feed 0.2 s ago: no silence");
        TimelineRig r;
        r.clock += 1.0;
        r.stream->feed(pcm_seconds(1.0));
        r.clock += 0.2;
        // While the last feed is recent, no silence is added.
        EXPECT_EQ(r.stream->silence_step(), 0);
        r.clock += 0.1;  // now 0.3 s since the feed, and 0.3 s uncovered
        // Once the feed is 0.3 s old, the uncovered 0.3 s is filled, with one frame of rounding
        // allowed.
        EXPECT_NEAR(static_cast<double>(r.stream->silence_step()), 0.3 * RATE, 1.0);
    }
    {
        SCOPED_TRACE("sound back after a 5 s gap: the timeline keeps pace, no burst");
        TimelineRig r;
        r.stream->feed(pcm_seconds(0.1));
        // 0.1 s of sound, then 5 s of idle steps: covered follows the clock to within about one 50
        // ms step.
        const auto gap = r.idle(5.0);
        EXPECT_NEAR(r.stream->covered(), 5.0, 0.06);
        std::int64_t after = 0;
        for (int i = 0; i < 20; ++i) {  // 2 s of real-time sound in 0.1 s blocks
            r.stream->feed(pcm_seconds(0.1));
            for (auto f : r.idle(0.1)) after += f;
        }
        // With sound arriving every 0.1 s, no silence is inserted, and covered advances by the 2 s
        // of sound to about 7.0.
        EXPECT_EQ(after, 0);
        EXPECT_NEAR(r.stream->covered(), 7.0, 0.11);
        EXPECT_FALSE(gap.empty());
    }
    {
        SCOPED_TRACE("an unfilled gap over 1 s: covered jumps to now");
        TimelineRig r;
        r.stream->feed(pcm_seconds(0.5));
        // Four seconds pass with no silence step, so the gap is never filled.
        r.clock += 4.0;  // nothing ran the silence step
        r.stream->feed(pcm_seconds(0.1));
        // The late feed moves covered to now (4.0) plus the 0.1 s it carries, giving 4.1.
        EXPECT_NEAR(r.stream->covered(), 4.1, 1e-9);
        r.clock += 0.3;
        // 0.3 s later, the 0.1 s of sound already covers part of it, so at most 0.2 s of silence
        // (plus a frame) is added.
        EXPECT_LE(r.stream->silence_step(), static_cast<std::int64_t>(0.2 * RATE) + 1);
    }
}

TEST(StreamQueues, AFullQueueDropsTheOldestAndStopStillEndsAFullListener) {
    // With capacity 3, putting 1 to 5 drops the oldest and leaves 3, 4 and 5. take(0ms) does not
    // wait, and on an empty queue take returns no value once its wait ends.
    BoundedQueue<int> q(3);
    for (int i = 1; i <= 5; ++i) q.put(i);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.take(0ms), 3);
    EXPECT_EQ(q.take(0ms), 4);
    EXPECT_EQ(q.take(0ms), 5);
    EXPECT_FALSE(q.take(10ms).has_value());

    LiveStream stream(LiveStream::Config{{}, false});
    stream.start();
    auto listener = stream.subscribe();
    // Fills the listener's queue to CLIENT_QUEUE entries, "0" through CLIENT_QUEUE - 1.
    for (std::size_t i = 0; i < CLIENT_QUEUE; ++i) listener->put(std::make_shared<const std::string>(std::to_string(i)));
    EXPECT_EQ(stream.client_count(), 1u);
    // stop() unsubscribes the client and adds an end marker. The queue is full, so "0" is dropped
    // to make room and the size stays at CLIENT_QUEUE.
    stream.stop();
    EXPECT_EQ(stream.client_count(), 0u);
    ASSERT_EQ(listener->size(), CLIENT_QUEUE);
    Chunk last;
    EXPECT_EQ(*listener->take(0ms).value(), "1") << "the oldest made room for the end marker";
    while (auto c = listener->take(0ms)) last = *c;
    EXPECT_EQ(last, nullptr);

    // The input queue: 400 entries, the oldest go.
    LiveStream input(LiveStream::Config{{}, false});
    input.start();
    // 450 small feeds, of which only INPUT_QUEUE entries are kept.
    for (int i = 0; i < 450; ++i) input.feed(pcm_seconds(0.01));
    EXPECT_EQ(input.input_size(), INPUT_QUEUE);
}

TEST(StreamEncoder, ProducesConstant320kbpsFramesForSoundAndSilence) {
    LiveStream stream(LiveStream::Config{{}, false});
    stream.start();
    // Subscribes before feeding so this queue receives all of the encoded output.
    auto q = stream.subscribe();
    stream.feed(pcm_seconds(2.0));
    stream.encode_pending();
    std::string mp3;
    while (auto c = q->take(0ms)) mp3 += **c;
    // 2 s at 320 kbps is 80000 bytes, so more than 70000 means most of it came out.
    ASSERT_GT(mp3.size(), 70000u);
    EXPECT_EQ(stream.bytes_out(), mp3.size());
    // MPEG-1 Layer III, 320 kbps, 44.1 kHz, stereo: FF FB E0|E2 00|40 (joint stereo not allowed).
    std::size_t pos = mp3.find("\xFF\xFB");
    // The output must begin exactly on a frame header.
    ASSERT_EQ(pos, 0u);
    int frames = 0;
    while (pos + 4 <= mp3.size()) {
        const auto b2 = static_cast<unsigned char>(mp3[pos + 2]);
        const auto b3 = static_cast<unsigned char>(mp3[pos + 3]);
        ASSERT_EQ(static_cast<unsigned char>(mp3[pos]), 0xFF);
        ASSERT_EQ(static_cast<unsigned char>(mp3[pos + 1]), 0xFB);
        // Masking with 0xFC keeps the bitrate and sample-rate index bits and drops the padding and
        // private bits.
        ASSERT_EQ(b2 & 0xFC, 0xE0) << "320 kbps at 44100 Hz";
        ASSERT_EQ(b3 >> 6, 0) << "stereo";
        // The frame length is 144 * 320000 / 44100 = 1044 in integer division, plus the padding
        // bit (bit 1 of b2), so 1044 or 1045. Each step must land on the next header.
        pos += 144 * 320000 / 44100 + ((b2 >> 1) & 1);
        ++frames;
    }
    // 2 s is 88200 samples, and at 1152 samples per Layer III frame that is about 76 frames.
    EXPECT_GT(frames, 60);
}

// ---- server API on its own ----------------------------------------------------------------

TEST(HttpServer, StopReturnsPromptlyWithAStalledPeerAndAnyFreePortWorks) {
    // A bare server with no port list, so the system picks the port.
    http::ServerOptions o;
    o.thread_name = "test-http";
    o.address = "127.0.0.1";
    o.any_port_last = true;  // no list: the system's choice
    o.write_timeout = 60s;   // only stop can end the stalled write
    // A 4096-byte send buffer on the server and a 2048-byte receive buffer on the client keep the
    // path far smaller than one 64 KiB block.
    o.send_buffer = 4096;
    http::Server server(o);
    std::atomic<bool> writing{false};
    std::atomic<int> blocks{0};
    // Writes 64 KiB blocks until write() fails. `blocks` counts only the writes that completed.
    server.route("/flood", [&](const http::IncomingRequest&, http::Reply& reply) {
        reply.send_headers(200, {{"Content-Type", "application/octet-stream"}});
        const std::string block(65536, 'x');
        writing = true;
        while (reply.write(block)) ++blocks;
    });
    const int port = server.start();
    EXPECT_GT(port, 0);
    int fd = test::connect_local(port, "127.0.0.1", 2048);
    test::send_all(fd, "GET /flood HTTP/1.0\r\n\r\n");
    // The flood reaches the peer, which never reads, and its first block (far larger than both
    // buffers) cannot end: the write is stalled.
    ASSERT_TRUE(wait_for([&] {
        int queued = 0;
        return writing.load() && ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;
    }));
    ASSERT_EQ(blocks.load(), 0) << "a whole block went through buffers meant to be too small";
    const auto t0 = std::chrono::steady_clock::now();
    // stop() must end the blocked write well before the 60 s write timeout, within 2.5 s.
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_FALSE(server.running());
    ::close(fd);
    // After stop(), connecting fails and connect_local returns a negative value.
    EXPECT_LT(test::connect_local(port), 0) << "the listener is closed";
}

TEST(HttpServer, RoutesWithTheOwnersOptions) {
    http::ServerOptions o;
    o.thread_name = "test-http";
    o.address = "127.0.0.1";
    o.any_port_last = true;
    // With head turned off, HEAD is not routed and gets 501. common_headers appear on every
    // answer, error answers included.
    o.head = false;
    o.common_headers = {{"Cache-Control", "no-store"}};
    http::Server server(o);
    server.route("/echo", [](const http::IncomingRequest& r, http::Reply& reply) {
        // Echoes path, query, body and X-Tag. The request's "x-tag:  v " comes back as "v", so the
        // header lookup ignores case and trims the value, and Content-Length: 5 makes the body
        // "hello".
        reply.send(200, "text/plain", r.path + "|" + r.query + "|" + r.body + "|" + r.header("X-Tag").value_or("-"));
    });
    // A handler that throws leads to a 500 that still carries the common header and closes in
    // order.
    server.route("/throws", [](const http::IncomingRequest&, http::Reply&) { throw std::runtime_error("falha"); });
    const int port = server.start();
    struct Row {
        std::string request, status, body;
    };
    const std::vector<Row> rows = {
        {"GET /echo?a=1 HTTP/1.0\r\nx-tag:  v \r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.0 200 OK",
         "/echo|a=1|hello|v"},
        {"HEAD /echo HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented", "-"},
        {"GET /throws HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error", "-"},
        {"GET /nada HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        Exchange r = test::exchange(port, row.request);
        EXPECT_EQ(r.status_line(), row.status);
        EXPECT_TRUE(r.has_header("Cache-Control: no-store"));
        EXPECT_TRUE(r.eof);
        if (row.body != "-") {
            EXPECT_EQ(r.body(), row.body);
        }
    }
    // start() on a running server returns the port it already has.
    EXPECT_EQ(server.start(), port);
    server.stop();
    server.stop();  // twice: nothing more
}

// ---- firewall ------------------------------------------------------------------------------

TEST(FirewallCommand, QuotesEveryPathAndRefusesWhatCmdWouldExpand) {
    struct Row {
        std::string path;
        bool accepted;
    };
    // Paths with spaces, &, parentheses and non-ASCII letters are accepted because they end up
    // inside quotes. Paths with %, ", !, a tab, or an empty path refuse the line.
    const std::vector<Row> rows = {
        {R"(C:\Program Files\ZELVO\ZELVO_Start.exe)", true},
        {R"(C:\Users\A & B\ZELVO_Start.exe)", true},
        {R"(C:\Apps (x86)\ZELVO_Start.exe)", true},
        {"C:\\Usuários\\João\\ZELVO_Start.exe", true},
        {R"(C:\100%\ZELVO_Start.exe)", false},
        {R"(C:\a"b\ZELVO_Start.exe)", false},
        {R"(C:\ok!\ZELVO_Start.exe)", false},
        {"C:\\tab\there\\ZELVO_Start.exe", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Takes a list of program paths and returns no value when it refuses them.
        auto line = firewall_command({row.path});
        ASSERT_EQ(line.has_value(), row.accepted);
        if (!row.accepted) continue;
        const std::string prog = "program=\"" + row.path + "\"";
        // The line first deletes any rule with that name, then chains the adds after " & ".
        EXPECT_EQ(line->rfind("netsh advfirewall firewall delete rule name=\"ZELVO Stream Player (Sonos)\" & ", 0), 0u);
        // One TCP rule for the port range on every profile, and one UDP rule limited to the
        // private and domain profiles.
        EXPECT_NE(line->find("add rule name=\"ZELVO Stream Player (Sonos)\" dir=in action=allow " + prog +
                             " protocol=TCP localport=8765-8789 profile=any enable=yes"),
                  std::string::npos);
        EXPECT_NE(line->find("add rule name=\"ZELVO Stream Player (Sonos)\" dir=in action=allow " + prog +
                             " protocol=UDP profile=private,domain enable=yes"),
                  std::string::npos);
        // Outside the quotes only our own words: no '&' but the separators.
        std::string outside;
        // Flipping on each quote collects only the text outside quotes, so the path's own & and (
        // are left out. Exactly two & remain: the separators between the three commands.
        bool quoted = false;
        for (char c : *line) {
            if (c == '"') quoted = !quoted;
            else if (!quoted) outside += c;
        }
        EXPECT_EQ(std::count(outside.begin(), outside.end(), '&'), 2);
        EXPECT_EQ(outside.find('('), std::string::npos);
    }
    // One bad program refuses the whole line.
    EXPECT_FALSE(firewall_command({"C:\\ok.exe", "C:\\50%.exe"}).has_value());
}

TEST(LocalAddress, ReachingLoopbackAnswersLoopback) {
    // A loopback target gives the loopback address. With no argument, some non-empty address comes
    // back.
    EXPECT_EQ(local_ip_for(std::string("127.0.0.1")), "127.0.0.1");
    EXPECT_FALSE(local_ip_for().empty());
}

}  // namespace
}  // namespace zelvo::sonos

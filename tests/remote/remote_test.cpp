// The remote on loopback inside its own network namespace: the server's answers to good and bad
// requests, the commands on the fake host with the real suite and zapping and a real player, the
// dialog's QR read back with zbarimg, and the page driven in Chromium.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QFile>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/app_log.h"
#include "core/remote_api.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/features_r32/r32_manager.h"
#include "features/remote_control/remote_dialog.h"
#include "features/remote_control/remote_operations.h"
#include "features/remote_control/remote_server.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/modal_watch.h"
#include "support/queued_events.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::remote;
namespace fs = std::filesystem;

namespace {

// Only inside a namespace of our own (ctest's NETNS: loopback and nothing else) may the test add
// an address and a default route to lo.
bool only_loopback() {
    // A null result from if_nameindex counts as not loopback-only, so every test skips instead of
    // touching the network of a machine it does not own.
    auto* names = ::if_nameindex();
    if (!names) return false;
    int count = 0;
    bool lo = false;
    // The array ends with an entry whose index is zero, and count includes lo itself, so a
    // namespace with lo plus one other interface gives count 2 and fails the check.
    for (auto* n = names; n->if_index != 0; ++n, ++count) lo = lo || std::string(n->if_name) == "lo";
    ::if_freenameindex(names);
    return lo && count == 1;
}

bool network_ready() {
    // The static lambda runs once per process: the first test to call it adds the address and
    // route, and later tests reuse the cached answer. Because the shell commands are joined with
    // ';', only the exit status of the route command decides the result, so an address already
    // present does not fail it.
    static const bool ready = [] {
        if (!only_loopback()) return false;
        // A second address carries the default route: local_ip must find it, not loopback.
        return std::system("ip addr add 192.0.2.10/24 dev lo 2>/dev/null; "
                           "ip route replace default dev lo src 192.0.2.10") == 0;
    }();
    return ready;
}

// Expands to a bare if statement, so it must appear as a statement at the top of a TEST body,
// where GTEST_SKIP returns from the test.
#define REQUIRE_NETNS() \
    if (!network_ready()) GTEST_SKIP() << "needs its own network namespace (run through ctest)"

// One raw exchange: connect from source, send bytes, read until the server closes.
struct Exchange {
    // Everything the server sent before closing, status line, headers and body together; it stays
    // empty when the connection could not be made.
    std::string reply;
    // The code starts at offset 9, after "HTTP/1.x ", and atoi stops at the following space, so
    // "HTTP/1.0 404 Not Found" gives 404. A reply of 12 bytes or fewer, including the empty one
    // from a refused connection, gives 0.
    int status() const { return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0; }
    std::string body() const {
        auto p = reply.find("\r\n\r\n");
        return p == std::string::npos ? std::string() : reply.substr(p + 4);
    }
    std::string header(const std::string& name) const {
        // The leading CRLF skips the status line and matches a name only at the start of a header
        // line. The match is case-sensitive, and the first header with that name wins.
        auto p = reply.find("\r\n" + name + ": ");
        if (p == std::string::npos) return {};
        // Steps over the CRLF (2 bytes), the name and ": " (2 bytes). For example,
        // "\r\nCache-Control: no-store" lands on "no-store".
        p += name.size() + 4;
        return reply.substr(p, reply.find("\r\n", p) - p);
    }
};

int connect_to(int port, const char* source = "127.0.0.1", const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects bytes until the peer closes, recv fails or the deadline passes. The 200 ms poll slices
// mean the deadline is checked at least that often. The 20 s default outlasts the server's idle
// timeout in the test that waits for 408.
std::string read_all(int fd, int timeout_ms = 20000) {
    std::string out;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        auto n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the server's orderly close, which ends one HTTP/1.0 answer. A negative return
        // also stops reading, keeping whatever arrived so far.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// MSG_NOSIGNAL turns a write to an already closed socket into an error return instead of a SIGPIPE
// that would end the test binary. A short send is not retried.
Exchange exchange(int port, const std::string& bytes, const char* source = "127.0.0.1") {
    Exchange e;
    int fd = connect_to(port, source);
    // A refused connection yields an empty Exchange, which reads as status 0.
    if (fd < 0) return e;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    e.reply = read_all(fd);
    ::close(fd);
    return e;
}

Exchange get(int port, const std::string& target, const char* source = "127.0.0.1") {
    // read_all returns only when the server closes, so the request is plain HTTP/1.0 with no
    // keep-alive asked for.
    return exchange(port, "GET " + target + " HTTP/1.0\r\nHost: x\r\n\r\n", source);
}

bool port_refuses(int port) {
    int fd = connect_to(port);
    if (fd >= 0) ::close(fd);
    return fd < 0;
}

// Now on "c1": Jornal (FakeClock's 2027-01-15 08:00 UTC is inside it).
const std::string kGuide =
    "<?xml version=\"1.0\"?>\n<tv><channel id=\"c1\"><display-name>Canal 1</display-name></channel>"
    "<programme channel=\"c1\" start=\"20270115070000 +0000\" stop=\"20270115090000 +0000\">"
    "<title>Jornal</title></programme></tv>";

// The fake host with the real suite, zapping and a real player over clips of the same picture.
struct Rig {
    // Holds the clip, the per-channel symlinks and the guide file, and is also the data path given
    // to the suite and the zapping manager.
    test::TempDir data{"remote"};
    // Dummy audio and video outputs let the real player reach Playing and Paused without a display
    // or sound device.
    media::Player player{{"--aout=adummy", "--vout=dummy", "--no-video-title-show"}};
    test::FakeHost host;
    std::unique_ptr<suite::CompleteSuiteManager> suite;
    std::unique_ptr<r32::R32Manager> zapping;
    std::unique_ptr<RemoteServer> remote;
    // Incremented by the fullscreen action bound below; the commands test expects exactly 1 after
    // one "fullscreen" command.
    int fullscreen_toggles = 0;

    // names: the list on screen; each row plays a clip of its own address.
    explicit Rig(const std::vector<std::string>& names) {
        // Declares every action id the host knows. Only mute and fullscreen are given behaviour,
        // and the tests check only those two.
        for (const char* id : {"record", "catchup", "multiview", "record_folder", "channel_tester", "home", "search",
                               "guide", "groups_overview", "details", "mute", "fullscreen"})
            host.declare(QLatin1String(id));
        host.bind_action(QStringLiteral("mute"), [this] { host.muted_value = !host.muted_value; });
        host.bind_action(QStringLiteral("fullscreen"), [this] { ++fullscreen_toggles; });
        // One 60-second silent clip is made. Each row gets its own symlink to it, so every channel
        // has a distinct file URL but the same picture.
        const fs::path clip = data / "clip.mkv";
        test::ClipSpec spec;
        spec.seconds = 60;
        spec.sound = false;
        EXPECT_TRUE(test::make_clip(clip, spec));
        std::vector<Channel> records;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path link = data / ("c" + std::to_string(i + 1) + ".mkv");
            fs::create_symlink(clip, link);
            std::vector<Attr> attrs;
            // Only the first channel carries tvg-id c1, which ties it to the guide's programme.
            if (i == 0) attrs.push_back({"tvg-id", "c1"});
            records.push_back(Channel::make(names[i], "Canais", "",
                                            QUrl::fromLocalFile(QString::fromStdString(link.string())).toString().toStdString(),
                                            attrs));
        }
        // current_rows is the identity order 0..n-1, so row index and list index agree in
        // play_index and in the browser test.
        host.list = std::make_shared<const std::vector<Channel>>(std::move(records));
        for (std::size_t i = 0; i < host.list->size(); ++i) host.current_rows.push_back(i);
        host.player = &player;
        test::write_file(data / "guia.xml", kGuide);
        // The suite is built only after the list, rows and player are set on the host, because it
        // receives host.host().
        suite = std::make_unique<suite::CompleteSuiteManager>(host.host(), data.path());
        suite->start();
        suite->guide().set_source(QString::fromStdString((data / "guia.xml").string()));
        bool loaded = false;
        // The guide loads asynchronously. The test waits up to 15 s for the callback so that state
        // answers can already carry the programme.
        suite->guide().load([&](qint64) { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 15000));
        // The links hold a guarded pointer: once the suite is gone, the play link returns false
        // and the pause link does nothing instead of calling a destroyed object.
        QPointer<suite::CompleteSuiteManager> s = suite.get();
        r32::SuiteLinks links{[s](const std::shared_ptr<const Channel>& c) { return s && s->play_channel(c); },
                              [s] {
                                  if (s) s->toggle_pause();
                              },
                              &suite->guide(), {}};
        zapping = std::make_unique<r32::R32Manager>(host.host(), std::move(links), data.path());
        zapping->start();
        // The fake host is passed in four roles along with its clock. The operations come from
        // operations_of over the suite and the zapping manager, so remote commands take the same
        // paths the window would.
        remote = std::make_unique<RemoteServer>(host, host, host, host.clock, &suite->guide(),
                                                operations_of(suite.get(), zapping.get()));
        // Called here without a port; the tests that need the HTTP listener call
        // start(DEFAULT_PORT) themselves and assert its result.
        remote->start();
    }
    // Shuts down in reverse of construction. The remote goes first because it holds operations on
    // zapping and the suite, then zapping, whose links point into the suite, then the suite. The
    // player stops last.
    ~Rig() {
        remote->shutdown();
        zapping->shutdown();
        suite->shutdown();
        player.stop();
    }
    // The token always goes first as t, and any extra query follows after '&'. For example,
    // target("/api/cmd", "c=next") gives "/api/cmd?t=<token>&c=next".
    std::string target(const std::string& path, const std::string& query = {}) const {
        return path + "?t=" + remote->token() + (query.empty() ? "" : "&" + query);
    }
    // Sends the command over HTTP and waits until the window thread ran it.
    void command(const std::string& c, const std::string& v = {}) {
        // The spy exists before the request is sent, so a command_done emitted on the window
        // thread cannot be missed. Exactly one emission is expected per call, even for commands
        // that do nothing.
        QSignalSpy done(remote.get(), &RemoteServer::command_done);
        // An empty v is left out entirely, so command("number", "") sends no v parameter at all.
        auto e = get(remote->port(), target("/api/cmd", "c=" + c + (v.empty() ? "" : "&v=" + v)));
        EXPECT_EQ(e.status(), 200) << c;
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 5000)) << c;
    }
    // Empty when the host has no channel playing, which lets comparisons against names fail with a
    // readable message.
    std::string playing() const { return host.playing ? std::string(host.playing->name()) : std::string(); }
    // Polls the real player's state, because the player changes state on its own after play and
    // pause.
    bool wait_state(media::PlayerState state, int ms = 20000) {
        return QTest::qWaitFor([&] { return player.state() == state; }, ms);
    }
};

// Names start at "Canal 1", so channel numbers match the 1-based "number" command while rows stay
// 0-based: number 3 is row 2.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back("Canal " + std::to_string(i));
    return names;
}

// A missing log file reads as empty, so the find checks fail with the log printed instead of
// throwing.
std::string read_text(const fs::path& p) { return fs::exists(p) ? test::read_file(p) : std::string(); }

}  // namespace

TEST(RemoteLoopback, AnswersEveryRequestWithinItsBounds) {
    REQUIRE_NETNS();
    Rig rig(numbered(3));
    // The port is passed explicitly and then expected back unchanged, so nothing else in the
    // namespace may hold DEFAULT_PORT during this test.
    ASSERT_TRUE(rig.remote->start(DEFAULT_PORT));
    const int port = rig.remote->port();
    EXPECT_EQ(port, DEFAULT_PORT);

    auto page = get(port, rig.target("/"));
    EXPECT_EQ(page.status(), 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    // The server's announced length must equal the bytes actually received before the close.
    EXPECT_EQ(page.header("Content-Length"), std::to_string(page.body().size()));
    EXPECT_NE(page.body().find("ZELVO STREAM PLAYER"), std::string::npos);

    // Each case pairs raw request bytes with the expected status and, optionally, an exact JSON
    // body.
    struct Case {
        std::string request;
        int status;
        std::string body;  // empty: not checked
    };
    const std::string t = rig.remote->token();
    // Announces a 1 GiB body that is never sent. The server must answer 413 or 501 from the
    // headers alone, or read_all would wait out its 20 s.
    const std::string gib = "Content-Length: 1073741824\r\n";
    // Without the token the answer is 403 even for a traversal path, while with the token the same
    // paths, percent-encoded ones included, give 404 with an empty JSON object. The token is
    // therefore judged before the path.
    const std::vector<Case> cases = {
        {"GET / HTTP/1.0\r\n\r\n", 403, R"({"error":"codigo invalido"})"},
        {"GET /api/state?t=" + t + " HTTP/1.0\r\n\r\n", 200, R"({"state":{"name":"Nenhum canal","epg":"","volume":80}})"},
        {"GET /index.html?t=" + t + " HTTP/1.0\r\n\r\n", 404, "{}"},
        {"GET /../etc/passwd?t=" + t + " HTTP/1.0\r\n\r\n", 404, "{}"},
        {"GET /%2e%2e/?t=" + t + " HTTP/1.0\r\n\r\n", 404, "{}"},
        {"GET /api/state/../cmd?t=" + t + " HTTP/1.0\r\n\r\n", 404, "{}"},
        {"GET /api/state/../cmd HTTP/1.0\r\n\r\n", 403, R"({"error":"codigo invalido"})"},
        {"POST /api/cmd?t=" + t + " HTTP/1.0\r\n" + gib + "\r\n", 501, ""},
        {"PUT /?t=" + t + " HTTP/1.0\r\n" + gib + "\r\n", 501, ""},
        {"HEAD /?t=" + t + " HTTP/1.0\r\n\r\n", 501, ""},
        {"OPTIONS /?t=" + t + " HTTP/1.0\r\n\r\n", 501, ""},
        {"GET /?t=" + t + " HTTP/1.0\r\n" + gib + "\r\n", 413, ""},
        {"GET /?t=" + t + "&q=" + std::string(9 * 1024, 'a') + " HTTP/1.0\r\n\r\n", 414, ""},
        {"\x16\x03\x01 garbage\r\n\r\n", 400, ""},
    };
    // Each case from an address of its own so the limiter stays out of it.
    int source = 2;
    for (const auto& c : cases) {
        const std::string from = "127.0.0." + std::to_string(source++);
        auto e = exchange(port, c.request, from.c_str());
        // The first 60 bytes of the request name the failing case, since the TLS-like bytes and
        // the 9 KiB target are too long to print whole.
        EXPECT_EQ(e.status(), c.status) << c.request.substr(0, 60);
        if (!c.body.empty()) {
            EXPECT_EQ(e.body(), c.body) << c.request.substr(0, 60);
        }
        // Every answer, errors and 429 included, must be uncached, carry an exact length and state
        // a content type.
        EXPECT_EQ(e.header("Cache-Control"), "no-store") << c.request.substr(0, 60);
        EXPECT_EQ(e.header("Content-Length"), std::to_string(e.body().size())) << c.request.substr(0, 60);
        EXPECT_FALSE(e.header("Content-Type").empty()) << c.request.substr(0, 60);
    }

    // The limiter, per client address: ten wrong codes, then even the right one is refused.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(get(port, "/api/state?t=wrong", "127.0.1.1").status(), 403);
    auto limited = get(port, rig.target("/api/state"), "127.0.1.1");
    EXPECT_EQ(limited.status(), 429);
    EXPECT_EQ(limited.body(), R"({"error":"muitas tentativas"})");
    // A different address at the same moment gets 200, which shows the count is kept per client
    // address.
    EXPECT_EQ(get(port, rig.target("/api/state"), "127.0.1.2").status(), 200);
}

TEST(RemoteLoopback, SilentClientsTimeOutAndTheThirtyThirdIsTurnedAway) {
    REQUIRE_NETNS();
    Rig rig(numbered(1));
    ASSERT_TRUE(rig.remote->start(DEFAULT_PORT));
    const int port = rig.remote->port();
    std::vector<int> idle;
    // 32 connections that never send a byte fill every slot the server allows.
    for (int i = 0; i < 32; ++i) {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // The acceptor counts a connection once it has taken it: wait until all 32 are in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return get(port, rig.target("/api/state")).status() == 503; }, 5000));
    for (int fd : idle) {
        // Each silent connection is closed by the server with 408 before read_all's 20 s deadline
        // runs out.
        Exchange e{read_all(fd)};
        EXPECT_EQ(e.status(), 408);
        ::close(fd);
    }
    // Once the 32 are closed, the slots are free and an ordinary request succeeds again.
    EXPECT_EQ(get(port, rig.target("/api/state")).status(), 200);
}

TEST(RemoteLoopback, TakenPortsSameCodeAndQuietLog) {
    REQUIRE_NETNS();
    test::TempDir logs{"remote-log"};
    // The log is sent to a fresh file so the checks below see only what this test's server wrote.
    app_log::reopen_for_tests(logs / "app.log", false);
    Rig rig(numbered(2));
    std::vector<int> taken;
    // Listening sockets on DEFAULT_PORT and the two ports after it force start to move past all
    // three.
    for (int p = DEFAULT_PORT; p < DEFAULT_PORT + 3; ++p) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // earlier tests' closed connections
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(p));
        // The zeroed sin_addr is INADDR_ANY, so these sockets hold the port on every address, just
        // as the server would need it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        taken.push_back(fd);
    }
    // The token is read before start so the test can show it stays the same across stop and start.
    const std::string token = rig.remote->token();
    ASSERT_TRUE(rig.remote->start(DEFAULT_PORT));
    const int port = rig.remote->port();
    EXPECT_GT(port, DEFAULT_PORT + 2);
    EXPECT_EQ(rig.remote->url(), QStringLiteral("http://192.0.2.10:%1/?t=%2").arg(port).arg(QString::fromStdString(token)));
    // Bound on every interface: the address of the default route answers too.
    EXPECT_GE(connect_to(port, "127.0.0.1", "192.0.2.10"), 0);
    // Twenty good requests and five with a wrong code; the log checks below require that none of
    // them leave a line.
    for (int i = 0; i < 20; ++i) get(port, rig.target("/api/channels", "q=Canal"));
    for (int i = 0; i < 5; ++i) get(port, "/api/state?t=nope", "127.0.2.1");

    rig.remote->stop();
    EXPECT_FALSE(rig.remote->running());
    EXPECT_TRUE(port_refuses(port));
    // Releasing the three ports lets the next start take DEFAULT_PORT itself.
    for (int fd : taken) ::close(fd);
    ASSERT_TRUE(rig.remote->start(DEFAULT_PORT));
    EXPECT_EQ(rig.remote->port(), DEFAULT_PORT);
    EXPECT_EQ(rig.remote->token(), token);
    EXPECT_EQ(get(DEFAULT_PORT, "/api/state?t=" + token).status(), 200);
    rig.remote->stop();

    // Switching the log to another file before reading means app.log is no longer the file being
    // written when it is read.
    app_log::reopen_for_tests(logs / "end.log", false);
    const std::string log = read_text(logs / "app.log");
    EXPECT_NE(log.find("Controle remoto ativo na porta " + std::to_string(port)), std::string::npos) << log;
    EXPECT_NE(log.find("Controle remoto ativo na porta 8765"), std::string::npos) << log;
    EXPECT_NE(log.find("Controle remoto desligado"), std::string::npos) << log;
    // Neither the token nor any request path may appear, and the whole session, two starts and 25
    // requests, must stay under ten lines.
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("/api/"), std::string::npos);
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 10) << log;
}

TEST(RemoteCommands, RunThroughTheSuiteAndZapping) {
    REQUIRE_NETNS();
    Rig rig(numbered(5));
    ASSERT_TRUE(rig.remote->start(DEFAULT_PORT));
    auto& host = rig.host;

    // "number" picks by the 1-based channel number. "last" later returns to the previous channel:
    // 3 then 4 gives 3 again.
    rig.command("number", "3");
    EXPECT_EQ(rig.playing(), "Canal 3");
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
    rig.command("next");
    EXPECT_EQ(rig.playing(), "Canal 4");
    rig.command("last");
    EXPECT_EQ(rig.playing(), "Canal 3");
    rig.command("play_index", "0");
    // play_index 0 plays the first row, so "prev" from there wraps around to the fifth row.
    rig.command("prev");  // wraps around
    EXPECT_EQ(rig.playing(), "Canal 5");
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));
    // "play" toggles the suite's pause, so two calls go Paused and then back to Playing.
    rig.command("play");
    EXPECT_TRUE(rig.wait_state(media::PlayerState::Paused));
    rig.command("play");
    EXPECT_TRUE(rig.wait_state(media::PlayerState::Playing));

    // The step is 5 and the volume is clamped. 97 plus 5 would be 102 and stops at 100, and two
    // voldowns then give 95 and then 90.
    host.volume_value = 97;
    rig.command("volup");
    EXPECT_EQ(host.volume_value, 100);
    rig.command("voldown");
    rig.command("voldown");
    EXPECT_EQ(host.volume_value, 90);
    rig.command("mute");
    EXPECT_TRUE(host.muted_value);
    rig.command("fullscreen");
    EXPECT_EQ(rig.fullscreen_toggles, 1);
    // Without live pause the live point is the channel played again.
    const auto plays = host.played.size();
    rig.command("live");
    ASSERT_EQ(host.played.size(), plays + 1);
    EXPECT_EQ(rig.playing(), "Canal 5");

    // Nothing happens for these.
    const auto before = host.played.size();
    // An unknown name, non-digit or empty numbers, a negative index, a percent-encoded space, an
    // exponent, index 5 (only 0 to 4 exist), an overlong name and the wrong case all do nothing.
    // Even so, command() still expects 200 and one command_done for each.
    for (const auto& [c, v] : std::vector<std::pair<std::string, std::string>>{
             {"dance", ""}, {"number", "3a"}, {"number", ""}, {"play_index", "-1"}, {"play_index", "%205"},
             {"play_index", "1e3"}, {"play_index", "5"}, {"nextnextnextnextnextnext", ""}, {"NEXT", ""}})
        rig.command(c, v);
    EXPECT_EQ(host.played.size(), before);
    EXPECT_EQ(rig.playing(), "Canal 5");
    EXPECT_EQ(host.volume_value, 90);

    // The state follows 400 ms after a command: the reply itself carries the one before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.remote->snapshot()->state.volume == 90; }, 3000));
    QSignalSpy snaps(rig.remote.get(), &RemoteServer::snapshot_taken);
    // The reply to this voldown still reports 90, the snapshot from before the command. The
    // snapshot then moves to 85 after the delay.
    auto reply = get(rig.remote->port(), rig.target("/api/cmd", "c=voldown"));
    EXPECT_EQ(nlohmann::json::parse(reply.body())["state"]["volume"], 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.remote->snapshot()->state.volume == 85; }, 3000));
    EXPECT_GE(snaps.count(), 1);
    auto state = nlohmann::json::parse(get(rig.remote->port(), rig.target("/api/state")).body());
    EXPECT_EQ(state["state"]["name"], "Canal 5");
    EXPECT_EQ(state["state"]["volume"], 85);

    // Stop goes through the host once and clears the channel, so the next snapshot names no
    // channel.
    rig.command("stop");
    EXPECT_EQ(host.stops, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.remote->snapshot()->state.name == "Nenhum canal"; }, 3000));

    // Queued before stop, run after it: dropped.
    get(rig.remote->port(), rig.target("/api/cmd", "c=volup"));
    // The HTTP answer came back once the volup was queued for the window thread. Stopping before
    // the event loop runs means the queued command finds the server stopped and the volume stays
    // 85.
    rig.remote->stop();
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_EQ(host.volume_value, 85);
}

TEST(RemoteDialogTest, QrCarriesTheAddressAndTheButtonSwitches) {
    REQUIRE_NETNS();
    Rig rig(numbered(1));
    test::TempDir out{"remote-qr"};
    {
        // The dialog lives in its own block so that its destruction happens before the server is
        // checked again below.
        RemoteDialog dialog(*rig.remote, &rig.host.parent);
        EXPECT_TRUE(rig.remote->running());  // opening starts it
        EXPECT_EQ(dialog.windowTitle(), "Controle remoto pelo celular");
        EXPECT_EQ(dialog.address_label()->text(), rig.remote->url());
        EXPECT_EQ(dialog.toggle_button()->text(), "Desligar controle remoto");
        ASSERT_FALSE(dialog.png().isEmpty());
        ASSERT_FALSE(dialog.image_label()->pixmap().isNull());

        // The bytes the dialog shows are decoded independently, to check the image size and
        // colours.
        QImage image = QImage::fromData(dialog.png(), "PNG");
        ASSERT_FALSE(image.isNull());
        const int side = image.width();
        EXPECT_EQ(image.height(), side);
        // Each module is drawn as 8 by 8 pixels.
        EXPECT_EQ(side % 8, 0);
        // The 4 removed modules are a 2-module quiet zone on each side. For example, side 264
        // gives 33 modules, minus 4 is 29, and (29 - 17) % 4 is 0, which is version 3.
        const int modules = side / 8 - 4;
        EXPECT_EQ((modules - 17) % 4, 0) << modules;  // a QR version's size
        // Quiet zone white; the finder's corner dark #03101A.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
        // At 8 px per module, pixel 15 is the last pixel of the quiet zone and pixel 16 is the
        // first pixel of the top-left finder pattern.
        EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(16, 16), QColor(0x03, 0x10, 0x1A));
        // Sampling every fourth pixel must find exactly two colours, which rules out scaled or
        // blended edges.
        std::set<QRgb> colours;
        for (int y = 0; y < side; y += 4)
            for (int x = 0; x < side; x += 4) colours.insert(image.pixel(x, y));
        EXPECT_EQ(colours.size(), 2u);

        const fs::path png = out / "qr.png";
        {
            QFile f(QString::fromStdString(png.string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(dialog.png());
        }
        // zbarimg decodes the saved PNG; with --raw and -q it prints only the payload, which must
        // equal the server URL.
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                               QString::fromStdString(png.string())});
        ASSERT_TRUE(zbar.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), rig.remote->url());
        EXPECT_TRUE(rig.remote->url().startsWith("http://192.0.2.10:8765/?t="));

        const int port = rig.remote->port();
        // The toggle acts synchronously: the checks right after the click already expect the
        // server stopped, the port free and the image cleared.
        QTest::mouseClick(dialog.toggle_button(), Qt::LeftButton);
        EXPECT_FALSE(rig.remote->running());
        EXPECT_EQ(dialog.image_label()->text(), "Controle remoto desligado.");
        EXPECT_TRUE(dialog.address_label()->text().isEmpty());
        EXPECT_EQ(dialog.toggle_button()->text(), "Ligar");
        EXPECT_TRUE(dialog.png().isEmpty());
        EXPECT_TRUE(port_refuses(port));
        QTest::mouseClick(dialog.toggle_button(), Qt::LeftButton);
        EXPECT_TRUE(rig.remote->running());
        EXPECT_EQ(dialog.toggle_button()->text(), "Desligar controle remoto");
        QTest::mouseClick(dialog.close_button(), Qt::LeftButton);
        // The close button accepts the dialog.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(rig.remote->running());  // the server outlives the window
    EXPECT_EQ(get(rig.remote->port(), rig.target("/api/state")).status(), 200);

    // An encoder that cannot make the code: the fallback text, the address still there.
    RemoteDialog failing(*rig.remote, &rig.host.parent, [](const QString&) { return QByteArray(); });
    EXPECT_EQ(failing.image_label()->text(),
              "(QR code indisponível — digite o endereço abaixo no navegador do celular)");
    EXPECT_EQ(failing.address_label()->text(), rig.remote->url());
    // The real encoder refuses what no QR version holds.
    EXPECT_TRUE(qr_png(QString(3000, QLatin1Char('x'))).isEmpty());
}

TEST(RemoteBrowser, ThePageDrivesThePlayerInChromium) {
    REQUIRE_NETNS();
    // ZELVO_SOURCE_DIR_TEXT comes from the build and points at the source tree that holds the Node
    // script.
    const fs::path script = fs::path(ZELVO_SOURCE_DIR_TEXT) / "tests/remote/browser/remote_page.mjs";
    if (!fs::exists(fs::path(ZELVO_SOURCE_DIR_TEXT) / "tests/remote/browser/node_modules/puppeteer-core"))
        GTEST_SKIP() << "puppeteer-core not installed (scripts/deps runs npm ci)";
    // 200 channels: rows 10 to 13 become "Esporte 1" to "Esporte 4" for the search step, and row
    // 20 is markup, which the page's own "markup" step checks while this side only acknowledges
    // it.
    std::vector<std::string> names = numbered(200);
    for (int i = 0; i < 4; ++i) names[10 + i] = "Esporte " + std::to_string(i + 1);
    names[20] = "<img src=x onerror=alert(1)>";
    Rig rig(names);
    // Starting at 50 makes the page's single voldown land on 45.
    rig.host.volume_value = 50;
    // The aliasing shared_ptr shares ownership of the whole list while pointing at row 0, so the
    // channel stays valid as long as the list does.
    ASSERT_TRUE(rig.zapping->_play(std::shared_ptr<const Channel>(rig.host.list, &(*rig.host.list)[0])));
    ASSERT_TRUE(rig.wait_state(media::PlayerState::Playing));

    // The address the phone gets: the dialog's QR read back.
    RemoteDialog dialog(*rig.remote, &rig.host.parent);
    // The QR image is written here and read back with zbarimg, so Node gets exactly the address a
    // phone would scan.
    test::TempDir out{"remote-browser"};
    const fs::path png = out / "qr.png";
    {
        QFile f(QString::fromStdString(png.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dialog.png());
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QString::fromStdString(png.string())});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    const QString url = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    ASSERT_EQ(url, rig.remote->url());

    // The spy is made before Node starts, so the pause the page triggers is counted.
    QSignalSpy paused(&rig.player, &media::Player::paused);
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points into the temporary directory so whatever the browser writes under the home
    // directory lands there.
    env.insert(QStringLiteral("HOME"), QString::fromStdString(out.path().string()));
    node.setProcessEnvironment(env);
    // Node's stderr passes straight through to the test's output; stdout carries the step protocol
    // read below.
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral("node"), {QString::fromStdString(script.string()), url});
    ASSERT_TRUE(node.waitForStarted(10000));
    // The pid is kept so a script still running after the loop can be sent SIGTERM.
    const qint64 pid = node.processId();

    // The page reports each step and waits for our word that the player agrees.
    std::map<std::string, std::function<bool()>> checks = {
        {"loaded", [&] { return rig.playing() == "Canal 1"; }},
        // Playing again before the pause that follows.
        {"next", [&] { return rig.playing() == "Canal 2" && rig.player.state() == media::PlayerState::Playing; }},
        {"voldown", [&] { return rig.host.volume_value == 45; }},
        {"pause", [&] { return rig.player.state() == media::PlayerState::Paused && paused.count() >= 1; }},
        {"number", [&] { return rig.playing() == "Canal 3"; }},
        {"search", [&] { return rig.playing() == "Esporte 2"; }},
        {"markup", [] { return true; }},
        {"forbidden", [] { return true; }},
    };
    // Protocol: "STEP name" is answered "ok" or "fail" after its check, "DONE" ends the run, a
    // line starting with "FAIL" is reported, and any other line is ignored.
    std::vector<std::string> seen;
    std::string line;
    bool done = false;
    while (!done) {
        // Waits up to 90 s for each line. If Node exited with nothing left to read, the loop ends
        // and the done check below fails.
        ASSERT_TRUE(QTest::qWaitFor([&] { return node.canReadLine() || node.state() == QProcess::NotRunning; }, 90000))
            << "steps so far: " << seen.size();
        if (!node.canReadLine()) break;
        line = node.readLine().trimmed().toStdString();
        if (line == "DONE") {
            done = true;
        } else if (line.rfind("STEP ", 0) == 0) {
            // Drops the 5 bytes of "STEP " to leave the step's name.
            const std::string step = line.substr(5);
            seen.push_back(step);
            // A step name missing from the map fails the test at once rather than being
            // acknowledged.
            ASSERT_TRUE(checks.count(step)) << step;
            const bool ok = QTest::qWaitFor(checks[step], 20000);
            EXPECT_TRUE(ok) << step << " playing=" << rig.playing() << " volume=" << rig.host.volume_value;
            // The script waits for this answer before its next step, so the page never runs ahead
            // of the player.
            node.write(ok ? "ok\n" : "fail\n");
            if (!ok) break;
        } else if (line.rfind("FAIL", 0) == 0) {
            ADD_FAILURE() << line;
            break;
        }
    }
    // All eight steps must arrive in exactly this order, with DONE after the last.
    EXPECT_TRUE(done) << line;
    EXPECT_EQ(seen, (std::vector<std::string>{"loaded", "next", "voldown", "pause", "number", "search", "markup",
                                              "forbidden"}));
    // Node is sent SIGTERM only if it is still running, for example after a failed step broke the
    // loop.
    if (node.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        node.waitForFinished(10000);
    }
}

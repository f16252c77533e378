/*
 * Simulates a group of speakers on loopback. Each visible speaker gets an HTTP server on its own
 * IP that answers SOAP control calls, and an optional SSDP listener answers discovery searches for
 * all of them. handle() parses each request, checks it against the expected service and path, and
 * records it as a FakeCall. It may then block on a gate until release(), and finally answers by
 * the speaker's mode, a configured fault, or reply_for(), which also updates group membership and
 * the stored URI. A Play of an x-rincon-mp3radio URI starts a fetcher thread that streams from
 * that URL, counting body bytes and their arrival times. mu_ guards per-speaker state, and threads
 * are stopped outside it because the fetcher itself takes mu_.
 */
#include "support/fake_speaker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "core/sonos/speaker.h"

namespace zelvo::test {

namespace {

// Seconds on the steady clock; only differences between values are meaningful.
double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Escapes the four characters that matter in the markup and quoted attributes built here, e.g. A&B
// becomes A&amp;B.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Maps each service name to the control path a request for it must target; built once, on first
// use.
const std::map<std::string, std::string>& paths() {
    static const std::map<std::string, std::string> p = {
        {"AVTransport", "/MediaRenderer/AVTransport/Control"},
        {"RenderingControl", "/MediaRenderer/RenderingControl/Control"},
        {"GroupRenderingControl", "/MediaRenderer/GroupRenderingControl/Control"},
        {"ZoneGroupTopology", "/ZoneGroupTopology/Control"}};
    return p;
}

std::string envelope(const std::string& inner) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>";
}

// A SOAP fault carrying the given UPnP error code; handle() sends it with status 500.
std::string fault(int code) {
    return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                    std::to_string(code) + "</errorCode></UPnPError></detail></s:Fault>");
}

}  // namespace

// Per-speaker state. coordinator is the uid of the speaker's group coordinator, location_ip is
// what SSDP advertises, and uri is the last SetAVTransportURI. faults maps an action to the error
// code to answer with, and arrivals holds (time, running body byte total) pairs appended by the
// fetcher.
struct FakeSpeakers::Fake {
    std::string ip, uid, name, coordinator;
    bool invisible = false;
    std::vector<std::array<std::string, 3>> satellites;  // uid, name, ip
    FakeMode mode = FakeMode::Normal;
    std::map<std::string, int> faults;
    std::set<std::string> gates;
    double lateness = 0;
    std::string location_ip;
    std::string uri;
    std::unique_ptr<TestHttpServer> server;
    std::thread fetcher;
    std::atomic<bool> fetch_stop{false};
    std::vector<std::pair<double, std::uint64_t>> arrivals;
    std::uint64_t received = 0;
};

// One port serves every speaker, since each server binds its own IP.
FakeSpeakers::FakeSpeakers(int port) : port_(port) {}

// stopping_ is set under mu_ and the gate is notified, so handlers parked in a gate wake up; the
// SSDP loop sees the flag within one 50 ms poll. Fetchers and servers are stopped only after that.
FakeSpeakers::~FakeSpeakers() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    gate_cv_.notify_all();
    if (ssdp_thread_.joinable()) ssdp_thread_.join();
    if (ssdp_fd_ >= 0) ::close(ssdp_fd_);
    for (auto& f : fakes_) {
        stop_fetch(*f);
        if (f->server) f->server->stop();
    }
}

// An empty coordinator_uid makes the speaker its own coordinator, a group of one. An invisible
// speaker gets no server and is never announced over SSDP. The handler keeps a raw pointer, which
// stays valid as fakes_ grows because each Fake lives in its own heap allocation.
void FakeSpeakers::add(const std::string& ip, const std::string& uid, const std::string& name,
                       const std::string& coordinator_uid, bool invisible) {
    auto fake = std::make_unique<Fake>();
    fake->ip = ip;
    fake->uid = uid;
    fake->name = name;
    fake->coordinator = coordinator_uid.empty() ? uid : coordinator_uid;
    fake->invisible = invisible;
    fake->location_ip = ip;
    Fake* raw = fake.get();
    if (!invisible)
        fake->server = std::make_unique<TestHttpServer>(
            [this, raw](const TestRequest& r, TestConnection& c) { handle(*raw, r, c); }, ip,
            static_cast<uint16_t>(port_));
    std::lock_guard lock(mu_);
    fakes_.push_back(std::move(fake));
}

// Adds the satellite to every speaker with owner_uid; nothing happens if none matches.
void FakeSpeakers::add_satellite(const std::string& owner_uid, const std::string& ip, const std::string& uid,
                                 const std::string& name) {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->uid == owner_uid) f->satellites.push_back({uid, name, ip});
}

// Only the SSDP LOCATION changes; the topology still lists the speaker's own IP.
void FakeSpeakers::set_foreign_location(const std::string& ip, const std::string& other_ip) {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->ip == ip) f->location_ip = other_ip;
}

// Vanish also stops the stream and the server, outside the lock because stop_fetch joins a thread
// that takes mu_. When several speakers share the IP, only the last one found is stopped.
void FakeSpeakers::set_mode(const std::string& ip, FakeMode mode) {
    Fake* target = nullptr;
    {
        std::lock_guard lock(mu_);
        for (auto& f : fakes_)
            if (f->ip == ip) {
                f->mode = mode;
                target = f.get();
            }
    }
    if (target && mode == FakeMode::Vanish) {
        stop_fetch(*target);
        if (target->server) target->server->stop();
    }
}

// A later fault for the same action replaces the earlier code.
void FakeSpeakers::set_fault(const std::string& ip, const std::string& action, int code) {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->ip == ip) f->faults[action] = code;
}

// Clearing released_ makes the next gated call block again, even after an earlier release().
void FakeSpeakers::gate(const std::string& ip, const std::string& action) {
    std::lock_guard lock(mu_);
    released_ = false;
    for (auto& f : fakes_)
        if (f->ip == ip) f->gates.insert(action);
}

// Opens every gate at once and wakes all waiting handlers; clearing the gates lets later calls
// pass without waiting.
void FakeSpeakers::release() {
    {
        std::lock_guard lock(mu_);
        released_ = true;
        for (auto& f : fakes_) f->gates.clear();
    }
    gate_cv_.notify_all();
}

// Lets a test wait until a handler is actually parked in a gate before acting.
bool FakeSpeakers::gated_waiting() const {
    std::lock_guard lock(mu_);
    return gate_waiting_ > 0;
}

void FakeSpeakers::set_lateness(const std::string& ip, double seconds) {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->ip == ip) f->lateness = seconds;
}

// Ends only the stream fetch; the speaker keeps answering control calls.
void FakeSpeakers::hang_up(const std::string& ip) {
    Fake* target = nullptr;
    {
        std::lock_guard lock(mu_);
        for (auto& f : fakes_)
            if (f->ip == ip) target = f.get();
    }
    if (target) stop_fetch(*target);
}

std::vector<FakeCall> FakeSpeakers::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

void FakeSpeakers::clear_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

std::string FakeSpeakers::coordinator_of(const std::string& uid) const {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->uid == uid) return f->coordinator;
    return {};
}

std::vector<std::pair<double, std::uint64_t>> FakeSpeakers::arrivals(const std::string& ip) const {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->ip == ip) return f->arrivals;
    return {};
}

std::uint64_t FakeSpeakers::received(const std::string& ip) const {
    std::lock_guard lock(mu_);
    for (auto& f : fakes_)
        if (f->ip == ip) return f->received;
    return 0;
}

// Builds one ZoneGroup per distinct coordinator, in the order coordinators first appear. E.g. A
// (coordinator A), B (coordinator A) and C (coordinator C) give a group A holding A and B, then a
// group C holding C. A coordinator uid that matches no speaker still gets a group.
std::string FakeSpeakers::topology_xml() const {
    // Caller holds mu_.
    std::vector<std::string> order;
    for (auto& f : fakes_)
        if (std::find(order.begin(), order.end(), f->coordinator) == order.end()) order.push_back(f->coordinator);
    std::string xml = "<ZoneGroupState><ZoneGroups>";
    for (const auto& coord : order) {
        xml += "<ZoneGroup Coordinator=\"" + coord + "\" ID=\"" + coord + ":1\">";
        for (auto& f : fakes_) {
            if (f->coordinator != coord) continue;
            xml += "<ZoneGroupMember UUID=\"" + f->uid + "\" Location=\"http://" + f->ip + ":" +
                   std::to_string(port_) + "/xml/device_description.xml\" ZoneName=\"" + escape(f->name) + "\"" +
                   (f->invisible ? " Invisible=\"1\"" : "") + ">";
            for (auto& s : f->satellites)
                xml += "<Satellite UUID=\"" + s[0] + "\" Location=\"http://" + s[2] + ":" + std::to_string(port_) +
                       "/xml/device_description.xml\" ZoneName=\"" + escape(s[1]) + "\" Invisible=\"1\"/>";
            xml += "</ZoneGroupMember>";
        }
        xml += "</ZoneGroup>";
    }
    return xml + "</ZoneGroups><VanishedDevices/></ZoneGroupState>";
}

// Only GetZoneGroupState and GetPositionInfo put content in the reply; every other action gets an
// empty response element named after it.
std::string FakeSpeakers::reply_for(Fake& fake, const std::string& action,
                                    const std::map<std::string, std::string>& args, int& status) {
    // Caller holds mu_.
    status = 200;
    std::string out;
    if (action == "GetZoneGroupState") {
        // The topology is escaped a second time because it travels as the text of ZoneGroupState,
        // not as child elements.
        out = "<ZoneGroupState>" + escape(topology_xml()) + "</ZoneGroupState>";
    } else if (action == "SetAVTransportURI") {
        auto uri = args.count("CurrentURI") ? args.at("CurrentURI") : std::string();
        // A URI of x-rincon: followed by a uid joins the speaker to that uid's group; the prefix
        // is 9 characters long.
        if (uri.rfind("x-rincon:", 0) == 0) fake.coordinator = uri.substr(9);
        fake.uri = uri;
    } else if (action == "BecomeCoordinatorOfStandaloneGroup") {
        fake.coordinator = fake.uid;
    } else if (action == "GetPositionInfo") {
        // Counts one second per 40000 received bytes, minus lateness, floored and kept at zero or
        // above. E.g. 120000 bytes with lateness 1 gives 2, written 0:00:02.
        auto whole = static_cast<long>(std::floor(static_cast<double>(fake.received) / 40000.0 - fake.lateness));
        whole = std::max(0L, whole);
        char rel[32];
        std::snprintf(rel, sizeof rel, "%ld:%02ld:%02ld", whole / 3600, (whole / 60) % 60, whole % 60);
        out = std::string("<Track>1</Track><RelTime>") + rel + "</RelTime>";
    }
    return "<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:X:1\">" + out + "</u:" + action +
           "Response>";
}

void FakeSpeakers::handle(Fake& fake, const TestRequest& request, TestConnection& connection) {
    FakeCall call;
    call.ip = fake.ip;
    std::string service;
    // A parse failure or an empty body marks the call invalid, but it is still recorded.
    try {
        auto root = sonos::parse_xml(request.body);
        const auto* body = root.child("Body");
        if (!body || body->children.empty()) throw std::runtime_error("no body");
        call.action = body->children.front().name;
        for (const auto& c : body->children.front().children) call.args[c.name] = c.text;
    } catch (const std::exception&) {
        call.valid = false;
    }
    auto soapaction = request.header("SOAPACTION");
    // Strips the surrounding quotes, so a quoted urn:...#Play becomes urn:...#Play.
    if (soapaction.size() >= 2 && soapaction.front() == '"') soapaction = soapaction.substr(1, soapaction.size() - 2);
    auto hash = soapaction.find('#');
    const std::string prefix = "urn:schemas-upnp-org:service:";
    if (hash == std::string::npos || soapaction.rfind(prefix, 0) != 0) {
        call.valid = false;
    } else {
        // E.g. urn:schemas-upnp-org:service:AVTransport:1#Play gives AVTransport:1, then
        // AVTransport; the part after # must equal the action named in the body.
        service = soapaction.substr(prefix.size(), hash - prefix.size());
        if (service.size() > 2 && service.substr(service.size() - 2) == ":1") service.resize(service.size() - 2);
        if (soapaction.substr(hash + 1) != call.action) call.valid = false;
    }
    auto path = paths().find(service);
    // The request must be a POST to exactly the control path of the named service.
    if (request.method != "POST" || path == paths().end() || path->second != request.target) call.valid = false;
    // Every action except GetZoneGroupState must carry InstanceID 0; a missing one reads as empty
    // and fails the check.
    if (call.action != "GetZoneGroupState" && call.args["InstanceID"] != "0") call.valid = false;

    std::unique_lock lock(mu_);
    calls_.push_back(call);
    if (fake.gates.count(call.action)) {
        ++gate_waiting_;
        // The wait releases mu_ while blocked, so other handlers and release() can run; it ends on
        // release() or on destruction.
        gate_cv_.wait(lock, [&] { return released_ || stopping_.load(); });
        --gate_waiting_;
    }
    // The mode is read after any gate wait, so a set_mode made while the call was gated applies to
    // it. The mode replies below are sent for invalid calls too.
    auto mode = fake.mode;
    if (mode == FakeMode::Malformed) {
        lock.unlock();
        connection.send(http_response(200, "<s:Envelope><s:Body><u:Broken", {{"Content-Type", "text/xml"}}));
        return;
    }
    if (mode == FakeMode::Doctype) {
        lock.unlock();
        std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
                           envelope("<u:X>&c;</u:X>");
        connection.send(http_response(200, bomb, {{"Content-Type", "text/xml"}}));
        return;
    }
    if (mode == FakeMode::Redirect) {
        lock.unlock();
        connection.send(http_response(302, "", {{"Location", "http://127.0.0.250:1400" + request.target}}));
        return;
    }
    if (mode == FakeMode::Huge) {
        lock.unlock();
        // Announces 50 << 20 = 52428800 bytes and sends them as 800 chunks of 65536 spaces, giving
        // up as soon as a send fails.
        const std::size_t total = 50u << 20;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(total) +
                           "\r\nConnection: close\r\n\r\n";
        if (!connection.send(head)) return;
        std::string chunk(64 * 1024, ' ');
        for (std::size_t sent = 0; sent < total; sent += chunk.size())
            if (!connection.send(chunk)) return;
        return;
    }
    if (mode == FakeMode::Endless) {
        lock.unlock();
        // HTTP/1.0 without Content-Length leaves the body open-ended; <x/> follows every 20 ms
        // until a send or a pause fails.
        if (!connection.send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<s:Envelope>")) return;
        while (connection.send("<x/>") && connection.pause_ms(20)) {
        }
        return;
    }
    if (!call.valid) {
        lock.unlock();
        connection.send(http_response(500, fault(402), {{"Content-Type", "text/xml"}}));
        return;
    }
    // Configured faults apply only to calls that passed validation.
    if (auto f = fake.faults.find(call.action); f != fake.faults.end()) {
        int code = f->second;
        lock.unlock();
        connection.send(http_response(500, fault(code), {{"Content-Type", "text/xml"}}));
        return;
    }
    int status = 200;
    auto inner = reply_for(fake, call.action, call.args, status);
    // Only a Play of an x-rincon-mp3radio URI starts a fetch. The URI and both flags are read
    // under the lock, and the fetch is stopped or started only after unlocking, because the
    // fetcher takes mu_ itself.
    bool play = call.action == "Play" && fake.uri.rfind("x-rincon-mp3radio://", 0) == 0;
    bool stop = call.action == "Stop";
    auto uri = fake.uri;
    lock.unlock();
    if (stop) stop_fetch(fake);
    if (play) start_fetch(fake, uri);
    connection.send(http_response(status, envelope(inner), {{"Content-Type", "text/xml; charset=\"utf-8\""}}));
}

void FakeSpeakers::start_fetch(Fake& fake, const std::string& uri) {
    stop_fetch(fake);
    auto rest = uri.substr(std::string("x-rincon-mp3radio://").size());
    auto slash = rest.find('/');
    auto hostport = rest.substr(0, slash);
    auto path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    auto colon = hostport.find(':');
    auto host = hostport.substr(0, colon);
    int port = colon == std::string::npos ? 80 : std::stoi(hostport.substr(colon + 1));
    fake.fetch_stop = false;
    // The socket is bound to the speaker's IP, so the stream server sees the request come from
    // that speaker.
    fake.fetcher = std::thread([this, &fake, host, port, path] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        inet_pton(AF_INET, fake.ip.c_str(), &self.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &peer.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(fd);
            return;
        }
        std::string get = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
        if (::send(fd, get.data(), get.size(), MSG_NOSIGNAL) < 0) {
            ::close(fd);
            return;
        }
        std::string head;
        bool body = false;
        char buf[16384];
        // The 50 ms poll bounds how long stop_fetch waits for the flag to be seen; the loop also
        // ends when the server closes the connection.
        while (!fake.fetch_stop) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::size_t got = static_cast<std::size_t>(n);
            // Header bytes are never counted. Once the blank line arrives, only what follows it in
            // head counts, e.g. with 100 bytes buffered and the blank line at 76, got is 100 - 76
            // - 4 = 20.
            if (!body) {
                head.append(buf, got);
                auto end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                body = true;
                got = head.size() - end - 4;
            }
            if (got == 0) continue;
            std::lock_guard lock(mu_);
            fake.received += got;
            fake.arrivals.emplace_back(now_s(), fake.received);
        }
        ::close(fd);
    });
}

// Joins unless called on the fetcher thread itself, where join cannot be used; in that case the
// flag alone ends the loop.
void FakeSpeakers::stop_fetch(Fake& fake) {
    fake.fetch_stop = true;
    if (fake.fetcher.joinable() && fake.fetcher.get_id() != std::this_thread::get_id()) fake.fetcher.join();
}

// Listens on the given port on every address and joins the multicast group on the loopback
// interface. If either step fails it closes the socket and throws. SO_REUSEADDR lets other sockets
// share the port.
void FakeSpeakers::start_ssdp(const std::string& group, int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("ssdp bind");
    }
    ip_mreq mreq{};
    inet_pton(AF_INET, group.c_str(), &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        ::close(fd);
        throw std::runtime_error("ssdp membership");
    }
    ssdp_fd_ = fd;
    ssdp_thread_ = std::thread([this, fd] { ssdp_loop(fd); });
}

// Answers only M-SEARCH requests naming ZONE_PLAYER_ST. The responders are copied under mu_ and
// the replies are sent without it. Each reply leaves from a socket bound to that speaker's IP, so
// the sender address matches the speaker while LOCATION uses location_ip; a speaker whose IP
// cannot be bound gets no reply.
void FakeSpeakers::ssdp_loop(int fd) {
    char buf[2048];
    while (!stopping_) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        auto n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        std::string msg(buf, static_cast<std::size_t>(n));
        if (msg.rfind("M-SEARCH", 0) != 0 || msg.find(sonos::ZONE_PLAYER_ST) == std::string::npos) continue;
        std::vector<std::pair<std::string, std::string>> answers;
        {
            std::lock_guard lock(mu_);
            for (auto& f : fakes_)
                if (!f->invisible && f->mode != FakeMode::Vanish) answers.emplace_back(f->ip, f->location_ip);
        }
        for (const auto& [ip, location] : answers) {
            int out = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in self{};
            self.sin_family = AF_INET;
            inet_pton(AF_INET, ip.c_str(), &self.sin_addr);
            if (::bind(out, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0) {
                std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age = 1800\r\nEXT:\r\nLOCATION: http://" +
                                    location + ":" + std::to_string(port_) +
                                    "/xml/device_description.xml\r\nSERVER: Linux UPnP/1.0\r\nST: " +
                                    sonos::ZONE_PLAYER_ST + "\r\nUSN: uuid:x::" + sonos::ZONE_PLAYER_ST + "\r\n\r\n";
                ::sendto(out, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
            }
            ::close(out);
        }
    }
}

}  // namespace zelvo::test

#pragma once
// Fake zone players for tests: one per loopback address (127.0.0.2, .3, ...) on one port, all in
// one household so a join or a leave shows in every fake's topology. Each answers M-SEARCH from its
// own address, checks every SOAP call (control path, SOAPACTION against the body, InstanceID 0),
// records it, and after SetAVTransportURI + Play fetches the stream from its own address.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"

namespace zelvo::test {

struct FakeCall {
    std::string ip;       // the fake called
    std::string action;   // e.g. "SetAVTransportURI"
    std::map<std::string, std::string> args;
    bool valid = true;    // path, SOAPACTION and InstanceID as a speaker wants them
};

enum class FakeMode { Normal, Malformed, Doctype, Huge, Endless, Redirect, Vanish };

class FakeSpeakers {
public:
    explicit FakeSpeakers(int port = 1400);
    ~FakeSpeakers();
    FakeSpeakers(const FakeSpeakers&) = delete;
    FakeSpeakers& operator=(const FakeSpeakers&) = delete;

    // A zone player led by `coordinator_uid` (its own uid: it leads). Starts answering at once
    // unless invisible (bridges never answer here).
    void add(const std::string& ip, const std::string& uid, const std::string& name,
             const std::string& coordinator_uid = {}, bool invisible = false);
    // A satellite nested under `owner_uid` in the topology; it has no server.
    void add_satellite(const std::string& owner_uid, const std::string& ip, const std::string& uid,
                       const std::string& name);

    // Answers M-SEARCH on the group and port.
    void start_ssdp(const std::string& group = "239.255.255.250", int port = 1900);
    // The LOCATION this fake advertises names another host.
    void set_foreign_location(const std::string& ip, const std::string& other_ip);

    void set_mode(const std::string& ip, FakeMode mode);
    void set_fault(const std::string& ip, const std::string& action, int code);
    // Calls of `action` on `ip` wait until released (or the fakes stop).
    void gate(const std::string& ip, const std::string& action);
    void release();
    // True once a call is held at a gate.
    bool gated_waiting() const;
    void set_lateness(const std::string& ip, double seconds);
    // The fetcher of `ip` hangs up (the speaker keeps answering calls).
    void hang_up(const std::string& ip);

    std::vector<FakeCall> calls() const;
    void clear_calls();
    std::string coordinator_of(const std::string& uid) const;
    // Bytes of stream received by `ip`'s fetcher, with their steady-clock arrival seconds.
    std::vector<std::pair<double, std::uint64_t>> arrivals(const std::string& ip) const;
    std::uint64_t received(const std::string& ip) const;

private:
    struct Fake;
    std::string topology_xml() const;  // caller holds mu_
    void handle(Fake& fake, const TestRequest& request, TestConnection& connection);
    std::string reply_for(Fake& fake, const std::string& action, const std::map<std::string, std::string>& args,
                          int& status);
    void start_fetch(Fake& fake, const std::string& uri);
    void stop_fetch(Fake& fake);
    void ssdp_loop(int fd);

    int port_;
    mutable std::mutex mu_;
    std::condition_variable gate_cv_;
    bool released_ = false;
    int gate_waiting_ = 0;
    std::vector<std::unique_ptr<Fake>> fakes_;
    std::vector<FakeCall> calls_;
    std::atomic<bool> stopping_{false};
    int ssdp_fd_ = -1;
    std::thread ssdp_thread_;
};

}  // namespace zelvo::test

#pragma once
// Talking to the zone players: UPnP SOAP on TCP 1400 with bounded replies, the zone topology, the
// SSDP search and the scan of the local networks. Blocking calls, for the feature's worker threads.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::sonos {

using namespace std::chrono_literals;

inline constexpr int SPEAKER_PORT = 1400;
inline constexpr const char* ZONE_PLAYER_ST = "urn:schemas-upnp-org:device:ZonePlayer:1";

// Dotted-quad IPv4 literal only (no names, no leading zeros, no IPv6).
bool is_ipv4(std::string_view text);
// "Não consegui falar com {address}: {error}. Confira o IP no app Sonos (...)."
std::string unreachable_message(const std::string& address, const std::string& error);

class SpeakerError : public std::runtime_error {
public:
    explicit SpeakerError(const std::string& message, int upnp_code = 0)
        : std::runtime_error(message), upnp_code_(upnp_code) {}
    int upnp_code() const { return upnp_code_; }  // 0 when not a UPnP fault

private:
    int upnp_code_;
};

// Every call is bounded: connect 2 s, total 5 s (1 s for position reads), replies up to 2 MiB, no
// redirects, no DOCTYPE.
inline constexpr std::size_t MAX_REPLY_BYTES = 2u << 20;

enum class Service { AVTransport, RenderingControl, GroupRenderingControl, ZoneGroupTopology };
const char* control_path(Service service);
std::string service_type(Service service);

using Args = std::vector<std::pair<std::string, std::string>>;

// Parses XML without a DOCTYPE; each element's local name, attributes and text. Throws SpeakerError.
struct XmlElement {
    std::string name;  // without prefix
    std::map<std::string, std::string> attrs;
    std::string text;
    std::vector<XmlElement> children;
    const XmlElement* child(std::string_view local) const;
};
XmlElement parse_xml(std::string_view xml);

// The SOAP envelope of one action and the parse of its answer (out arguments by name; a UPnP fault
// becomes SpeakerError with its code).
std::string soap_envelope(Service service, const std::string& action, const Args& args);
std::map<std::string, std::string> parse_soap_reply(std::string_view body, long http_status,
                                                    const std::string& action);

struct Member {
    std::string uid;
    std::string name;
    std::string ip;
};
struct ZoneGroup {
    std::string coordinator;  // uid
    std::vector<Member> members;  // visible members, in topology order
};
// The content of ZoneGroupState. Invisible members and satellites are hidden; members whose
// Location is not an IPv4 literal on `port` are skipped (logged).
std::vector<ZoneGroup> parse_topology(std::string_view xml, int port = SPEAKER_PORT);

// A handle on one zone player.
class Speaker {
public:
    explicit Speaker(std::string ip, int port = SPEAKER_PORT);
    const std::string& ip() const { return ip_; }
    int port() const { return port_; }

    std::map<std::string, std::string> call(Service service, const std::string& action, const Args& args,
                                            std::chrono::milliseconds total = 5s) const;

    std::vector<ZoneGroup> topology() const;
    // The speaker itself within its topology (proves it answers); throws when it is not there.
    Member self() const;

    void set_uri(const std::string& uri, const std::string& metadata) const;
    void play() const;
    void stop() const;
    void leave() const;                          // BecomeCoordinatorOfStandaloneGroup
    void join(const std::string& leader_uid) const;  // x-rincon:{uid}
    void set_group_volume(int volume) const;     // SnapshotGroupVolume + SetGroupVolume
    void set_volume(int volume) const;           // Master
    void set_bass(int value) const;
    void set_treble(int value) const;
    void set_loudness(bool on) const;
    std::optional<int> position() const;         // RelTime in seconds

private:
    std::string ip_;
    int port_;
};

// "x-rincon-mp3radio://host:port/live.mp3" from "http://host:port/live.mp3".
std::string radio_uri(const std::string& http_url);
// DIDL-Lite of the radio item titled "{APP_NAME} (ao vivo)".
std::string radio_metadata();

struct SsdpOptions {
    std::string group = "239.255.255.250";
    int port = 1900;
    std::chrono::milliseconds wait = 3000ms;
};
// Addresses of the zone players that answered, in order of answer, each once. A reply counts for
// its sender; a LOCATION naming another host is ignored. Throws std::runtime_error on socket errors.
std::vector<std::string> ssdp_search(const SsdpOptions& options = {});

struct ScanOptions {
    std::vector<std::string> targets;  // empty: the /24 around each private address of this PC
    int port = SPEAKER_PORT;
    int parallel = 24;
    std::chrono::milliseconds per_address = 400ms;
};
std::vector<std::string> default_scan_targets();
// Targets that accept a TCP connection, in target order.
std::vector<std::string> scan(const ScanOptions& options);

struct GroupInfo {
    std::string uid;   // coordinator id
    std::string name;  // member names joined with " + "
    std::string ip;    // coordinator address
    std::vector<std::string> member_ips, member_names, member_uids;
};
// A group built from one speaker's view of the topology: the group holding `ip`.
GroupInfo group_of(const std::string& ip, const std::vector<ZoneGroup>& topology);

struct SearchOptions {
    bool multicast = true;
    SsdpOptions ssdp;
    ScanOptions scan;
    std::vector<std::string> known;  // manual then known addresses, tried after the search
    int port = SPEAKER_PORT;
    std::function<bool()> cancelled;
};
// The search of the network as the dialog shows it: groups sorted by lower-cased name.
std::vector<GroupInfo> search_groups(const SearchOptions& options);
// Reaching one address directly.
GroupInfo reach(const std::string& ip, int port = SPEAKER_PORT);

}  // namespace zelvo::sonos

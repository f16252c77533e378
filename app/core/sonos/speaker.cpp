/*
 * Implements the client side of the zone players: SOAP envelopes go out through the shared HTTP
 * client, and replies are read by an Expat-based tree builder that refuses DOCTYPE and deep
 * nesting. parse_soap_reply turns UPnP faults into SpeakerError carrying the fault code. The
 * topology comes back as XML text inside a SOAP out argument, so it is parsed a second time into
 * groups. Discovery tries an SSDP multicast search first, then falls back to a parallel TCP
 * connect scan of the local /24 networks. It then asks each found player for its topology and
 * folds the answers into groups keyed by coordinator uid. Known addresses are tried last.
 */
#include "core/sonos/speaker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "core/app_log.h"
#include "core/http.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/sync_rules.h"

namespace zelvo::sonos {

namespace {

// Each char goes through unsigned char before std::tolower, because a negative char value is
// undefined there. The length never changes, which header_value relies on.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drops any namespace prefix up to the last colon, so "s:Envelope" gives "Envelope" and a name
// without a colon comes back whole.
std::string local_name(const char* name) {
    std::string_view n(name);
    auto colon = n.rfind(':');
    return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

// Escapes the five XML special characters. It is used for argument values and the radio title;
// element names are written as given.
std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Expat callback state. The stack holds pointers to the open elements, innermost last, and points
// into root and its children vectors. The state must therefore stay in place while Expat runs.
struct ParseState {
    XML_Parser parser = nullptr;
    std::vector<XmlElement*> stack;
    XmlElement root;
    bool have_root = false;
    // Set by a handler that stops the parse. It wins over Expat's own error text in parse_xml.
    std::string refused;
};

// The check runs before the element is added. Once 65 elements are open, a further start tag stops
// the parse for good (XML_FALSE means it cannot be resumed).
void on_start(void* data, const char* name, const char** attrs) {
    auto* st = static_cast<ParseState*>(data);
    if (st->stack.size() > 64) {
        st->refused = "XML aninhado demais";
        XML_StopParser(st->parser, XML_FALSE);
        return;
    }
    XmlElement element;
    element.name = local_name(name);
    // Attributes come as a null-terminated array of name, value pairs. Their names also lose the
    // prefix, so two prefixed attributes with the same local name keep the later value.
    for (int i = 0; attrs[i]; i += 2) element.attrs[local_name(attrs[i])] = attrs[i + 1];
    if (st->stack.empty()) {
        st->root = std::move(element);
        st->have_root = true;
        st->stack.push_back(&st->root);
    } else {
        // Only the last child of each open element is on the stack. Earlier siblings are already
        // closed, so a reallocation of kids moves only elements that nothing points to, and the
        // address is taken after the push.
        auto& kids = st->stack.back()->children;
        kids.push_back(std::move(element));
        st->stack.push_back(&kids.back());
    }
}

// Closing a tag just pops its element; the guard keeps an unmatched call harmless.
void on_end(void* data, const char*) {
    auto* st = static_cast<ParseState*>(data);
    if (!st->stack.empty()) st->stack.pop_back();
}

// Expat may deliver one run of text in several calls, so pieces are appended. Text between child
// elements also lands in the parent's text, whitespace included.
void on_text(void* data, const char* s, int len) {
    auto* st = static_cast<ParseState*>(data);
    if (!st->stack.empty()) st->stack.back()->text.append(s, static_cast<std::size_t>(len));
}

// Any DOCTYPE refuses the whole document, so no declared entity is ever processed.
void on_doctype(void* data, const char*, const char*, const char*, int) {
    auto* st = static_cast<ParseState*>(data);
    st->refused = "XML com DOCTYPE recusado";
    XML_StopParser(st->parser, XML_FALSE);
}

// Read and total timeouts both equal `total`, connect is fixed at 2 s, and the body is capped at
// MAX_REPLY_BYTES. Redirects are off, and HTTP error statuses do not throw, so a 500 carrying a
// SOAP Fault still reaches parse_soap_reply.
http::Request soap_request(const std::string& ip, int port, Service service, const std::string& action,
                           const Args& args, std::chrono::milliseconds total) {
    http::Request req;
    req.url = "http://" + ip + ":" + std::to_string(port) + control_path(service);
    req.method = "POST";
    req.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                   {"SOAPACTION", "\"" + service_type(service) + "#" + action + "\""}};
    req.body = soap_envelope(service, action, args);
    req.connect_timeout = 2s;
    req.read_timeout = total;
    req.total_timeout = total;
    req.max_bytes = static_cast<std::int64_t>(MAX_REPLY_BYTES);
    req.follow_redirects = false;
    req.max_redirects = 0;
    req.throw_on_http_error = false;
    return req;
}

bool private_v4(std::uint32_t host) {
    return (host >> 24) == 10 || (host >> 20) == (172u << 4 | 1u) || (host >> 16) == (192u << 8 | 168u);
}

// The address a Location names, when it is an IPv4 literal on `port`.
std::optional<std::string> location_ip(const std::string& location, int port) {
    const std::string prefix = "http://";
    if (location.rfind(prefix, 0) != 0) return std::nullopt;
    auto rest = location.substr(prefix.size());
    auto slash = rest.find('/');
    auto hostport = rest.substr(0, slash);
    auto colon = hostport.find(':');
    if (colon == std::string::npos) return std::nullopt;
    auto host = hostport.substr(0, colon);
    if (!is_ipv4(host) || hostport.substr(colon + 1) != std::to_string(port)) return std::nullopt;
    return host;
}

}  // namespace

bool is_ipv4(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        std::size_t len = i - start;
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

// The user-facing text for an address that does not answer; it points the user to where the app
// lists the speaker's IP.
std::string unreachable_message(const std::string& address, const std::string& error) {
    return "Não consegui falar com " + address + ": " + error +
           ". Confira o IP no app Sonos (Configurações > Sistema > Sobre o meu sistema).";
}

// An out-of-range enum value yields an empty path.
const char* control_path(Service service) {
    switch (service) {
        case Service::AVTransport: return "/MediaRenderer/AVTransport/Control";
        case Service::RenderingControl: return "/MediaRenderer/RenderingControl/Control";
        case Service::GroupRenderingControl: return "/MediaRenderer/GroupRenderingControl/Control";
        case Service::ZoneGroupTopology: return "/ZoneGroupTopology/Control";
    }
    return "";
}

// AVTransport gives "urn:schemas-upnp-org:service:AVTransport:1". The same string is used in the
// SOAPACTION header and as the u: namespace of the envelope.
std::string service_type(Service service) {
    const char* name = "";
    switch (service) {
        case Service::AVTransport: name = "AVTransport"; break;
        case Service::RenderingControl: name = "RenderingControl"; break;
        case Service::GroupRenderingControl: name = "GroupRenderingControl"; break;
        case Service::ZoneGroupTopology: name = "ZoneGroupTopology"; break;
    }
    return std::string("urn:schemas-upnp-org:service:") + name + ":1";
}

// Searches only direct children and returns the first whose local name matches, or nullptr.
const XmlElement* XmlElement::child(std::string_view local) const {
    for (const auto& c : children)
        if (c.name == local) return &c;
    return nullptr;
}

// Parses the whole input in one XML_Parse call marked final. The parser is freed before any throw,
// and a handler's refusal is reported in place of Expat's error. Empty or truncated input ends as
// "XML inválido".
XmlElement parse_xml(std::string_view xml) {
    ParseState st;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) throw SpeakerError("sem memória para ler XML");
    st.parser = parser;
    XML_SetUserData(parser, &st);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    auto status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    std::string error;
    if (!st.refused.empty()) error = st.refused;
    else if (status != XML_STATUS_OK)
        error = std::string("XML inválido: ") + XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!error.empty()) throw SpeakerError(error);
    if (!st.have_root) throw SpeakerError("XML vazio");
    // The root is moved out; the stack's pointers into it die with st.
    return std::move(st.root);
}

// Arguments are written in vector order, with values escaped and names raw. For example, Play with
// InstanceID 0 and Speed 1 yields <u:Play
// xmlns:u="urn:...:AVTransport:1"><InstanceID>0</InstanceID><Speed>1</Speed></u:Play> inside the
// Body.
std::string soap_envelope(Service service, const std::string& action, const Args& args) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + " xmlns:u=\"" + service_type(service) + "\">";
    for (const auto& [name, value] : args) body += "<" + name + ">" + xml_escape(value) + "</" + name + ">";
    body += "</u:" + action + "></s:Body></s:Envelope>";
    return body;
}

std::map<std::string, std::string> parse_soap_reply(std::string_view body, long http_status,
                                                    const std::string& action) {
    // Requests never follow redirects, so any 3xx reaching here is reported as refused.
    if (http_status >= 300 && http_status < 400)
        throw SpeakerError("HTTP " + std::to_string(http_status) + " (redirecionamento recusado)");
    XmlElement root;
    try {
        root = parse_xml(body);
    } catch (const SpeakerError& e) {
        // An unreadable body on a non-200 status reports the status; on 200 the parse error itself
        // is rethrown.
        if (http_status != 200) throw SpeakerError("HTTP " + std::to_string(http_status));
        throw;
    }
    const XmlElement* soap_body = root.name == "Envelope" ? root.child("Body") : nullptr;
    if (!soap_body || soap_body->children.empty()) {
        if (http_status != 200) throw SpeakerError("HTTP " + std::to_string(http_status));
        throw SpeakerError("resposta SOAP sem corpo");
    }
    const XmlElement& first = soap_body->children.front();
    // A Fault is read before the status check, so a 500 with UPnPError errorCode 701 on Play
    // becomes "UPnP erro 701 em Play" with code 701. A missing or non-numeric code stays 0.
    if (first.name == "Fault") {
        int code = 0;
        std::string description;
        if (const auto* detail = first.child("detail"))
            if (const auto* err = detail->child("UPnPError")) {
                if (const auto* c = err->child("errorCode")) code = std::atoi(c->text.c_str());
                if (const auto* d = err->child("errorDescription")) description = d->text;
            }
        std::string message = "UPnP erro " + std::to_string(code) + " em " + action;
        if (!description.empty()) message += " (" + description + ")";
        throw SpeakerError(message, code);
    }
    // With no fault, any status other than 200 fails. The first Body child must then be
    // "{action}Response". Each of its children becomes an out argument by local name, and a
    // repeated name keeps the last text.
    if (http_status != 200) throw SpeakerError("HTTP " + std::to_string(http_status));
    if (first.name != action + "Response") throw SpeakerError("resposta inesperada a " + action);
    std::map<std::string, std::string> out;
    for (const auto& c : first.children) out[c.name] = c.text;
    return out;
}

// Only direct ZoneGroup children of the holder count. A member without UUID or ZoneName is dropped
// silently, and one whose Location fails location_ip is dropped with a warning. A group whose
// members were all dropped is still returned, with an empty coordinator when the attribute is
// missing too.
std::vector<ZoneGroup> parse_topology(std::string_view xml, int port) {
    XmlElement root = parse_xml(xml);
    std::vector<const XmlElement*> groups;
    // <ZoneGroupState><ZoneGroups><ZoneGroup>, or <ZoneGroups><ZoneGroup> on older systems.
    const XmlElement* holder = root.name == "ZoneGroups" ? &root : root.child("ZoneGroups");
    if (!holder) throw SpeakerError("topologia sem ZoneGroups");
    std::vector<ZoneGroup> out;
    for (const auto& g : holder->children) {
        if (g.name != "ZoneGroup") continue;
        ZoneGroup group;
        auto coord = g.attrs.find("Coordinator");
        if (coord != g.attrs.end()) group.coordinator = coord->second;
        for (const auto& m : g.children) {
            if (m.name != "ZoneGroupMember") continue;  // nested satellites stay hidden
            auto invisible = m.attrs.find("Invisible");
            if (invisible != m.attrs.end() && invisible->second == "1") continue;
            auto uid = m.attrs.find("UUID");
            auto name = m.attrs.find("ZoneName");
            auto location = m.attrs.find("Location");
            if (uid == m.attrs.end() || name == m.attrs.end()) continue;
            auto ip = location_ip(location == m.attrs.end() ? std::string() : location->second, port);
            if (!ip) {
                app_log::warning("Sonos: membro " + uid->second + " ignorado (endereço fora do padrão)");
                continue;
            }
            group.members.push_back({uid->second, name->second, *ip});
        }
        // When the Coordinator attribute is missing, the first visible member leads.
        if (group.coordinator.empty() && !group.members.empty()) group.coordinator = group.members.front().uid;
        out.push_back(std::move(group));
    }
    return out;
}

// Only validates the address; no network traffic happens until a call.
Speaker::Speaker(std::string ip, int port) : ip_(std::move(ip)), port_(port) {
    if (!is_ipv4(ip_)) throw SpeakerError("endereço IPv4 inválido");
}

// Transport failures become SpeakerError with upnp_code 0: too large, timeout, or the error kind's
// name. HTTP error statuses fall through to parse_soap_reply, which decides between a fault, a
// bare status and success.
std::map<std::string, std::string> Speaker::call(Service service, const std::string& action, const Args& args,
                                                 std::chrono::milliseconds total) const {
    http::Response response;
    try {
        response = http::shared_client().fetch(soap_request(ip_, port_, service, action, args, total));
    } catch (const http::HttpError& e) {
        if (e.kind() == http::HttpError::Kind::TooLarge) throw SpeakerError("resposta grande demais");
        if (e.kind() == http::HttpError::Kind::Timeout) throw SpeakerError("sem resposta a tempo");
        throw SpeakerError(std::string("falha de rede (") + http::kind_name(e.kind()) + ")");
    }
    return parse_soap_reply(response.body, response.status, action);
}

// ZoneGroupState arrives as escaped XML text inside the SOAP reply, so it is parsed again. This
// speaker's port is passed on, so members whose Location uses another port are skipped.
std::vector<ZoneGroup> Speaker::topology() const {
    auto out = call(Service::ZoneGroupTopology, "GetZoneGroupState", {});
    auto state = out.find("ZoneGroupState");
    if (state == out.end()) throw SpeakerError("resposta sem ZoneGroupState");
    return parse_topology(state->second, port_);
}

// Matches by address over every group; a throw means the speaker answered but did not list itself.
Member Speaker::self() const {
    for (const auto& g : topology())
        for (const auto& m : g.members)
            if (m.ip == ip_) return m;
    throw SpeakerError("a caixa não aparece na própria topologia");
}

void Speaker::set_uri(const std::string& uri, const std::string& metadata) const {
    call(Service::AVTransport, "SetAVTransportURI",
         {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", metadata}});
}
void Speaker::play() const { call(Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}); }
void Speaker::stop() const { call(Service::AVTransport, "Stop", {{"InstanceID", "0"}}); }
void Speaker::leave() const {
    call(Service::AVTransport, "BecomeCoordinatorOfStandaloneGroup", {{"InstanceID", "0"}});
}
// Joining is done by pointing the transport at the leader's uid with empty metadata.
void Speaker::join(const std::string& leader_uid) const { set_uri("x-rincon:" + leader_uid, ""); }
// Sends two calls in order. If the snapshot throws, SetGroupVolume is never sent. The volume is
// clamped, so 150 is sent as "100" and -5 as "0".
void Speaker::set_group_volume(int volume) const {
    call(Service::GroupRenderingControl, "SnapshotGroupVolume", {{"InstanceID", "0"}});
    call(Service::GroupRenderingControl, "SetGroupVolume",
         {{"InstanceID", "0"}, {"DesiredVolume", std::to_string(std::clamp(volume, 0, 100))}});
}
void Speaker::set_volume(int volume) const {
    call(Service::RenderingControl, "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", std::to_string(std::clamp(volume, 0, 100))}});
}
// Bass and treble are clamped to -10..10 before sending.
void Speaker::set_bass(int value) const {
    call(Service::RenderingControl, "SetBass",
         {{"InstanceID", "0"}, {"DesiredBass", std::to_string(std::clamp(value, -10, 10))}});
}
void Speaker::set_treble(int value) const {
    call(Service::RenderingControl, "SetTreble",
         {{"InstanceID", "0"}, {"DesiredTreble", std::to_string(std::clamp(value, -10, 10))}});
}
void Speaker::set_loudness(bool on) const {
    call(Service::RenderingControl, "SetLoudness",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredLoudness", on ? "1" : "0"}});
}
// Position reads get a 1 s budget instead of the default 5 s. A reply without RelTime gives
// nullopt; otherwise the result of parse_rel_time is returned as is.
std::optional<int> Speaker::position() const {
    auto out = call(Service::AVTransport, "GetPositionInfo", {{"InstanceID", "0"}, {"Channel", "Master"}}, 1s);
    auto rel = out.find("RelTime");
    if (rel == out.end()) return std::nullopt;
    return parse_rel_time(rel->second);
}

std::string radio_uri(const std::string& http_url) {
    auto colon = http_url.find("://");
    return "x-rincon-mp3radio" + (colon == std::string::npos ? "://" + http_url : http_url.substr(colon));
}

std::string radio_metadata() {
    // Only the title is built at run time, so only the title is escaped; the rest of the DIDL-Lite
    // is fixed text.
    std::string title = std::string(APP_NAME) + " (ao vivo)";
    return "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
           "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
           "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
           "<item id=\"R:0/0/0\" parentID=\"R:0/0\" restricted=\"true\"><dc:title>" +
           xml_escape(title) +
           "</dc:title><upnp:class>object.item.audioItem.audioBroadcast</upnp:class>"
           "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
           "SA_RINCON65031_</desc></item></DIDL-Lite>";
}

namespace {

// Owns a descriptor and closes it on scope exit, so early throws and returns do not leak the
// socket. Copying is deleted so it is never closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Matches the name case-insensitively at the start of a line, so the status line never matches.
// The offset found in the lowered copy is valid in the original because lower keeps the length.
// Adding name.size() + 2 skips the newline and colon, and the value is trimmed of spaces and tabs.
// "\r\nST: urn:x\r\n" gives "urn:x"; an absent header gives "".
std::string header_value(const std::string& reply, const std::string& name) {
    std::string low = lower(reply);
    auto pos = low.find("\n" + lower(name) + ":");
    if (pos == std::string::npos) return {};
    pos += name.size() + 2;
    auto end = reply.find_first_of("\r\n", pos);
    auto value = reply.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

}  // namespace

// Sends one M-SEARCH with multicast TTL 2, then collects unicast replies until options.wait runs
// out. Each poll waits only the time left, and a poll timeout or error ends the loop. Datagrams
// longer than buf are truncated. Replies need a 200 status and the ZonePlayer ST.
std::vector<std::string> ssdp_search(const SsdpOptions& options) {
    Fd sock(::socket(AF_INET, SOCK_DGRAM, 0));
    if (sock.fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    unsigned char ttl = 2;
    setsockopt(sock.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(static_cast<std::uint16_t>(options.port));
    if (inet_pton(AF_INET, options.group.c_str(), &dest.sin_addr) != 1)
        throw std::runtime_error("grupo multicast inválido");
    std::string msg = "M-SEARCH * HTTP/1.1\r\nHOST: " + options.group + ":" + std::to_string(options.port) +
                      "\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + ZONE_PLAYER_ST + "\r\n\r\n";
    if (::sendto(sock.fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest) < 0)
        throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
    std::vector<std::string> found;
    auto deadline = std::chrono::steady_clock::now() + options.wait;
    char buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{sock.fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r <= 0) break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        auto n = ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        std::string reply(buf, static_cast<std::size_t>(n));
        if (reply.rfind("HTTP/1.1 200", 0) != 0 && reply.rfind("HTTP/1.0 200", 0) != 0) continue;
        if (header_value(reply, "ST") != ZONE_PLAYER_ST) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        std::string sender = text;
        auto location = header_value(reply, "LOCATION");
        // The LOCATION check uses SPEAKER_PORT, not options.port. A mismatch or missing LOCATION
        // only logs, and the sender's address is kept either way.
        auto named = location_ip(location, SPEAKER_PORT);
        if (!named || *named != sender)
            app_log::warning("Sonos: resposta de " + sender + " aponta outro endereço; vale o remetente");
        if (std::find(found.begin(), found.end(), sender) == found.end()) found.push_back(sender);
    }
    return found;
}

std::vector<std::string> default_scan_targets() {
    std::vector<std::string> targets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return targets;
    std::set<std::uint32_t> nets;
    for (auto* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        auto host = ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (private_v4(host)) nets.insert(host & 0xFFFFFF00u);
    }
    freeifaddrs(list);
    for (auto net : nets)
        for (std::uint32_t i = 1; i < 255; ++i) {
            in_addr a{htonl(net | i)};
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a, text, sizeof text);
            targets.emplace_back(text);
        }
    return targets;
}

namespace {

// Non-blocking connect: immediate success is true. Otherwise it waits up to `wait` for
// writability, and SO_ERROR 0 then means connected. A refusal, a timeout or a bad address gives
// false.
bool tcp_answers(const std::string& ip, int port, std::chrono::milliseconds wait) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return false;
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    if (sock.fd < 0) return false;
    if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd pfd{sock.fd, POLLOUT, 0};
    if (::poll(&pfd, 1, static_cast<int>(wait.count())) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

}  // namespace

// Thread count is parallel clamped to 1..targets.size(), so 254 targets with parallel 24 run 24
// threads. An empty list still starts one thread, which exits at once. Each thread claims the next
// index from the atomic counter and writes only that slot. hit uses char, not vector<bool>, so
// each slot is its own byte. All threads join before the by-reference captures go out of scope.
std::vector<std::string> scan(const ScanOptions& options) {
    auto targets = options.targets.empty() ? default_scan_targets() : options.targets;
    std::vector<char> hit(targets.size(), 0);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> probes;
    int count = std::max(1, std::min<int>(options.parallel, static_cast<int>(targets.size())));
    for (int i = 0; i < count; ++i)
        probes.emplace_back([&] {
            for (std::size_t k; (k = next.fetch_add(1)) < targets.size();)
                hit[k] = tcp_answers(targets[k], options.port, options.per_address) ? 1 : 0;
        });
    for (auto& t : probes) t.join();
    std::vector<std::string> out;
    for (std::size_t k = 0; k < targets.size(); ++k)
        if (hit[k]) out.push_back(targets[k]);
    return out;
}

// Finds the group holding ip. Members are sorted by name for the lists and the joined name, with
// ties keeping topology order, so "Sala" and "Cozinha" give "Cozinha + Sala". The leader is looked
// up in the unsorted list by coordinator uid, else the first member in topology order.
GroupInfo group_of(const std::string& ip, const std::vector<ZoneGroup>& topology) {
    for (const auto& g : topology) {
        auto self = std::find_if(g.members.begin(), g.members.end(), [&](const Member& m) { return m.ip == ip; });
        if (self == g.members.end()) continue;
        auto members = g.members;
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.name < b.name; });
        auto coord = std::find_if(g.members.begin(), g.members.end(),
                                  [&](const Member& m) { return m.uid == g.coordinator; });
        const Member& leader = coord != g.members.end() ? *coord : g.members.front();
        GroupInfo info;
        info.uid = leader.uid;
        info.ip = leader.ip;
        for (const auto& m : members) {
            info.member_ips.push_back(m.ip);
            info.member_names.push_back(m.name);
            info.member_uids.push_back(m.uid);
        }
        for (std::size_t i = 0; i < info.member_names.size(); ++i)
            info.name += (i ? " + " : "") + info.member_names[i];
        if (info.name.empty()) info.name = leader.name;
        return info;
    }
    throw SpeakerError("a caixa não aparece na própria topologia");
}

// The constructor validates the address before any network call; the group is taken from that
// speaker's own topology.
GroupInfo reach(const std::string& ip, int port) {
    Speaker speaker(ip, port);
    return group_of(speaker.ip(), speaker.topology());
}

// If the first SSDP search finds nothing, it is repeated with the wait capped at 2000 ms. A socket
// error in either search is logged, not thrown, and also skips the retry. The scan runs only when
// both searches found nothing and no cancel was asked, and it uses options.port instead of
// scan.port.
std::vector<GroupInfo> search_groups(const SearchOptions& options) {
    std::vector<std::string> players;
    if (options.multicast) {
        try {
            players = ssdp_search(options.ssdp);
            if (players.empty()) {
                auto second = options.ssdp;
                second.wait = std::min<std::chrono::milliseconds>(second.wait, 2000ms);
                players = ssdp_search(second);
            }
        } catch (const std::exception& e) {
            app_log::warning(std::string("Sonos: multicast falhou (") + e.what() + ")");
        }
    }
    if (players.empty() && !(options.cancelled && options.cancelled())) {
        app_log::info("Sonos: nada por multicast, varrendo a rede local...");
        try {
            auto scan_options = options.scan;
            scan_options.port = options.port;
            players = scan(scan_options);
        } catch (const std::exception& e) {
            app_log::warning(std::string("Sonos: varredura falhou: ") + e.what());
        }
    }
    // Sorting makes the first address of each group, and so the topology view that describes it,
    // the same from run to run.
    std::sort(players.begin(), players.end());
    std::vector<GroupInfo> groups;
    std::set<std::string> leaders, member_ips, member_uids;
    for (const auto& ip : players) {
        if (options.cancelled && options.cancelled()) break;
        try {
            auto group = group_of(ip, Speaker(ip, options.port).topology());
            // A later player of an already listed group, matched by coordinator uid, is skipped.
            if (!leaders.insert(group.uid).second) continue;
            member_ips.insert(group.member_ips.begin(), group.member_ips.end());
            member_uids.insert(group.member_uids.begin(), group.member_uids.end());
            groups.push_back(std::move(group));
        } catch (const std::exception& e) {
            app_log::warning("Sonos: " + ip + " ignorada (" + e.what() + ")");
        }
    }
    // Only discovered groups are sorted by lower-cased name. Groups reached from known addresses
    // are appended after, in the order of `known`.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GroupInfo& a, const GroupInfo& b) { return lower(a.name) < lower(b.name); });
    // A known address is skipped if it already appeared as a member. It is also dropped when its
    // coordinator is already a listed member uid. A failure for one address is logged and the rest
    // continue.
    for (const auto& ip : options.known) {
        if (member_ips.count(ip) || (options.cancelled && options.cancelled())) continue;
        try {
            auto group = reach(ip, options.port);
            if (member_uids.count(group.uid)) continue;
            member_ips.insert(group.member_ips.begin(), group.member_ips.end());
            member_uids.insert(group.member_uids.begin(), group.member_uids.end());
            groups.push_back(std::move(group));
        } catch (const std::exception& e) {
            app_log::warning("Sonos: " + ip + " nao respondeu (" + e.what() + ")");
        }
    }
    std::string summary;
    for (const auto& g : groups) summary += (summary.empty() ? "" : ", ") + g.name + " [" + g.ip + "]";
    app_log::info("Sonos: " + std::to_string(groups.size()) + " grupo(s) encontrado(s): " + summary);
    return groups;
}

}  // namespace zelvo::sonos

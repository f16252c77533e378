#include "core/epg/epg_xmltv.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/epg/epg_encoding.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_text.h"

namespace zelvo::epg {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

namespace {

// Own text of an element is capped: nothing real comes near it, a hostile guide cannot grow it.
constexpr std::size_t kMaxText = 1u << 20;

bool ascii_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Local name of an expat namespace name ("uri}local"), compared without letter case.
std::string_view local_name(const XML_Char* name) {
    const char* sep = std::strrchr(name, '}');
    return sep != nullptr ? std::string_view(sep + 1) : std::string_view(name);
}

bool name_is(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

const char* attribute(const XML_Char** atts, const char* name) {
    for (; atts[0] != nullptr; atts += 2)
        if (std::strcmp(atts[0], name) == 0) return atts[1];
    return nullptr;
}

}  // namespace

double parse_epg_time(std::string_view value) {
    const std::string_view v = trim_text(value);
    if (code_points(v) < 14) return 0;
    const std::string_view digits = v.substr(0, 14);
    if (!ascii_digits(digits))
        throw EpgValueError("time data '" + std::string(v) + "' does not match format '%Y%m%d%H%M%S'");
    const int year = number(digits.substr(0, 4)), month = number(digits.substr(4, 2));
    const int day = number(digits.substr(6, 2)), hour = number(digits.substr(8, 2));
    const int minute = number(digits.substr(10, 2)), second = number(digits.substr(12, 2));
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool valid = year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= month_days[month >= 1 && month <= 12 ? month - 1 : 0] +
                                  (month == 2 && leap(year) ? 1 : 0) &&
                       hour <= 23 && minute <= 59 && second <= 59;
    if (!valid) throw EpgValueError("time data '" + std::string(v) + "' is no valid date-time");
    long long offset = 0;
    const std::string_view rest = v.substr(14);
    for (std::size_t i = 0; i + 5 <= rest.size(); ++i) {
        if ((rest[i] == '+' || rest[i] == '-') && ascii_digits(rest.substr(i + 1, 4))) {
            const long long minutes =
                number(rest.substr(i + 1, 2)) * 60LL + number(rest.substr(i + 3, 2));
            offset = (rest[i] == '-' ? -1 : 1) * minutes * 60;
            break;
        }
    }
    const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days * 86400 + hour * 3600LL + minute * 60LL + second - offset);
}

struct XmltvParser::State {
    enum class Capture { None, DisplayName, Title, Desc };
    enum class Child { Other, Channel, Programme };

    XML_Parser parser = nullptr;
    std::unique_ptr<EpgIndex> index = std::make_unique<EpgIndex>();
    int depth = 0;
    bool root_ok = false;
    bool root_seen = false;
    bool xml_failed = false;
    std::string xml_error;
    std::vector<char> scratch;
    bool value_failed = false;
    std::string value_error;
    std::size_t taken = 0;

    Child child = Child::Other;
    Capture capture = Capture::None;
    bool capture_closed = false;  // a child element ended the own text
    std::string text;
    // current channel element
    std::string channel_id;
    std::vector<std::string> names;
    // current programme element
    bool keep = false;
    double start = 0, stop = 0;
    bool have_title = false, have_desc = false;
    std::string_view title, desc;  // already in the index's arena

    void on_start(const XML_Char* name, const XML_Char** atts);
    void on_end();
    static void XMLCALL text_handler(void* ud, const XML_Char* s, int len) {
        static_cast<State*>(ud)->on_text(s, len);
    }
    void on_text(const XML_Char* s, int len) {
        if (capture == Capture::None || capture_closed) return;
        if (text.size() + static_cast<std::size_t>(len) <= kMaxText)
            text.append(s, static_cast<std::size_t>(len));
    }
    double time_attr(const XML_Char** atts, const char* key) {
        const char* value = attribute(atts, key);
        if (value == nullptr || value_failed) return 0;
        try {
            return parse_epg_time(value);
        } catch (const EpgValueError& e) {
            value_failed = true;
            value_error = e.what();
            return 0;
        }
    }
};

void XmltvParser::State::on_start(const XML_Char* name, const XML_Char** atts) {
    ++depth;
    if (depth == 1) {
        root_seen = true;
        root_ok = name_is(local_name(name), "tv");
        return;
    }
    if (!root_ok || value_failed) return;
    const std::string_view local = local_name(name);
    if (depth == 2) {
        child = Child::Other;
        if (name_is(local, "channel")) {
            child = Child::Channel;
            const char* id = attribute(atts, "id");
            channel_id = id != nullptr ? id : "";
            names.clear();
        } else if (name_is(local, "programme")) {
            child = Child::Programme;
            const char* ch = attribute(atts, "channel");
            channel_id = ch != nullptr ? ch : "";
            start = time_attr(atts, "start");
            stop = time_attr(atts, "stop");
            keep = !channel_id.empty() && start != 0;
            have_title = have_desc = false;
            title = desc = {};
        }
        return;
    }
    if (depth == 3) {
        capture = Capture::None;
        if (child == Child::Channel && name_is(local, "display-name"))
            capture = Capture::DisplayName;
        else if (child == Child::Programme && keep && !have_title && name_is(local, "title"))
            capture = Capture::Title;
        else if (child == Child::Programme && keep && !have_desc && name_is(local, "desc"))
            capture = Capture::Desc;
        capture_closed = false;
        text.clear();
        // text is only wanted inside the captured element: expat skips it elsewhere
        if (capture != Capture::None) XML_SetCharacterDataHandler(parser, &State::text_handler);
        return;
    }
    if (depth == 4 && capture != Capture::None) {
        capture_closed = true;
        XML_SetCharacterDataHandler(parser, nullptr);
    }
}

void XmltvParser::State::on_end() {
    if (root_ok && !value_failed) {
        if (depth == 3 && capture != Capture::None) {
            const std::string_view own = trim_text(text);
            if (!own.empty()) {
                if (capture == Capture::DisplayName) {
                    names.emplace_back(own);
                } else if (capture == Capture::Title) {
                    title = index->store_text(own);
                    have_title = true;
                } else {
                    desc = index->store_text(own);
                    have_desc = true;
                }
            }
            capture = Capture::None;
            XML_SetCharacterDataHandler(parser, nullptr);
        } else if (depth == 2 && child == Child::Channel) {
            if (!channel_id.empty()) index->set_aliases(channel_id, std::move(names));
            names = {};
        } else if (depth == 2 && child == Child::Programme && keep) {
            index->append_stored_program(channel_id, {start, stop, title, desc});
            ++taken;
        }
        if (depth == 2) child = Child::Other;
    }
    --depth;
}

XmltvParser::XmltvParser() : state_(std::make_unique<State>()) {
    // Namespace-aware: names arrive as "uri}local". No external entity handler is installed, so
    // nothing outside the document is ever read; expat's amplification limits stay on.
    state_->parser = XML_ParserCreateNS(nullptr, '}');
    if (state_->parser == nullptr) throw std::bad_alloc();
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(
        state_->parser,
        [](void* ud, const XML_Char* name, const XML_Char** atts) {
            static_cast<State*>(ud)->on_start(name, atts);
        },
        [](void* ud, const XML_Char*) { static_cast<State*>(ud)->on_end(); });
    XML_SetUnknownEncodingHandler(state_->parser, &single_byte_encoding_handler, nullptr);
    XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmltvParser::~XmltvParser() {
    if (state_->parser != nullptr) XML_ParserFree(state_->parser);
}

namespace {
std::string describe(XML_Parser parser) {
    return std::string(XML_ErrorString(XML_GetErrorCode(parser))) + ": line " +
           std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser));
}
}  // namespace

void XmltvParser::feed(std::string_view data) {
    State& s = *state_;
    while (!s.xml_failed && !data.empty()) {
        const int len = static_cast<int>(std::min<std::size_t>(data.size(), 1u << 30));
        if (XML_Parse(s.parser, data.data(), len, XML_FALSE) != XML_STATUS_OK) {
            s.xml_failed = true;
            s.xml_error = describe(s.parser);
        }
        data.remove_prefix(static_cast<std::size_t>(len));
    }
}

char* XmltvParser::buffer(std::size_t n) {
    State& s = *state_;
    void* buf = s.xml_failed ? nullptr : XML_GetBuffer(s.parser, static_cast<int>(n));
    if (buf != nullptr) return static_cast<char*>(buf);
    if (!s.xml_failed) {
        s.xml_failed = true;
        s.xml_error = describe(s.parser);
    }
    s.scratch.resize(n);  // after a failure the rest is read and dropped
    return s.scratch.data();
}

void XmltvParser::parse_buffer(std::size_t filled) {
    State& s = *state_;
    if (s.xml_failed) return;
    if (XML_ParseBuffer(s.parser, static_cast<int>(filled), XML_FALSE) != XML_STATUS_OK) {
        s.xml_failed = true;
        s.xml_error = describe(s.parser);
    }
}

std::unique_ptr<EpgIndex> XmltvParser::finish() {
    State& s = *state_;
    if (!s.xml_failed && XML_Parse(s.parser, "", 0, XML_TRUE) != XML_STATUS_OK) {
        s.xml_failed = true;
        s.xml_error = describe(s.parser);
    }
    if (s.xml_failed) throw EPGLoadError(msg::invalid_xml(s.xml_error));
    if (!s.root_ok) throw EPGLoadError(msg::NO_TV_ROOT);
    if (s.value_failed) throw EpgValueError(s.value_error);
    if (s.taken == 0) throw EPGLoadError(msg::NO_PROGRAMS);
    s.index->finish(true);
    return std::move(s.index);
}

std::unique_ptr<EpgIndex> parse_epg(const PreparedPayload& payload,
                                    const http::CancelToken* cancel) {
    XmltvParser parser;
    auto check = [cancel] {
        if (cancel != nullptr && cancel->cancelled())
            throw http::HttpError(http::HttpError::Kind::Cancelled, "Transferencia cancelada");
    };
    if (payload.gzip) {
        read_prepared(payload, [&](std::string_view piece) {
            check();
            parser.feed(piece);
        });
    } else {
        payload.payload.read_into([&](std::size_t n) { return parser.buffer(n); },
                                  [&](std::size_t n) {
                                      check();
                                      parser.parse_buffer(n);
                                  });
    }
    return parser.finish();
}

}  // namespace zelvo::epg

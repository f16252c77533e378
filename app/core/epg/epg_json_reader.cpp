#include "core/epg/epg_json_reader.h"

namespace zelvo::epg {

void JsonPullSource::read_string(std::string& out) {
    out.clear();
    while (true) {
        const char* start = p_;
        // Stops at the closing quote, at a backslash or at a raw control byte, which JSON forbids
        // inside strings.
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++p_;
        }
        out.append(start, static_cast<std::size_t>(p_ - start));
        // A string may cross piece boundaries, and only the end of all input is an error.
        if (p_ == end_) {
            if (!refill()) throw JsonSyntaxError("JSON invalido: texto sem fim");
            continue;
        }
        const char c = *p_++;
        if (c == '"') return;
        if (c != '\\') throw JsonSyntaxError("JSON invalido: caractere de controle em texto");
        read_escape(out);
    }
}

unsigned JsonPullSource::read_hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        // get() refills as needed, so the four digits may span pieces. The end of input returns
        // -1, which fails as a non-hex digit.
        const int c = get();
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else throw JsonSyntaxError("JSON invalido: escape \\u");
    }
    return v;
}

void JsonPullSource::read_escape(std::string& out) {
    const int c = get();
    switch (c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: throw JsonSyntaxError("JSON invalido: escape");
    }
    char32_t cp = read_hex4();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // a high surrogate must be followed by its low half
        if (get() != '\\' || get() != 'u') throw JsonSyntaxError("JSON invalido: surrogate");
        const unsigned low = read_hex4();
        if (low < 0xDC00 || low > 0xDFFF) throw JsonSyntaxError("JSON invalido: surrogate");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        // A lone low surrogate becomes U+FFFD instead of failing.
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For example, 0xE9 is written as the bytes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace zelvo::epg

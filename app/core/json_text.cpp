/*
 * Serialises an nlohmann ordered_json value by walking it recursively with write(). The output is
 * compact when indent is negative; otherwise it has one member per line, indented indent spaces
 * per level, with object keys in insertion order. Strings go through append_json_string, which
 * escapes and replaces each byte that starts no valid UTF-8 sequence with U+FFFD, so the text is
 * always valid UTF-8. Doubles go through append_json_double, which writes the shortest digits that
 * read back to the same value. Non-finite doubles, binary and discarded values are written as
 * null.
 */
#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelvo {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_sequence(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t left = s.size() - i;
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
}

// When indent >= 0, each element goes on its own line at indent*(depth+1) spaces, the closing
// bracket at indent*depth, and ": " separates key and value. Empty containers always stay "[]" or
// "{}". With indent 2, {"a":[1]} becomes {, then   "a": [, then     1, then   ], then }.
void write(std::string& out, const nlohmann::ordered_json& v, int indent, int depth) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return;
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case T::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case T::number_float:
            append_json_double(out, v.get<double>());
            return;
        case T::string:
            append_json_string(out, v.get_ref<const std::string&>());
            return;
        case T::binary:
            out += "null";
            return;
        case T::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                write(out, item, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += ']';
            return;
        }
        case T::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                append_json_string(out, key);
                out += indent >= 0 ? ": " : ":";
                write(out, item, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            size_t n = utf8_sequence(s, i);
            // A truncated sequence, such as a lone C3 at the end, gives one replacement character,
            // and the loop resumes at the next byte.
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is no UTF-8
                ++i;
            } else {
                out.append(s.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// Shortest round-trip digits; fixed notation while the decimal exponent is in [-4, 16), as the
// files written by earlier versions have it ("1.0", "1e-05", "1e+16").
void append_json_double(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";  // NaN/Infinity would make the whole file unreadable
        return;
    }
    char buf[64];
    // Scientific format with no precision gives the shortest round-trip form, such as "1.2345e+02"
    // or "5e-01". digits then collects the mantissa digits without the point.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool neg = !sci.empty() && sci[0] == '-';
    if (neg) sci.remove_prefix(1);
    size_t e_pos = sci.find('e');
    std::string digits;
    digits += sci[0];
    if (e_pos > 1) digits.append(sci.substr(2, e_pos - 2));
    int exp10 = std::stoi(std::string(sci.substr(e_pos + 1)));
    // value = 0.d1d2... * 10^decpt
    int decpt = exp10 + 1;
    if (neg) out += '-';
    // The decimal exponent 16 gives decpt 17 and is written as "1e+16", while 1e-05 gives decpt -4
    // and is written as "1e-05". %02d pads the exponent to at least two digits.
    if (decpt > 16 || decpt <= -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
        out += e;
        return;
    }
    // For 0.0001, exp10 is -4 and decpt is -3, so the output is "0." followed by three zeros and
    // "1".
    if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
        return;
    }
    // Whole numbers are padded with zeros and keep a ".0". For example, 1 becomes "1.0", 0 becomes
    // "0.0" and -0 becomes "-0.0".
    if (static_cast<size_t>(decpt) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(decpt) - digits.size(), '0');
        out += ".0";
        return;
    }
    // The point splits the digits at decpt. For example, 123.45 has digits 12345 and decpt 3,
    // giving "123.45".
    out.append(digits, 0, static_cast<size_t>(decpt));
    out += '.';
    out.append(digits, static_cast<size_t>(decpt));
}

void append_json(std::string& out, const nlohmann::ordered_json& value, int indent) {
    write(out, value, indent, 0);
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
    std::string out;
    write(out, value, indent, 0);
    return out;
}

}  // namespace zelvo

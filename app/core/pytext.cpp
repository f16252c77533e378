/*
 * UTF-8 text helpers over std::string_view: validation and repair of byte sequences, and decoding
 * and encoding of single code points. They also provide a Unicode white-space class used by the
 * strip functions, lowercasing, ties-to-even rounding, floor modulo and a strict number parser.
 * valid_sequence_at is the one validator. next_code_point picks a length from the lead byte
 * without checking continuation bytes, so space_at validates before calling it. lstrip, rstrip,
 * strip and split_lines return views into the caller's text, which must outlive them; Qt supplies
 * non-ASCII letter classes and case mapping.
 */
#include "core/pytext.h"

#include <QChar>
#include <QString>
#include <charconv>
#include <cmath>

namespace zelvo::pytext {

namespace {

// Length of the well-formed UTF-8 sequence at text[pos], 0 when the byte there starts none.
std::size_t valid_sequence_at(std::string_view text, std::size_t pos) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(pos);
    const std::size_t left = text.size() - pos;
    if (c < 0x80) return 1;
    // Leads 0xc0 and 0xc1 could only encode ASCII in overlong form, so two-byte leads start at
    // 0xc2.
    if (c >= 0xc2 && c <= 0xdf) return (left >= 2 && (b(pos + 1) & 0xc0) == 0x80) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (left < 3) return 0;
        const unsigned char c1 = b(pos + 1);
        // After 0xe0 the second byte must be at least 0xa0, which excludes overlong forms; after
        // 0xed it must be at most 0x9f, which excludes surrogates. For example, ED A0 80 gives 0.
        const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
        const unsigned char hi = c == 0xed ? 0x9f : 0xbf;
        return (c1 >= lo && c1 <= hi && (b(pos + 2) & 0xc0) == 0x80) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (left < 4) return 0;
        const unsigned char c1 = b(pos + 1);
        // After 0xf0 the second byte starts at 0x90, which excludes overlong forms; after 0xf4 it
        // ends at 0x8f, which keeps code points at or below U+10FFFF. Leads above 0xf4 fall
        // through to 0.
        const unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
        return (c1 >= lo && c1 <= hi && (b(pos + 2) & 0xc0) == 0x80 && (b(pos + 3) & 0xc0) == 0x80) ? 4 : 0;
    }
    return 0;
}

// Byte length of the white-space character starting at text[pos], 0 when none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) ? 1 : 0;
    // Each non-ASCII code point accepted by is_space starts with one of these leads: U+0085 and
    // U+00A0 with 0xc2, U+1680 with 0xe1, U+2000 to U+205F with 0xe2, and U+3000 with 0xe3. Any
    // other byte is rejected without decoding.
    if (c != 0xc2 && c != 0xe1 && c != 0xe2 && c != 0xe3) return 0;
    std::size_t p = pos;
    // next_code_point does not check continuation bytes, so the sequence is validated first.
    if (valid_sequence_at(text, pos) == 0) return 0;
    const char32_t cp = next_code_point(text, p);
    return is_space(cp) ? p - pos : 0;
}

}  // namespace

// Decodes the code point at pos and moves pos past it, taking the length from the lead byte alone;
// the caller must ensure pos < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    const char32_t c = b(pos);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    if (c < 0xe0 && pos + 1 < text.size()) {
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is "é".
        const char32_t cp = ((c & 0x1f) << 6) | (b(pos + 1) & 0x3f);
        pos += 2;
        return cp;
    }
    if (c < 0xf0 && pos + 2 < text.size()) {
        const char32_t cp = ((c & 0x0f) << 12) | ((b(pos + 1) & 0x3f) << 6) | (b(pos + 2) & 0x3f);
        pos += 3;
        return cp;
    }
    if (pos + 3 < text.size()) {
        const char32_t cp =
            ((c & 0x07) << 18) | ((b(pos + 1) & 0x3f) << 12) | ((b(pos + 2) & 0x3f) << 6) | (b(pos + 3) & 0x3f);
        pos += 4;
        return cp;
    }
    ++pos;  // truncated input: never read past the end
    return 0xfffd;
}

// Encodes cp as one to four bytes, for example 0xE9 as C3 A9 and U+20AC as E2 82 AC; the caller
// supplies a code point no greater than U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// ASCII bytes skip the validator, a malformed or truncated sequence anywhere makes the whole text
// invalid, and an empty text is valid.
bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t n = valid_sequence_at(text, pos);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

// Keeps every well-formed sequence and drops the rest byte by byte, so "a\xffb" gives "ab" and a
// trailing E2 82 disappears entirely.
std::string drop_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t n = valid_sequence_at(text, pos);
        if (n == 0) {
            ++pos;  // a bad lead or a stray continuation byte: drop it, resume at the next byte
            continue;
        }
        out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

// Counts bytes that are not continuation bytes (10xxxxxx), which equals the code-point count for
// valid UTF-8: "é" (C3 A9) counts as 1.
std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++n;
    }
    return n;
}

bool is_space(char32_t cp) {
    // Besides space and tab through carriage return, the ASCII separators 0x1c to 0x1f also count.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f);
    switch (cp) {
        case 0x85: case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are accepted as a range; U+200B is not.
            return cp >= 0x2000 && cp <= 0x200a;
    }
}

bool is_line_break(char32_t cp) {
    // Vertical tab, form feed and 0x1c to 0x1e count as breaks; 0x1f does not, although is_space
    // accepts it.
    return cp == '\n' || cp == '\r' || cp == 0x0b || cp == 0x0c || (cp >= 0x1c && cp <= 0x1e) || cp == 0x85 ||
           cp == 0x2028 || cp == 0x2029;
}

bool is_word_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
    }
    // Beyond ASCII, Qt's Unicode letter and number categories decide.
    return QChar::isLetterOrNumber(cp);
}

std::string_view lstrip(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Advances one white-space character at a time, and a non-ASCII space may be two or three
        // bytes long.
        const std::size_t n = space_at(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return text.substr(pos);
}

std::string_view rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80 && end - start < 4) --start;
        // The end - start < 4 limit stops after three continuation bytes. space_at sees the text
        // cut at end, so it cannot decode past it, and it must consume exactly start..end; a stray
        // continuation byte or any non-space ends the strip.
        if (space_at(text.substr(0, end), start) != end - start) break;
        end = start;
    }
    return text.substr(0, end);
}

// An all-blank text gives an empty view.
std::string_view strip(std::string_view text) { return rstrip(lstrip(text)); }

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // The collected views point into text, which must outlive the vector.
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

// Only A to Z change; bytes from 0x80 up pass through, so multibyte UTF-8 is left intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string lower(std::string_view text) {
    bool ascii = true;
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII skips the QString round trip; otherwise Qt's Unicode lowercasing applies, so
    // "ÁGUA" gives "água".
    if (ascii) return ascii_lower(text);
    const QByteArray bytes = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Only A to Z are folded, byte by byte, and an empty prefix always matches.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

double round_half_even(double x) {
    if (!std::isfinite(x)) return x;
    // For example, 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0; NaN and infinities come back
    // unchanged.
    return std::nearbyint(x);  // the default rounding mode is to nearest, ties to even
}

long long floor_mod(long long a, long long b) {
    const long long r = a % b;
    // The result takes the sign of b. For floor_mod(-7, 3), -7 % 3 is -1 and the signs differ, so
    // the result is -1 + 3 = 2; floor_mod(7, -3) gives -2.
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

double floor_mod(double a, double b) {
    double r = std::fmod(a, b);
    // The same rule applies through fmod, so floor_mod(-1.5, 1.0) turns -0.5 into 0.5.
    if (r != 0.0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

// Accepts an optional sign, digits with single underscores between them, one point before any
// exponent and an optional signed exponent; out is written only on success. For example, "
// 1_000.5e-3 " becomes "1000.5e-3", which is 1.0005, while "1__0", "1e+", ".", "inf" and "nan" are
// rejected.
bool parse_float(std::string_view text, double& out) {
    const std::string_view t = strip(text);
    std::string digits;
    digits.reserve(t.size());
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) digits += t[i++];
    bool any_digit = false;
    bool prev_digit = false;
    bool seen_dot = false;
    bool seen_exp = false;
    bool exp_digit = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            (seen_exp ? exp_digit : any_digit) = true;
            prev_digit = true;
            digits += c;
        } else if (c == '_') {
            // Only between two digits.
            if (!prev_digit || i + 1 >= t.size() || t[i + 1] < '0' || t[i + 1] > '9') return false;
            prev_digit = false;
        } else if (c == '.' && !seen_dot && !seen_exp) {
            seen_dot = true;
            prev_digit = false;
            digits += c;
        } else if ((c == 'e' || c == 'E') && any_digit && !seen_exp) {
            seen_exp = true;
            prev_digit = false;
            digits += 'e';
            if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) digits += t[++i];
        } else {
            return false;
        }
    }
    if (!any_digit || (seen_exp && !exp_digit)) return false;
    // from_chars: the process locale (set by Qt) must not change the decimal point.
    const char* first = digits.data();
    // std::from_chars does not accept a leading '+', so it is skipped, while a '-' stays.
    if (*first == '+') ++first;
    double v = 0;
    const auto res = std::from_chars(first, digits.data() + digits.size(), v);
    // Overflow such as "1e999" is refused, not clamped.
    if (res.ec == std::errc::result_out_of_range) return false;
    if (res.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace zelvo::pytext

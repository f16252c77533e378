/*
 * Reader buffers the source's chunks and hands parse() one byte at a time or one whole string,
 * literal or number token. parse() keeps a stack of open objects and arrays and two flags that say
 * whether a value, a key or a separator comes next, and it calls the handler as soon as each token
 * is complete. refill runs only once every buffered byte has been consumed, so the buffer never
 * holds more than one chunk; a string split across chunks collects in the caller's output string.
 * Offsets in error messages count bytes from the start of the whole input.
 */
#pragma once
// A strict, streaming JSON reader that reports events to a handler (the SAX style of nlohmann:
// null, boolean, number_integer, number_unsigned, number_float, string, key, start_object,
// end_object, start_array, end_array; returning false stops). Input comes in chunks, so a large
// document is never held whole. It exists for speed on the channel caches: strings are scanned
// in blocks, not character by character.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pytext.h"

namespace zelvo::json_stream {

// Next piece of input; empty at the end. May throw; the error passes through parse().
using Source = std::function<std::string_view()>;

namespace detail {

// buf_ holds the current chunk and pos_ is the read index within it. consumed_ counts the bytes
// already dropped from buf_, so consumed_ + pos_ is an absolute position in the input.
class Reader {
public:
    explicit Reader(Source src) : src_(std::move(src)) {}

    // Byte at pos_, refilling as needed; -1 at the end of input.
    int peek() {
        if (pos_ == buf_.size() && !refill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    }
    // Skips only the four JSON blanks (space, LF, CR, tab), across chunk boundaries. It leaves
    // pos_ on the first other byte without consuming it.
    int peek_nonblank() {
        for (;;) {
            while (pos_ < buf_.size()) {
                const char c = buf_[pos_];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
                ++pos_;
            }
            if (!refill()) return -1;
        }
    }
    void advance() { ++pos_; }
    std::size_t offset() const { return consumed_ + pos_; }

    // Reads a string body after its opening quote into out. False on malformed text.
    bool string(std::string& out) {
        out.clear();
        for (;;) {
            const std::size_t start = pos_;
            std::size_t i = pos_;
            const std::size_t n = buf_.size();
            while (i < n) {
                const auto c = static_cast<unsigned char>(buf_[i]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i;
            }
            out.append(buf_, start, i - start);
            pos_ = i;
            if (i == n) {
                if (!refill()) return false;
                continue;
            }
            const char c = buf_[i];
            if (c == '"') {
                ++pos_;
                return pytext::is_valid_utf8(out);
            }
            if (c != '\\') return false;  // a raw control character
            ++pos_;
            if (!escape(out)) return false;
        }
    }

    // A literal such as "true": all its bytes must follow.
    bool literal(std::string_view word) {
        // Goes through peek, so a literal split across chunks still matches. parse() calls this
        // without consuming the first byte, so that byte is compared again here. A short or
        // mismatched input such as "tru" at the end returns false.
        for (const char w : word) {
            if (peek() != static_cast<unsigned char>(w)) return false;
            advance();
        }
        return true;
    }

    // The bytes of a number token (validated by the caller).
    void number_text(std::string& out) {
        out.clear();
        for (;;) {
            const int c = peek();
            if (c < 0) return;
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
                out += static_cast<char>(c);
                advance();
            } else {
                return;
            }
        }
    }

private:
    // Runs only when every buffered byte has been read. Dropping them first keeps the buffer to
    // one chunk. append copies the chunk, so the source's view only needs to stay valid until the
    // next call. An empty chunk means end of input.
    bool refill() {
        consumed_ += pos_;
        buf_.erase(0, pos_);
        pos_ = 0;
        const std::string_view chunk = src_();
        if (chunk.empty()) return false;
        buf_.append(chunk);
        return true;
    }

    // Reads four hex digits of either case into 0..0xFFFF, so "00e9" gives 233. It returns -1 on a
    // non-hex byte or at the end of input.
    int hex4() {
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const int c = peek();
            if (c < 0) return -1;
            advance();
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // Called with pos_ just after the backslash. Any escape letter other than the eight
    // single-character ones and 'u' is an error.
    bool escape(std::string& out) {
        const int c = peek();
        if (c < 0) return false;
        advance();
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        int cp = hex4();
        // A low surrogate with no high surrogate before it is rejected.
        if (cp < 0 || (cp >= 0xdc00 && cp <= 0xdfff)) return false;
        if (cp >= 0xd800 && cp <= 0xdbff) {  // a surrogate pair, or an error
            if (!literal("\\u")) return false;
            const int lo = hex4();
            if (lo < 0xdc00 || lo > 0xdfff) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
        }
        pytext::append_utf8(out, static_cast<char32_t>(cp));
        return true;
    }

    Source src_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t consumed_ = 0;
};

// Checks the JSON number grammar: an optional minus, then either a lone 0 or a digit run that does
// not start with 0, then an optional fraction and an optional exponent, each with at least one
// digit. The whole text must be used. So "-0" and "1e5" pass, while "01", "1.", "+1" and "1e"
// fail. integral stays true only when there is no fraction and no exponent.
inline bool valid_number(std::string_view t, bool& integral) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size()) return false;
    if (t[i] == '0') {
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    } else {
        return false;
    }
    integral = true;
    if (i < t.size() && t[i] == '.') {
        integral = false;
        const std::size_t d = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == d) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t d = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == d) return false;
    }
    return i == t.size();
}

}  // namespace detail

// Parses one JSON document (and nothing after it but blanks). Returns false with error set on
// malformed input or when the handler stops; errors thrown by the source propagate.
template <class Handler>
bool parse(Source source, Handler& h, std::string& error) {
    detail::Reader r(std::move(source));
    enum class Frame : std::uint8_t { Object, Array };
    std::vector<Frame> stack;
    std::string text;
    // Keeps only the first message, so a later fail() for the same error does not replace it. It
    // returns false, so callers can write return fail(...).
    const auto fail = [&](const char* what) {
        if (error.empty()) error = std::string(what) + " na posicao " + std::to_string(r.offset());
        return false;
    };
    // first_in_container is true right after "{" or "[". There the closing bracket is allowed at
    // once, and in an object a key must come before the first value.
    bool need_value = true;  // at the start, and after "[", ":" or ","
    bool first_in_container = false;
    for (;;) {
        int c = r.peek_nonblank();
        if (!need_value) {
            // After the top-level value, only blanks may remain. End of input here is the one
            // successful return.
            if (stack.empty()) return c < 0 ? true : fail("texto depois do JSON");
            const bool obj = stack.back() == Frame::Object;
            if (c == ',') {
                r.advance();
                c = r.peek_nonblank();
                // After a comma in an object, the key and its ':' are read here, so the next pass
                // reads the value. In an array, a trailing comma such as "[1,]" reaches the switch
                // with ']' and fails as an invalid value.
                if (obj) {
                    if (c != '"') return fail("chave esperada");
                    r.advance();
                    if (!r.string(text)) return fail("texto invalido");
                    if (!h.key(text)) return fail("leitura interrompida");
                    if (r.peek_nonblank() != ':') return fail("':' esperado");
                    r.advance();
                }
                need_value = true;
                continue;
            }
            if (c == (obj ? '}' : ']')) {
                r.advance();
                stack.pop_back();
                if (!(obj ? h.end_object() : h.end_array())) return fail("leitura interrompida");
                continue;
            }
            return fail(c < 0 ? "fim inesperado" : "',' esperado");
        }
        // A value (or, right after "[" / "{", the closing bracket).
        if (first_in_container) {
            first_in_container = false;
            const bool obj = stack.back() == Frame::Object;
            if (c == (obj ? '}' : ']')) {
                r.advance();
                stack.pop_back();
                if (!(obj ? h.end_object() : h.end_array())) return fail("leitura interrompida");
                need_value = false;
                continue;
            }
            if (obj) {
                if (c != '"') return fail("chave esperada");
                r.advance();
                if (!r.string(text)) return fail("texto invalido");
                if (!h.key(text)) return fail("leitura interrompida");
                if (r.peek_nonblank() != ':') return fail("':' esperado");
                r.advance();
                // need_value stays true and first_in_container is now false, so the next pass
                // reads the member's value.
                continue;
            }
        }
        // Cleared before the value is read. An opening bracket sets it again, because its contents
        // must follow.
        need_value = false;
        bool ok = true;
        switch (c) {
            case '{':
                r.advance();
                stack.push_back(Frame::Object);
                // The element count is unknown while streaming, so the all-ones size_t is passed.
                ok = h.start_object(static_cast<std::size_t>(-1));
                need_value = first_in_container = true;
                break;
            case '[':
                r.advance();
                stack.push_back(Frame::Array);
                ok = h.start_array(static_cast<std::size_t>(-1));
                need_value = first_in_container = true;
                break;
            case '"':
                r.advance();
                if (!r.string(text)) return fail("texto invalido");
                ok = h.string(text);
                break;
            // A literal that does not match sets ok from fail(). The check after the switch then
            // fails again, but the first message is kept.
            case 't': ok = r.literal("true") ? h.boolean(true) : fail("valor invalido"); break;
            case 'f': ok = r.literal("false") ? h.boolean(false) : fail("valor invalido"); break;
            case 'n': ok = r.literal("null") ? h.null() : fail("valor invalido"); break;
            default: {
                if (c != '-' && (c < '0' || c > '9')) return fail(c < 0 ? "fim inesperado" : "valor invalido");
                r.number_text(text);
                bool integral = false;
                if (!detail::valid_number(text, integral)) return fail("numero invalido");
                const char* b = text.data();
                const char* e = b + text.size();
                // An integer is tried as int64 first, then as uint64 for values up to 2^64-1.
                // Anything larger, such as 18446744073709551616, and any negative below the int64
                // minimum, is read as a double instead.
                if (integral) {
                    std::int64_t v = 0;
                    if (std::from_chars(b, e, v).ec == std::errc()) {
                        ok = h.number_integer(v);
                        break;
                    }
                    std::uint64_t u = 0;
                    if (std::from_chars(b, e, u).ec == std::errc()) {
                        ok = h.number_unsigned(u);
                        break;
                    }
                }
                double d = 0;
                // from_chars reports out-of-range for values such as 1e400, which no double can
                // hold.
                if (std::from_chars(b, e, d).ec != std::errc()) return fail("numero fora do intervalo");
                // The handler also gets the token's exact text along with the parsed double.
                ok = h.number_float(d, text);
            }
        }
        if (!ok) return fail("leitura interrompida");
    }
}

}  // namespace zelvo::json_stream

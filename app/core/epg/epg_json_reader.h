/*
 * JsonPullSource keeps the current piece returned by its callback and a cursor into that piece.
 * read_json_events drives the source, keeping an explicit stack of open objects and arrays so that
 * deep nesting uses no call stack. Each pass of the outer loop reads one value and reports it. A
 * non-empty container goes straight on to its first element; otherwise the inner loop takes commas
 * and closing brackets until another value is due. One text buffer is reused for every string, key
 * and number.
 */
#pragma once
// A small streaming JSON reader for the guide cache: pulls decompressed pieces and reports events
// (null, boolean, number, string, key, start/end of objects and arrays) to a handler, with no tree
// and no recursion. Much faster on long strings than a general reader, which matters at start-up.
#include <charconv>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::epg {

class JsonSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonPullSource {
public:
    explicit JsonPullSource(std::function<std::string_view()> next) : next_(std::move(next)) {}
    // The next byte without consuming it; -1 at the end.
    int peek() {
        // The end of input is an empty piece from the callback, so a source must never return an
        // empty piece before the real end.
        if (p_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*p_);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++p_;
        return c;
    }
    void skip_blanks() {
        while (true) {
            while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
            if (p_ != end_ || !refill()) return;
        }
    }
    // After the opening quote: the string's content, the closing quote consumed.
    void read_string(std::string& out);

private:
    // The view returned by next_ must stay valid until the next call, because p_ and end_ point
    // into it.
    bool refill() {
        const std::string_view piece = next_();
        p_ = piece.data();
        end_ = piece.data() + piece.size();
        return !piece.empty();
    }
    void read_escape(std::string& out);
    unsigned read_hex4();

    std::function<std::string_view()> next_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
};

// Handler: null(), boolean(bool), number(double), string(std::string&), key(std::string&),
// start_object(), end_object(), start_array(), end_array(). Throws JsonSyntaxError.
template <class Handler>
void read_json_events(JsonPullSource& in, Handler& handler) {
    enum class Box : std::uint8_t { Object, Array };
    std::vector<Box> stack;
    std::string text;
    // The handler gets the text buffer by non-const reference, and the next string or key
    // overwrites it. A handler that wants to keep the value must copy it or move out of it.
    auto fail = [](const char* what) { throw JsonSyntaxError(std::string("JSON invalido: ") + what); };
    auto expect_key = [&] {
        in.skip_blanks();
        // The key goes to the handler before the ':' is checked.
        if (in.get() != '"') fail("chave esperada");
        in.read_string(text);
        handler.key(text);
        in.skip_blanks();
        if (in.get() != ':') fail("':' esperado");
    };
    auto literal = [&](std::string_view rest) {
        for (char c : rest)
            if (in.get() != c) fail("literal");
    };
    while (true) {
        // a value
        in.skip_blanks();
        const int c = in.get();
        bool opened = false;
        if (c == '{') {
            handler.start_object();
            stack.push_back(Box::Object);
            in.skip_blanks();
            // An empty container is opened and closed right here, so no element is expected.
            if (in.peek() == '}') {
                in.get();
                stack.pop_back();
                handler.end_object();
            } else {
                expect_key();
                // For an object the first key has already been read, so the loop goes straight on
                // to read its value.
                opened = true;
            }
        } else if (c == '[') {
            handler.start_array();
            stack.push_back(Box::Array);
            in.skip_blanks();
            if (in.peek() == ']') {
                in.get();
                stack.pop_back();
                handler.end_array();
            } else {
                opened = true;
            }
        } else if (c == '"') {
            in.read_string(text);
            handler.string(text);
        } else if (c == 't') {
            literal("rue");
            handler.boolean(true);
        } else if (c == 'f') {
            literal("alse");
            handler.boolean(false);
        } else if (c == 'n') {
            literal("ull");
            handler.null();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            text.assign(1, static_cast<char>(c));
            // The characters are gathered loosely, and from_chars must then consume all of them.
            // "1.5e3" gives 1500, while "1-2" fails.
            for (int d = in.peek(); (d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' ||
                                    d == '+' || d == '-';
                 d = in.peek())
                text.push_back(static_cast<char>(in.get()));
            double v = 0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
            if (res.ec != std::errc() || res.ptr != text.data() + text.size()) fail("numero");
            handler.number(v);
        } else {
            fail(c < 0 ? "fim inesperado" : "valor esperado");
        }
        // The check comes after the push, so the 257th level of nesting fails.
        if (stack.size() > 256) fail("aninhamento profundo demais");
        if (opened) continue;
        // after a value: close containers, or move to the next element
        while (true) {
            if (stack.empty()) {
                in.skip_blanks();
                // Only blanks may follow the top-level value.
                if (in.peek() >= 0) fail("dados apos o fim");
                return;
            }
            in.skip_blanks();
            const int d = in.get();
            if (d == ',') {
                // After a comma inside an object the next key is read here. So {"a":1,} fails
                // because a key is missing, and [1,] fails when ']' comes where a value is due.
                if (stack.back() == Box::Object) expect_key();
                break;
            }
            if ((d == '}' && stack.back() == Box::Object) || (d == ']' && stack.back() == Box::Array)) {
                const Box box = stack.back();
                stack.pop_back();
                if (box == Box::Object) handler.end_object();
                else handler.end_array();
                continue;
            }
            fail(d < 0 ? "fim inesperado" : "',' esperado");
        }
    }
}

}  // namespace zelvo::epg

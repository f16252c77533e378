/*
 * Tests the streaming JSON parser by feeding it text in chunks and rebuilding a document from its
 * callbacks. Dom takes the handler events and keeps a stack of open containers plus the last key,
 * so its result can be compared with nlohmann's own parse at chunk sizes of 1, 3, 7 and 1 MiB.
 * Other tests check that grammar errors fail with a message, that a handler returning false stops
 * parsing, and that an exception from the text source passes through.
 */
#include <gtest/gtest.h>

#include "core/json_stream.h"

namespace zelvo::json_stream {
namespace {

using ojson = nlohmann::ordered_json;

// Rebuilds the document from the events, to compare with nlohmann's own parse.
struct Dom {
    // Holds the whole document; the first value put lands here.
    ojson root;
    // Open containers, innermost last. The pointers stay valid because a parent gets no new
    // element while its child is open, so the parent's storage never regrows under the child.
    std::vector<ojson*> stack;
    // Key from the last key event, used by the next value placed in an object.
    std::string pending;
    bool put(ojson v) {
        if (stack.empty()) {
            root = std::move(v);
            return true;
        }
        ojson& top = *stack.back();
        // Assigning through top[pending] overwrites a repeated key, so {"dup":1,"dup":2} ends with
        // 2, the same as nlohmann's parse.
        if (top.is_array()) top.push_back(std::move(v));
        else top[pending] = std::move(v);
        return true;
    }
    // Places an empty container, then pushes a pointer to where it now lives: root when nothing is
    // open, the last element of an open array, or the entry under pending in an open object.
    bool open(ojson v) {
        put(std::move(v));
        ojson& top = stack.empty() ? root : *stack.back();
        stack.push_back(stack.empty() ? &root : (top.is_array() ? &top.back() : &top[pending]));
        return true;
    }
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(std::int64_t v) { return put(v); }
    bool number_unsigned(std::uint64_t v) { return put(v); }
    // The number's text form is ignored; only the double is kept.
    bool number_float(double v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(v); }
    bool key(std::string& k) {
        pending = k;
        return true;
    }
    bool start_object(std::size_t) { return open(ojson::object()); }
    bool start_array(std::size_t) { return open(ojson::array()); }
    // Both end events only pop, because each container was already filled in place.
    bool end_object() {
        stack.pop_back();
        return true;
    }
    bool end_array() { return end_object(); }
};

// Feeds text in pieces of `step` bytes.
bool parse_text(const std::string& text, std::size_t step, Dom& dom, std::string& error) {
    // Offset into text. Each call returns the next piece of at most step bytes, and an empty view
    // once the text is used up.
    std::size_t pos = 0;
    return parse(
        [&]() -> std::string_view {
            // substr clamps to what remains, so the last piece may be shorter: 10 bytes with step
            // 3 give pieces of 3, 3, 3 and 1, then an empty view.
            const std::string_view piece = std::string_view(text).substr(pos, step);
            pos += piece.size();
            return piece;
        },
        dom, error);
}

TEST(JsonStream, SameDocumentsAsTheReferenceParserInAnyChunking) {
    const std::vector<std::string> docs{
        R"({"a":[1,-2,3.5,-0.25e-3,1E+2,18446744073709551615,-9223372036854775808,true,false,null,{}],"b":{"c":[]}})",
        R"( [ "\u00e9\ud83d\udcfa\"\\\/\b\f\n\r\t" , "Ação 📺" ] )",
        R"("top")", "42", "0", "-0.0", "[[[[[]]]]]", R"({"dup":1,"dup":2})", "\t\r\n null \n",
        R"({"long":")" + std::string(100000, 'x') + "\"}"};
    for (const auto& doc : docs) {
        // Steps of 1, 3 and 7 split tokens, escapes and multibyte characters across pieces; 1 <<
        // 20 passes each document in a single piece.
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 20}) {
            Dom dom;
            std::string error;
            ASSERT_TRUE(parse_text(doc, step, dom, error)) << doc.substr(0, 60) << " step " << step << ": " << error;
            // The documents include the uint64 maximum and the int64 minimum, so the integer
            // callbacks must keep both exact.
            EXPECT_EQ(dom.root, ojson::parse(doc)) << doc.substr(0, 60) << " step " << step;
        }
    }
}

TEST(JsonStream, RejectsWhatTheGrammarRejects) {
    // Covers empty input, trailing commas, unquoted keys, leading zeros, incomplete numbers, bad
    // literals, escapes and surrogates, raw control and invalid bytes in strings, a number too
    // large for double, two top-level values, mismatched brackets and cut-off input.
    const std::vector<std::string> bad{
        "", " ", "{", "[1,]", R"({"a":1,})", R"({"a" 1})", R"({a:1})", "[01]", "[1.]", "[.5]", "[-]", "[1e]",
        "[+1]", "[tru]", "[nul]", "[\"a]", "[\"\x01\"]", R"(["\x"])", R"(["\u12"])", R"(["\udc00"])",
        R"(["\ud800x"])", R"(["\ud800\u0041"])", "[\"\xff\"]", "[\"\xed\xa0\x80\"]", "[1] [2]", "[1}", "{]",
        "[1e999]", "nan", "[Infinity]", "[1,2", R"({"a":)"};
    for (const auto& doc : bad) {
        for (std::size_t step : {std::size_t{1}, std::size_t{1} << 20}) {
            Dom dom;
            std::string error;
            EXPECT_FALSE(parse_text(doc, step, dom, error)) << doc << " step " << step;
            // Every failure must also fill in an error message.
            EXPECT_FALSE(error.empty()) << doc;
        }
    }
}

TEST(JsonStream, HandlerCanStopAndSourceErrorsPassThrough) {
    struct Stop : Dom {
        // Hides Dom::string, so the first string value, "b", returns false and parse must return
        // false.
        bool string(std::string&) { return false; }
    } stop;
    std::string error;
    std::string text = R"({"a":"b"})";
    std::size_t pos = 0;
    // This source hands over the whole text once and empty views afterwards.
    EXPECT_FALSE(parse([&]() -> std::string_view { return pos++ ? std::string_view() : std::string_view(text); }, stop, error));
    Dom dom;
    // A source that throws makes parse throw the same exception type instead of returning false.
    EXPECT_THROW(parse([]() -> std::string_view { throw std::runtime_error("gzip"); }, dom, error), std::runtime_error);
}

}  // namespace
}  // namespace zelvo::json_stream

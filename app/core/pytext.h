#pragma once
// Text rules shared by the parsers and the rules that were first written against Python's str:
// which characters count as white space and as line breaks, how text is lower-cased, how numbers
// round and how a JSON scalar reads as text. All functions take and return UTF-8.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::pytext {

// --- code points --------------------------------------------------------------------------
// Decodes one code point at text[pos] (text must be valid UTF-8) and advances pos.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);
// The text with every byte that is not part of a well-formed UTF-8 sequence dropped (what a
// decoder with errors="ignore" leaves).
std::string drop_invalid_utf8(std::string_view text);

// Number of code points (an emoji made of one code point counts once). Valid UTF-8 expected.
std::size_t length(std::string_view text);

// --- classes of characters ----------------------------------------------------------------
// str.isspace(): ASCII blanks, 0x1C-0x1F, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t cp);
// Line boundaries of str.splitlines(): LF, CR, VT, FF, 0x1C-0x1E, U+0085, U+2028, U+2029
// (CR LF counts as one boundary).
bool is_line_break(char32_t cp);
// A "word" character of a regular expression on text: a letter or number of any script, or "_".
bool is_word_char(char32_t cp);

// --- trimming, splitting, case ------------------------------------------------------------
std::string_view strip(std::string_view text);
std::string_view lstrip(std::string_view text);
std::string_view rstrip(std::string_view text);

// str.splitlines() without the line ends. Calls fn(line) for each line, in order.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn);
std::vector<std::string_view> split_lines(std::string_view text);

// str.lower(): full Unicode lower-casing (U+0130 becomes "i" + U+0307).
std::string lower(std::string_view text);
// Lower-case of ASCII letters only (for ASCII keywords compared in any letter case).
std::string ascii_lower(std::string_view text);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

// --- numbers ------------------------------------------------------------------------------
// round(x): to the nearest whole number, halves to the even neighbour.
double round_half_even(double x);
// a % b with the sign of b (never negative for b > 0), as Python's % operator.
long long floor_mod(long long a, long long b);
double floor_mod(double a, double b);
// float(text) for the forms Python accepts (blanks around, sign, "_" between digits, exponent);
// false for anything else, including infinities and NaN.
bool parse_float(std::string_view text, double& out);

// --- JSON scalars as text -----------------------------------------------------------------
// str(value) of a decoded JSON scalar: strings as they are, 42 → "42", true → "True",
// null → "None", 1.0 → "1.0", 1e16 → "1e+16". Arrays and objects give their compact JSON.
std::string json_scalar_text(const nlohmann::ordered_json& value);

// --- inline definitions -------------------------------------------------------------------
namespace detail {
// Length in bytes of the line break starting at text[pos], 0 when none starts there.
inline std::size_t line_break_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) return 1;
    if (c == '\r') return (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    if (c == 0xc2) return (pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85) ? 2 : 0;
    if (c == 0xe2 && pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80) {
        const auto c2 = static_cast<unsigned char>(text[pos + 2]);
        return (c2 == 0xa8 || c2 == 0xa9) ? 3 : 0;
    }
    return 0;
}
// Bytes that can start a line break: used to skip ahead quickly.
inline bool may_start_break(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e) || c == 0xc2 ||
           c == 0xe2;
}
}  // namespace detail

template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        if (!detail::may_start_break(static_cast<unsigned char>(text[pos]))) {
            ++pos;
            continue;
        }
        const std::size_t br = detail::line_break_at(text, pos);
        if (br == 0) {
            ++pos;
            continue;
        }
        fn(text.substr(start, pos - start));
        pos += br;
        start = pos;
    }
    if (start < n) fn(text.substr(start));
}

}  // namespace zelvo::pytext

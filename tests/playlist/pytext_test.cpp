/*
 * Tests the pytext helpers against Python's rules. It covers strip over the full Unicode
 * white-space set, splitlines-style boundaries, code-point length, full Unicode lower-casing,
 * round-half-to-even, floor modulo, float parsing in Python's forms, UTF-8 validation and
 * cleaning, and word characters of any script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pytext.h"

namespace zelvo::pytext {
namespace {

TEST(PyText, StripUsesTheFullWhiteSpaceSet) {
    // The four bytes \x1c to \x1f are all stripped as white space, although \x1f does not split
    // lines.
    EXPECT_EQ(strip(" \t\n\v\f\r\x1c\x1d\x1e\x1f" "a b" "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
                    "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
              "a b");
    // Zero-width space and the BOM are not white space.
    EXPECT_EQ(strip("\xE2\x80\x8B" "a\xEF\xBB\xBF"), "\xE2\x80\x8B" "a\xEF\xBB\xBF");
    EXPECT_EQ(strip("   "), "");
    EXPECT_EQ(lstrip("  a "), "a ");
    EXPECT_EQ(rstrip(" a\xE3\x80\x80"), " a");
}

TEST(PyText, SplitLinesLikeSplitlines) {
    EXPECT_EQ(split_lines("a\nb\r\nc\rd\ve\ff\x1cg\x1dh\x1ei\xC2\x85j\xE2\x80\xA8k\xE2\x80\xA9l"),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    // A trailing newline adds no empty last line, while an empty line in the middle is kept.
    EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
    // Neither \x1f nor the three-byte character that ends the string is a line boundary.
    EXPECT_EQ(split_lines("a\x1f" "b\xE2\x80\xAA"), (std::vector<std::string_view>{"a\x1f" "b\xE2\x80\xAA"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(PyText, LengthCountsCodePoints) {
    // 10 bytes (1 + 2 + 3 + 4) give 4 code points.
    EXPECT_EQ(length("a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x93\xBA"), 4u);  // a ç € 📺
}

TEST(PyText, LowerIsFullUnicode) {
    EXPECT_EQ(lower("ABC-Ä-Ω"), "abc-ä-ω");
    // Lowering can lengthen text: one code point becomes two.
    EXPECT_EQ(lower("\xC4\xB0"), "i\xCC\x87");  // İ → i + combining dot
}

TEST(PyText, RoundHalfToEvenAndFloorMod) {
    // Only exact ties go to the even neighbour: 0.5 gives 0, 2.5 gives 2, -2.5 gives -2. 2.6
    // rounds normally.
    EXPECT_EQ(round_half_even(0.5), 0.0);
    EXPECT_EQ(round_half_even(1.5), 2.0);
    EXPECT_EQ(round_half_even(2.5), 2.0);
    EXPECT_EQ(round_half_even(-2.5), -2.0);
    EXPECT_EQ(round_half_even(2.6), 3.0);
    // The result takes the divisor's sign: -1 mod 7 is 6, and -0.5 mod 24 is 23.5.
    EXPECT_EQ(floor_mod(-1LL, 7LL), 6);
    EXPECT_EQ(floor_mod(7LL, 7LL), 0);
    EXPECT_DOUBLE_EQ(floor_mod(-0.5, 24.0), 23.5);
}

TEST(PyText, ParseFloatAcceptsPythonForms) {
    struct C { const char* text; bool ok; double v; };
    // Underscores are allowed only between digits. inf, nan, the overflowing 1e999 and a comma
    // decimal separator are all rejected.
    for (const C& c : std::vector<C>{{" 7.9 ", true, 7.9}, {"1_000", true, 1000}, {"-3", true, -3}, {"+.5", true, 0.5},
                                    {"1e2", true, 100}, {"5.", true, 5}, {"", false, 0}, {"abc", false, 0},
                                    {"1__0", false, 0}, {"_1", false, 0}, {"1e", false, 0}, {"inf", false, 0},
                                    {"nan", false, 0}, {"1e999", false, 0}, {"1,5", false, 0}}) {
        double v = -42;
        EXPECT_EQ(parse_float(c.text, v), c.ok) << c.text;
        // The value is compared only on success; failed parses are checked through the return
        // value alone.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.text;
        }
    }
}

TEST(PyText, Utf8Cleaning) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA7\xF0\x9F\x93\xBA"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
    // Each malformed sequence, including the surrogate, is removed whole, while the valid
    // four-byte sequence stays.
    EXPECT_EQ(drop_invalid_utf8("a\xE2\x82" "b\xC0\x80" "c\xFF\xF0\x9F\x93\xBA\xED\xA0\x80"), "abc\xF0\x9F\x93\xBA");
}

TEST(PyText, WordCharactersOfAnyScript) {
    // Letters and digits of other scripts, and a superscript digit, count as word characters. A
    // dash, a combining mark and an emoji do not.
    for (char32_t cp : {U'a', U'Z', U'0', U'_', U'é', U'Ж', U'中', U'٣', U'²'}) EXPECT_TRUE(is_word_char(cp)) << static_cast<unsigned>(cp);
    for (char32_t cp : {U'-', U' ', U'=', U'\u0301', U'📺'}) EXPECT_FALSE(is_word_char(cp)) << static_cast<unsigned>(cp);
}

}  // namespace
}  // namespace zelvo::pytext

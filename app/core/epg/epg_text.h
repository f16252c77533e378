#pragma once
// Text rules the guide engine needs: trimming with the player's white-space set and the
// normalised form used to match list channels with guide channels.
#include <string>
#include <string_view>

namespace zelvo::epg {

// Trims every Unicode white-space character (the set the player's older rules were written with:
// ASCII blanks, \x1c-\x1f, NEL, NBSP, U+1680, U+2000-200A, U+2028/9, U+202F, U+205F, U+3000).
std::string_view trim_text(std::string_view text);
// Full Unicode lower-casing (ASCII handled without conversions).
std::string lower_text(std::string_view text);
// Trimmed, lower-cased, every run of white space made one blank.
std::string normalise_key(std::string_view text);
// Invalid UTF-8 sequences dropped.
std::string drop_invalid_utf8(std::string_view bytes);
bool starts_with_http(std::string_view text);  // "http://" or "https://", any letter case

}  // namespace zelvo::epg

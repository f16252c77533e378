#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding. Characters outside the alphabet are skipped (as the stored forms
// were always read); wrong padding or length gives nullopt.
std::optional<std::string> base64_decode(std::string_view text);
// The URL-safe alphabet ("-" and "_" for "+" and "/"), no padding.
std::string base64url_encode(std::string_view bytes);

std::string hex_lower(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view hex);

}  // namespace zelvo

#pragma once
// JSON text exactly as the player has always written it: the indented form of save_json and the
// compact form of the caches. Floats use the shortest round-trip digits with the fixed/exponent
// switch and "1.0" form that older files carry; invalid UTF-8 is written as U+FFFD, never thrown.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo {

// indent < 0: compact (",", ":"), otherwise that many blanks per level with ", " → ",\n".
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);
void append_json(std::string& out, const nlohmann::ordered_json& value, int indent = -1);

// A JSON string literal (with quotes) of text; control characters escaped, non-ASCII kept.
void append_json_string(std::string& out, std::string_view text);
void append_json_double(std::string& out, double v);

}  // namespace zelvo

/*
 * Renders a decoded JSON value the way Python's str() shows it. Strings are copied without quotes,
 * booleans and null become Python words, and integers print in decimal. Floats go through
 * append_json_double, and any other type goes through dump_json.
 */
#include "core/json_text.h"
#include "core/pytext.h"

namespace zelvo::pytext {

std::string json_scalar_text(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::string:
            return value.get_ref<const std::string&>();
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case nlohmann::ordered_json::value_t::null:
            return "None";
        case nlohmann::ordered_json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned:
            // Unsigned values are read as uint64, so numbers past the signed 64-bit range keep
            // their digits.
            return std::to_string(value.get<std::uint64_t>());
        case nlohmann::ordered_json::value_t::number_float: {
            std::string out;
            append_json_double(out, value.get<double>());
            return out;
        }
        default:
            return dump_json(value);
    }
}

}  // namespace zelvo::pytext

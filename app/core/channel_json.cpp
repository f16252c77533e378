/*
 * Converts a Channel to and from JSON. to_json builds an ordered JSON tree, and
 * append_channel_json writes the same record as compact text straight into a string without
 * building a tree. Both writers put name, group, logo and url first, then an attrs object, then
 * the extra members at the top level. from_json reverses this through ChannelBuilder: the four
 * text fields and attrs are taken out, and every other top-level key goes back into extra.
 */
#include "core/channel.h"
#include "core/json_text.h"
#include "core/pytext.h"

#include <stdexcept>

namespace zelvo {

namespace {

// A missing key or a null value gives an empty string; any other value goes through
// pytext::json_scalar_text.
std::string text_of(const nlohmann::ordered_json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return pytext::json_scalar_text(*it);
}

}  // namespace

nlohmann::ordered_json Channel::to_json() const {
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    obj["name"] = std::string(name());
    obj["group"] = std::string(group());
    obj["logo"] = std::string(logo());
    obj["url"] = std::string(url());
    nlohmann::ordered_json attrs = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < attr_count(); ++i) {
        const Attr a = attr_at(i);
        attrs[std::string(a.key)] = std::string(a.value);
    }
    obj["attrs"] = std::move(attrs);
    // Extra members sit at the top level next to the standard fields, which is where from_json
    // collects them.
    if (extra_) {
        for (const auto& [k, v] : extra_->items()) obj[k] = v;
    }
    return obj;
}

Channel Channel::from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) throw std::invalid_argument("channel record is not an object");
    ChannelBuilder b;
    b.name = text_of(value, "name");
    b.group = text_of(value, "group");
    b.logo = text_of(value, "logo");
    b.url = text_of(value, "url");
    // Keys other than the four text fields and attrs are kept through set_extra, so unknown
    // members survive a read followed by a write.
    for (const auto& [k, v] : value.items()) {
        if (k == "name" || k == "group" || k == "logo" || k == "url") continue;
        if (k == "attrs") {
            // An attrs value that is not an object is dropped entirely, and null attribute values
            // become empty strings.
            if (v.is_object()) {
                for (const auto& [ak, av] : v.items()) b.add_attr(ak, av.is_null() ? "" : pytext::json_scalar_text(av));
            }
            continue;
        }
        b.set_extra(k, v);
    }
    return b.build();
}

void append_channel_json(std::string& out, const Channel& channel) {
    out += "{\"name\":";
    append_json_string(out, channel.name());
    out += ",\"group\":";
    append_json_string(out, channel.group());
    out += ",\"logo\":";
    append_json_string(out, channel.logo());
    out += ",\"url\":";
    append_json_string(out, channel.url());
    out += ",\"attrs\":{";
    for (std::size_t i = 0; i < channel.attr_count(); ++i) {
        const Attr a = channel.attr_at(i);
        // The comma goes before every attribute but the first, so an empty attribute list gives
        // "attrs":{}.
        if (i) out += ',';
        append_json_string(out, a.key);
        out += ':';
        append_json_string(out, a.value);
    }
    out += '}';
    if (const auto* extra = channel.extra()) {
        for (const auto& [k, v] : extra->items()) {
            out += ',';
            append_json_string(out, k);
            out += ':';
            append_json(out, v);
        }
    }
    out += '}';
}

}  // namespace zelvo

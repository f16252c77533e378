/*
 * Helpers shared by the EPG tests. parse_text runs a string through the same payload preparation
 * and XMLTV parser that a real load uses. load_error reports an EPGLoadError as its message.
 * programme builds a single programme element.
 */
#pragma once
#include <memory>
#include <string>

#include "core/epg/epg_errors.h"
#include "core/epg/epg_payload.h"
#include "core/epg/epg_xmltv.h"

namespace zelvo::epg::test {

inline std::unique_ptr<EpgIndex> parse_text(const std::string& doc, std::string_view type = "") {
    return parse_epg(prepare_epg_payload(EpgPayload::from_memory(doc), type));
}

// The EPGLoadError message of a parse, or "" when it succeeded / failed otherwise.
inline std::string load_error(const std::string& doc, std::string_view type = "") {
    try {
        parse_text(doc, type);
    } catch (const EPGLoadError& e) {
        return e.what();
    }
    // Reached only when parsing succeeded. Exceptions other than EPGLoadError are not caught and
    // leave the function.
    return {};
}

inline std::string programme(const std::string& channel, const std::string& start,
                             const std::string& title, const std::string& extra = "") {
    // start is written as given with no offset. extra is pasted inside the opening tag, so it must
    // begin with a space, e.g. a stop attribute.
    return "<programme channel=\"" + channel + "\" start=\"" + start + "\"" + extra + "><title>" +
           title + "</title></programme>";
}

}  // namespace zelvo::epg::test

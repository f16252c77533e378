#include "core/epg/epg_text.h"

#include "core/pytext.h"

namespace zelvo::epg {

std::string_view trim_text(std::string_view text) { return pytext::strip(text); }

std::string lower_text(std::string_view text) { return pytext::lower(text); }

std::string drop_invalid_utf8(std::string_view bytes) { return pytext::drop_invalid_utf8(bytes); }

std::string normalise_key(std::string_view text) {
    const std::string lowered = pytext::lower(pytext::strip(text));
    std::string out;
    out.reserve(lowered.size());
    bool in_space = false;
    for (std::size_t i = 0; i < lowered.size();) {
        std::size_t start = i;
        char32_t cp = pytext::next_code_point(lowered, i);
        if (pytext::is_space(cp)) {
            in_space = true;
            continue;
        }
        if (in_space) out.push_back(' ');
        in_space = false;
        out.append(lowered, start, i - start);
    }
    return out;
}

bool starts_with_http(std::string_view text) {
    return pytext::starts_with_ascii_ci(text, "http://") || pytext::starts_with_ascii_ci(text, "https://");
}

}  // namespace zelvo::epg

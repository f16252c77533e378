#include "core/epg/epg_text.h"

#include <QString>
#include <cstdint>

namespace zelvo::epg {
namespace {

// Decodes one code point at i; returns its length (0 when invalid).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_space_cp(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

// Length of the white-space character starting at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    char32_t cp = 0;
    const std::size_t n = decode_utf8(s, i, cp);
    return n != 0 && is_space_cp(cp) ? n : 0;
}

// Length of the white-space character ending at end, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        const std::size_t start = end - len;
        const auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        return space_at(s, start) == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_text(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string lower_text(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::string normalise_key(std::string_view text) {
    const std::string lowered = lower_text(trim_text(text));
    std::string out;
    out.reserve(lowered.size());
    bool in_space = false;
    for (std::size_t i = 0; i < lowered.size();) {
        const std::size_t n = space_at(lowered, i);
        if (n != 0) {
            in_space = true;
            i += n;
            continue;
        }
        if (in_space) out.push_back(' ');
        in_space = false;
        out.push_back(lowered[i++]);
    }
    return out;
}

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(bytes, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

bool starts_with_http(std::string_view text) {
    auto prefix = [&](std::string_view p) {
        if (text.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != p[i]) return false;
        }
        return true;
    };
    return prefix("http://") || prefix("https://");
}

}  // namespace zelvo::epg

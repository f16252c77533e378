#include "core/uri.h"

#include <vector>

#include "core/pytext.h"

namespace zelvo::uri {

namespace {

// ASCII only; bytes of other letters never count.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "svn+ssh" qualifies and "1http" does not. A drive-like "C:" also qualifies as a scheme.
bool is_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s[0])) return false;
    for (const char c : s) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Splits the part after the scheme: [//authority] path [?query] [#fragment].
void split_rest(std::string_view rest, Parts& p, bool authority = true) {
    // The fragment is cut first, so a '?' inside it stays in the fragment. The query is cut next,
    // so a '/' inside it cannot end the authority: "//h/p?q#f?x" gives authority "h", path "/p",
    // query "q" and fragment "f?x".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        p.has_fragment = true;
        p.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        p.has_query = true;
        p.query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    // split_url passes false because it has already taken the authority itself.
    if (authority && rest.substr(0, 2) == "//") {
        p.has_authority = true;
        const auto end = rest.find('/', 2);
        // With no later '/', the authority runs to the end and the path is empty: "//host" gives
        // authority "host" and path "".
        p.authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    p.path = rest;
}

// RFC 3986 5.2.3. With base path "/a/b/c" and ref "d", everything up to the last slash is kept,
// giving "/a/b/d"; a base path without a slash yields the ref alone.
std::string merge(const Parts& base, std::string_view ref_path) {
    if (base.has_authority && base.path.empty()) return "/" + std::string(ref_path);
    const auto slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(ref_path);
    return base.path.substr(0, slash + 1) + std::string(ref_path);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Invalid UTF-8 replaced by U+FFFD, one per maximal ill-formed subpart.
std::string replace_invalid_utf8(std::string_view bytes) {
    // Valid input is returned as is, with no byte-by-byte walk.
    if (pytext::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(bytes[pos]);
        // The lead byte gives the expected length: 0xF0 and up expects 4, 0xE0 and up 3, 0xC0 and
        // up 2.
        const std::size_t want = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (want > 1 && pos + want <= bytes.size() && pytext::is_valid_utf8(bytes.substr(pos, want))) {
            out.append(bytes.substr(pos, want));
            pos += want;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++pos;
            continue;
        }
        // Extend over the continuation bytes that still form a valid prefix.
        if (c >= 0xc2 && c <= 0xf4) {
            while (len < want && pos + len < bytes.size()) {
                const auto n = static_cast<unsigned char>(bytes[pos + len]);
                unsigned char lo = 0x80;
                unsigned char hi = 0xbf;
                // The second byte's range is narrowed for E0, ED, F0 and F4, so overlong,
                // surrogate and above-U+10FFFF prefixes stop after one byte. For example, E2 82
                // followed by 'A' becomes one U+FFFD and then 'A'.
                if (len == 1 && c == 0xe0) lo = 0xa0;
                if (len == 1 && c == 0xed) hi = 0x9f;
                if (len == 1 && c == 0xf0) lo = 0x90;
                if (len == 1 && c == 0xf4) hi = 0x8f;
                if (n < lo || n > hi) break;
                ++len;
            }
        }
        // Lead bytes C0, C1, F5 and up, and stray continuation bytes, keep len 1, so each yields
        // its own replacement.
        out += "\xEF\xBF\xBD";
        pos += len;
    }
    return out;
}

// Bracketed hosts must be an IPv6 address (with an optional zone) or an "IPvFuture" form.
bool looks_like_ipv6(std::string_view s) {
    if (s.empty()) return false;
    // The IPvFuture form is only checked for a dot.
    if (s[0] == 'v' || s[0] == 'V') return s.find('.') != std::string_view::npos;
    const auto zone = s.find('%');
    // The zone after '%' is not checked. "::1" and "fe80::1%eth0" pass, while "localhost" fails
    // for lack of ':'.
    const std::string_view addr = s.substr(0, zone);
    if (addr.find(':') == std::string_view::npos) return false;
    for (const char c : addr) {
        if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.') return false;
    }
    return true;
}

}  // namespace

Parts split_reference(std::string_view ref) {
    Parts p;
    const auto colon = ref.find(':');
    const auto stop = ref.find_first_of("/?#");
    // A colon counts only before any '/', '?' or '#', so "a/b:c" has no scheme and is all path.
    if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop) &&
        is_scheme(ref.substr(0, colon))) {
        p.scheme = pytext::ascii_lower(ref.substr(0, colon));
        ref = ref.substr(colon + 1);
    }
    split_rest(ref, p);
    return p;
}

// The has_ flags, not emptiness, decide the delimiters, so an empty query or fragment still writes
// its '?' or '#'.
std::string compose(const Parts& p) {
    std::string out;
    if (!p.scheme.empty()) out += p.scheme + ":";
    if (p.has_authority) out += "//" + p.authority;
    out += p.path;
    if (p.has_query) out += "?" + p.query;
    if (p.has_fragment) out += "#" + p.fragment;
    return out;
}

// RFC 3986 5.2.4 in one pass: the input is read through an index instead of being cut, and the
// output keeps where each of its segments starts, so removing the last one is a resize.
std::string remove_dot_segments(std::string_view in) {
    std::string output;
    output.reserve(in.size());
    // Each start includes the segment's leading '/', so dropping the last segment removes its
    // slash too.
    std::vector<std::size_t> starts;  // offset in output of each segment (its "/", if any)
    auto append = [&](std::string_view segment) {
        starts.push_back(output.size());
        output += segment;
    };
    // On an empty output nothing is dropped, so "/../a" yields "/a".
    auto drop_last = [&] {
        if (starts.empty()) return;
        output.resize(starts.back());
        starts.pop_back();
    };
    std::size_t i = 0;
    // "/a/b/../c" appends "/a" and "/b"; then "/../c" drops "/b" and advances 3, leaving "/c" to
    // append, for "/a/c".
    while (i < in.size()) {
        const std::string_view rest = in.substr(i);
        if (rest.starts_with("../")) {
            i += 3;
        } else if (rest.starts_with("./") || rest.starts_with("/./")) {
            // Advancing 2 past "/./" leaves its last '/' as the head of the rest.
            i += 2;
        } else if (rest == "/.") {
            append("/");
            i = in.size();
        } else if (rest.starts_with("/../")) {
            drop_last();
            i += 3;
        } else if (rest == "/..") {
            drop_last();
            append("/");
            i = in.size();
        } else if (rest == "." || rest == "..") {
            i = in.size();
        } else {
            // A plain segment runs from its own leading '/' up to, but not including, the next
            // '/'.
            const auto next = in.find('/', rest[0] == '/' ? i + 1 : i);
            const std::size_t end = next == std::string_view::npos ? in.size() : next;
            append(in.substr(i, end - i));
            i = end;
        }
    }
    return output;
}

std::string resolve(std::string_view base_text, std::string_view ref_text) {
    const Parts r = split_reference(ref_text);
    const Parts b = split_reference(base_text);
    Parts t;
    // Strict: a ref with a scheme is taken whole even when that scheme matches the base.
    if (!r.scheme.empty()) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        if (r.has_authority) {
            t = r;
            t.path = remove_dot_segments(r.path);
        } else {
            if (r.path.empty()) {
                // For ref "" or "#f" the base path is kept, and the base query too unless the ref
                // brings its own.
                t.path = b.path;
                t.has_query = r.has_query || b.has_query;
                t.query = r.has_query ? r.query : b.query;
            } else {
                t.path = remove_dot_segments(r.path[0] == '/' ? r.path : merge(b, r.path));
                t.has_query = r.has_query;
                t.query = r.query;
            }
            t.has_authority = b.has_authority;
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    // The fragment always comes from the reference, never from the base.
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return compose(t);
}

std::optional<Parts> split_url(std::string_view url) {
    // Leading/trailing C0 controls and blanks go; tab, CR and LF go everywhere.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    // Only tab, CR and LF are dropped inside the address; other control bytes stay.
    std::string clean;
    clean.reserve(url.size());
    for (const char c : url) {
        if (c != '\t' && c != '\r' && c != '\n') clean += c;
    }
    Parts p;
    std::string_view rest = clean;
    const auto colon = rest.find(':');
    // "localhost:8080" counts as scheme "localhost" with path "8080", since "localhost" passes
    // is_scheme.
    if (colon != std::string_view::npos && colon > 0 && is_scheme(rest.substr(0, colon))) {
        p.scheme = pytext::ascii_lower(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        p.has_authority = true;
        // Unlike split_rest, the authority also ends at '?' or '#'; the rest is then split with
        // authority parsing off.
        const auto end = rest.find_first_of("/?#", 2);
        p.authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        const bool open = p.authority.find('[') != std::string::npos;
        const bool close = p.authority.find(']') != std::string::npos;
        // A '[' without a ']', or the reverse, rejects the whole address.
        if (open != close) return std::nullopt;
        if (open) {
            // Brackets before the last '@' belong to the user info, so only the host-port part
            // must start with '['; text after ']' is not checked here.
            const auto at = p.authority.rfind('@');
            const std::string hostport = at == std::string::npos ? p.authority : p.authority.substr(at + 1);
            const auto lb = hostport.find('[');
            const auto rb = hostport.find(']');
            if (lb != 0 || rb == std::string::npos) return std::nullopt;
            const std::string inside = hostport.substr(1, rb - 1);
            if (!looks_like_ipv6(inside)) return std::nullopt;
        }
    }
    split_rest(rest, p, false);
    return p;
}

std::string host_of(std::string_view authority) {
    const auto at = authority.rfind('@');
    std::string_view hp = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // "user@[FE80::1]:80" gives "fe80::1", and "u:p@Host:8080" gives "host". An unclosed bracket
    // takes the rest of the text.
    if (!hp.empty() && hp[0] == '[') {
        const auto rb = hp.find(']');
        return pytext::ascii_lower(hp.substr(1, rb == std::string_view::npos ? std::string_view::npos : rb - 1));
    }
    return pytext::ascii_lower(hp.substr(0, hp.find(':')));
}

std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A bare '+' becomes a blank, while "%2B" gives a literal '+'.
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%C3%A9" becomes the two bytes C3 A9; the whole byte string is checked as UTF-8 only
            // after decoding.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return replace_invalid_utf8(bytes);
}

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The unsigned copy keeps the shift right for bytes of 0x80 and up, each escaped alone: "a
        // b&é" becomes "a+b%26%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (is_alpha(ch) || is_digit(ch) || ch == '_' || ch == '.' || ch == '-' || ch == '~') {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::optional<std::string> first_query_value(std::string_view query, std::string_view name) {
    std::size_t pos = 0;
    // The loop runs until pos passes size, so an empty last piece is also visited. Pieces split on
    // '&' only.
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view piece = query.substr(pos, amp - pos);
        pos = amp + 1;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos || eq + 1 == piece.size()) continue;  // blank values are skipped
        // The name is compared after decoding. "a=&a=1&b=2" with name "a" gives "1", because the
        // blank first value is skipped.
        if (form_decode(piece.substr(0, eq)) == name) return form_decode(piece.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace zelvo::uri

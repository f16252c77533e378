/*
 * Masks credentials in URLs and free text by replacing them with one fixed mask. In a URL, the
 * user-info is replaced, the user and password path segments of stream addresses are masked, and
 * query values whose key looks secret are masked. redact_text finds each "://", widens it to the
 * whole URL and passes that to redact_url. Text between URLs goes through a scan of free key=value
 * pairs.
 */
#include "core/redact.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace zelvo {

namespace {

constexpr const char* kMask = "***";

std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool is_secret_key(std::string_view key) {
    // Keys of three letters or fewer (key, sig, pwd, t) match only exactly, while longer ones also
    // match as a suffix after '_' or '-'. For example, "x_api_key" matches through api_key, but
    // "monkey" does not.
    static const std::array<std::string_view, 17> kKeys = {
        "username", "user", "password", "pass", "passwd", "pwd", "token", "access_token",
        "api_key", "apikey", "key", "auth", "secret", "signature", "sig", "t", "code"};
    std::string k = lower(key);
    // Keys like "x_api_key" or "sync-token" count too.
    for (auto want : kKeys) {
        if (k == want) return true;
        if (want.size() > 3 && k.size() > want.size() &&
            k.compare(k.size() - want.size(), want.size(), want) == 0) {
            char sep = k[k.size() - want.size() - 1];
            if (sep == '_' || sep == '-') return true;
        }
    }
    return false;
}

// Masks the values of key=value pairs separated by '&' (or ';').
std::string redact_pairs(std::string_view q) {
    std::string out;
    size_t i = 0;
    // The loop runs while i <= size, so a trailing separator still yields an empty last pair, and
    // each separator is copied back as found. For example, "user=bob&x=1" becomes "user=***&x=1".
    while (i <= q.size()) {
        size_t end = q.find_first_of("&;", i);
        if (end == std::string_view::npos) end = q.size();
        std::string_view pair = q.substr(i, end - i);
        size_t eq = pair.find('=');
        // An empty value such as "token=" is copied unchanged.
        if (eq != std::string_view::npos && is_secret_key(pair.substr(0, eq)) && eq + 1 < pair.size()) {
            out.append(pair.substr(0, eq + 1));
            out += kMask;
        } else {
            out.append(pair);
        }
        if (end < q.size()) out += q[end];
        i = end + 1;
    }
    return out;
}

bool is_key_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// "password=abc" inside free text: the value runs to the next blank, quote, '&', ';' or ','.
std::string redact_free_pairs(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        // Scans back over key characters from '=' to find the key, never going before i, so text
        // already written is not read again.
        size_t k = eq;
        while (k > i && is_key_char(text[k - 1])) --k;
        out.append(text.substr(i, eq + 1 - i));
        size_t v = eq + 1;
        size_t end = v;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               std::string_view("&;,\"'").find(text[end]) == std::string_view::npos)
            ++end;
        // When the key is secret and the value is non-empty, the value is replaced. Otherwise
        // scanning resumes right after '=', so values are searched for further pairs. For example,
        // "pwd=x1 ok" becomes "pwd=*** ok".
        if (k < eq && end > v && is_secret_key(text.substr(k, eq - k))) {
            out += kMask;
            i = end;
        } else {
            i = v;
        }
    }
    return out;
}

// Passes when the part before the first dot is all digits: "123.ts" and "123" pass, but ".ts" does
// not.
bool all_digits_with_ext(std::string_view seg) {
    size_t dot = seg.find('.');
    std::string_view num = seg.substr(0, dot);
    return !num.empty() && std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// /live/<u>/<p>/..., /movie/<u>/<p>/..., /series/..., /timeshift/<u>/<p>/... and the short
// /<u>/<p>/<id>[.ext] form of provider stream addresses.
std::string redact_path(std::string_view path) {
    std::vector<std::string> segs;
    size_t i = 0;
    while (i < path.size()) {
        size_t e = path.find('/', i);
        if (e == std::string_view::npos) e = path.size();
        segs.emplace_back(path.substr(i, e - i));
        i = e + 1;
    }
    // Splitting drops the empty segment after a trailing '/', so the slash is restored after
    // rejoining.
    bool trailing = !path.empty() && path.back() == '/';
    // segs[0] is empty for an absolute path.
    if (segs.size() >= 4 && segs[0].empty()) {
        std::string kind = lower(segs[1]);
        if (kind == "live" || kind == "movie" || kind == "series" || kind == "timeshift") {
            // The named form needs at least one segment after user and password, so "/live/u/p"
            // alone is left unchanged.
            if (segs.size() >= 5) {
                segs[2] = kMask;
                segs[3] = kMask;
            }
        } else if (segs.size() == 4 && all_digits_with_ext(segs[3]) && !segs[1].empty() &&
                   !segs[2].empty()) {
            segs[1] = kMask;
            segs[2] = kMask;
        }
    }
    std::string out;
    for (size_t k = 0; k < segs.size(); ++k) {
        if (k) out += '/';
        out += segs[k];
    }
    if (trailing && (out.empty() || out.back() != '/')) out += '/';
    return out;
}

}  // namespace

std::string redact_url(std::string_view url) {
    size_t scheme_end = url.find("://");
    // Without "://" the text is not treated as a URL and comes back unchanged.
    if (scheme_end == std::string_view::npos) return std::string(url);
    size_t auth_start = scheme_end + 3;
    size_t auth_end = url.find_first_of("/?#", auth_start);
    if (auth_end == std::string_view::npos) auth_end = url.size();
    std::string out(url.substr(0, auth_start));
    std::string_view authority = url.substr(auth_start, auth_end - auth_start);
    // The last '@' ends the user-info, so an '@' inside a password is masked with it, while host
    // and port are kept.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out += kMask;
        out += '@';
        out.append(authority.substr(at + 1));
    } else {
        out.append(authority);
    }
    std::string_view rest = url.substr(auth_end);
    // The fragment is split off first, so a '?' inside it is not read as the query; it is appended
    // untouched.
    size_t frag = rest.find('#');
    std::string_view fragment = frag == std::string_view::npos ? std::string_view() : rest.substr(frag);
    rest = rest.substr(0, frag);
    size_t q = rest.find('?');
    out += redact_path(rest.substr(0, q));
    if (q != std::string_view::npos) {
        out += '?';
        out += redact_pairs(rest.substr(q + 1));
    }
    out.append(fragment);
    return out;
}

std::string redact_text(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t sep = text.find("://", i);
        if (sep == std::string_view::npos) {
            out += redact_free_pairs(text.substr(i));
            break;
        }
        // Scheme characters just before "://" belong to the URL, and the backward scan stops at i
        // so no text is taken twice.
        size_t start = sep;
        while (start > i && (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
                             text[start - 1] == '+' || text[start - 1] == '-' || text[start - 1] == '.'))
            --start;
        size_t end = sep + 3;
        // The URL ends at whitespace, a quote, an angle bracket or a backtick.
        while (end < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[end]);
            if (std::isspace(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') break;
            ++end;
        }
        out += redact_free_pairs(text.substr(i, start - i));
        out += redact_url(text.substr(start, end - start));
        i = end;
    }
    return out;
}

}  // namespace zelvo

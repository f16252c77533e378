/*
 * Puts guide sources into their stored form and finds the guide address an M3U list names. For an
 * http source on an Xtream-style script, normalize_epg_source splits the URL, takes username and
 * password from the query and rebuilds the panel's xmltv.php address. Anything it can't parse
 * keeps its trimmed form. m3u_epg_url looks only at the first line of the first 4096 bytes.
 */
#include "core/epg/epg_source.h"

#include <QString>
#include <regex>
#include <stdexcept>
#include <vector>

#include "core/app_log.h"
#include "core/epg/epg_text.h"
#include "core/uri.h"

namespace zelvo::epg {
namespace {

struct SplitUrl {
    std::string scheme, netloc, path, query;
};

// Splits like the player's older URL rules: scheme lower-cased, netloc after "//".
SplitUrl split_url(std::string_view url) {
    SplitUrl out;
    const auto colon = url.find(':');
    out.scheme = lower_text(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        out.netloc = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        const bool open = out.netloc.find('[') != std::string::npos;
        const bool close = out.netloc.find(']') != std::string::npos;
        // Only an unbalanced bracket is rejected, and the exception makes normalize_epg_source
        // keep the source as typed.
        if (open != close) throw std::invalid_argument("Invalid IPv6 URL");
    }
    // The fragment is cut before the query, so "?a=1#x" leaves the query "a=1".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        out.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    out.path = std::string(rest);
    return out;
}

// First non-empty value of a query key (pairs without "=" and blank values are ignored).
std::string first_query_value(std::string_view query, std::string_view key) {
    std::size_t pos = 0;
    // The <= gives one more round for the text after the last "&", or for an empty query. Example:
    // "a&username=&username=bob" skips "a" (no "=") and the blank value, then returns "bob".
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view pair = query.substr(pos, amp - pos);
        pos = amp + 1;
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos || eq + 1 == pair.size()) continue;
        // Keys are form-decoded before the comparison, so an encoded key still matches.
        if (form_decode(pair.substr(0, eq)) != key) continue;
        std::string value = form_decode(pair.substr(eq + 1));
        if (!value.empty()) return value;
    }
    return {};
}


}  // namespace

// The same form encoding as the provider rules use, so both build identical guide addresses.
std::string form_encode(std::string_view text) { return uri::form_encode(text); }

std::string form_decode(std::string_view text) { return uri::form_decode(text); }

std::string normalize_epg_source(std::string_view source) {
    const std::string trimmed(trim_text(source));
    if (!starts_with_http(trimmed)) return trimmed;
    try {
        const SplitUrl url = split_url(trimmed);
        const auto slash = url.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : url.path.substr(0, slash + 1);
        const std::string last =
            lower_text(slash == std::string::npos ? url.path : url.path.substr(slash + 1));
        if (last != "get.php" && last != "player_api.php" && last != "panel_api.php")
            return trimmed;
        const std::string user = first_query_value(url.query, "username");
        const std::string pass = first_query_value(url.query, "password");
        // Without both credentials there is no guide address to build, so the source stays as
        // entered.
        if (user.empty() || pass.empty()) return trimmed;
        return url.scheme + "://" + url.netloc + folder + "xmltv.php?username=" +
               form_encode(user) + "&password=" + form_encode(pass);
    } catch (const std::exception&) {
        swallowed("normalize_epg_source");
        return trimmed;
    }
}

std::optional<std::string> m3u_epg_url(std::string_view payload) {
    std::string_view head = payload.substr(0, 4096);
    // Any run of the byte-order-mark bytes and whitespace is skipped before the header is checked.
    const auto first = head.find_first_not_of("\xEF\xBB\xBF \r\n\t");
    head = first == std::string_view::npos ? std::string_view{} : head.substr(first);
    if (head.size() < 7) return std::nullopt;
    // The header check ignores case, so "#extm3u" also counts as a list.
    for (std::size_t i = 0; i < 7; ++i) {
        char c = head[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != "#EXTM3U"[i]) return std::nullopt;
    }
    // Only the first line is searched, after invalid UTF-8 is dropped.
    const std::string line = drop_invalid_utf8(head.substr(0, head.find('\n')));
    static const std::regex attr(R"re((?:url-tvg|x-tvg-url|tvg-url)[ \t\r\f\v]*=[ \t\r\f\v]*"([^"]+)")re",
                                 std::regex::icase | std::regex::ECMAScript);
    std::smatch match;
    // A list without the attribute gives "" rather than absent, so the caller can tell a list with
    // no guide from a non-list.
    if (!std::regex_search(line, match, attr)) return std::string();
    const std::string value = match[1].str();
    const std::string url(trim_text(std::string_view(value).substr(0, value.find(','))));
    return starts_with_http(url) ? url : std::string();
}

}  // namespace zelvo::epg

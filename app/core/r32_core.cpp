/*
 * Turns playlist data into guide addresses and catch-up (past programme) addresses.
 * epg_urls_from_m3u_header reads the attributes of the #EXTM3U line, and
 * xtream_credentials_from_url recognises Xtream-style addresses. detect_epg_source tries the
 * header first, then the playlist address, then a configured provider. For catch-up, catchup_info
 * derives a mode and a day count from channel attributes, and build_catchup_url dispatches on that
 * mode to the template filler, a query-string shift, or the Flussonic and Xtream builders. The
 * template filler runs a fixed sequence of substitute passes, each one reading the previous pass's
 * output.
 */
#include "core/r32_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>

#include "core/pytext.h"
#include "core/uri.h"

namespace zelvo::r32 {

namespace {

// Whole seconds of a time, truncated toward zero like int().
long long whole(double t) {
    // Infinite or NaN times give 0 rather than reaching the cast; 12.9 gives 12 and -12.9 gives
    // -12.
    if (!std::isfinite(t)) return 0;
    return static_cast<long long>(std::trunc(t));
}

std::tm local_tm(double t) {
    // Microsecond rounding first, as datetime does, then the whole second below it.
    const double us = pytext::round_half_even(t * 1e6);
    // floor, not trunc, picks the second at or below the rounded time: -0.5 s gives us = -500000
    // and secs = -1.
    const auto secs = static_cast<std::time_t>(std::floor(us / 1e6));
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    return tm;
}

std::tm shifted(std::tm tm, double hours) {
    // Wall-clock arithmetic on the local date and time (no time zone involved).
#ifdef _WIN32
    std::time_t as_utc = _mkgmtime(&tm);
#else
    // Reading the fields as UTC and converting back with gmtime lets timegm carry overflow across
    // days: 01:30 shifted by -3 hours becomes 22:30 of the previous day.
    std::time_t as_utc = timegm(&tm);
#endif
    // The hour offset is rounded to whole seconds, so 5.5 adds 19800.
    as_utc += static_cast<std::time_t>(std::llround(hours * 3600.0));
    std::tm out{};
#ifdef _WIN32
    gmtime_s(&out, &as_utc);
#else
    gmtime_r(&as_utc, &out);
#endif
    return out;
}

std::string two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

std::string tm_part(const std::tm& tm, char letter) {
    switch (letter) {
        case 'Y': {
            // Years are zero-padded to at least four digits, so year 999 gives "0999".
            std::string y = std::to_string(tm.tm_year + 1900);
            while (y.size() < 4) y.insert(0, "0");
            return y;
        }
        case 'm': return two(tm.tm_mon + 1);
        case 'd': return two(tm.tm_mday);
        case 'H': return two(tm.tm_hour);
        case 'M': return two(tm.tm_min);
        // Every caller checks is_time_letter first, so this branch is only reached for 'S'.
        default: return two(tm.tm_sec);
    }
}

bool is_time_letter(char c) { return c == 'Y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S'; }

// F with Y, m, d, H, M, S (bare or after "%") replaced by the parts of tm; other characters stay.
std::string format_time(std::string_view f, const std::tm& tm) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A "%" before a time letter is consumed with it, so "%H" and "H" both give the hour. A
        // "%" before anything else is copied, and every bare Y, m, d, H, M or S in the format is
        // replaced.
        if (f[i] == '%' && i + 1 < f.size() && is_time_letter(f[i + 1])) {
            out += tm_part(tm, f[++i]);
        } else if (is_time_letter(f[i])) {
            out += tm_part(tm, f[i]);
        } else {
            out += f[i];
        }
    }
    return out;
}

// One placeholder: "{name}" or "{name:arg}", optionally after "$".
struct Placeholder {
    std::string_view name;
    bool has_arg = false;
    std::string_view arg;
};
using Replacer = std::function<std::optional<std::string>(const Placeholder&)>;

// Replaces, left to right and without overlaps, every placeholder that fn accepts.
std::string substitute(const std::string& text, bool dollar, const Replacer& fn) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // brace is the index of "{": the one after "$" when dollar is on, otherwise the current
        // character. A "$" not followed by "{" is simply copied.
        const std::size_t brace = (dollar && text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') ? i + 1
                                  : text[i] == '{'                                                     ? i
                                                                                                       : std::string::npos;
        if (brace != std::string::npos) {
            // The first "}" closes the placeholder, so braces do not nest. The name is the text
            // before the first ":" and the arg is everything after it: "{utc:Y:m}" gives name
            // "utc" and arg "Y:m".
            const auto close = text.find('}', brace + 1);
            if (close != std::string::npos) {
                const std::string_view inner = std::string_view(text).substr(brace + 1, close - brace - 1);
                Placeholder ph;
                const auto colon = inner.find(':');
                ph.name = inner.substr(0, colon);
                if (colon != std::string_view::npos) {
                    ph.has_arg = true;
                    ph.arg = inner.substr(colon + 1);
                }
                if (auto rep = fn(ph)) {
                    out += *rep;
                    // On acceptance the whole span, including a leading "$", is replaced, and
                    // scanning resumes after "}".
                    i = close + 1;
                    continue;
                }
            }
        }
        // On rejection only one character is copied and scanning restarts at the next one, so a
        // "{" inside a rejected span can still start a placeholder.
        out += text[i++];
    }
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "duration" / "offset" with an optional numeric divisor (missing or 0 counts as 1).
Replacer divided(std::string_view name, long long value) {
    return [name, value](const Placeholder& ph) -> std::optional<std::string> {
        // An empty arg or one with a non-digit, such as "{duration:}" or "{duration:-5}", leaves
        // the placeholder untouched.
        if (ph.name != name || (ph.has_arg && !all_digits(ph.arg))) return std::nullopt;
        long long n = 1;
        if (ph.has_arg) {
            // Leading zeros are dropped first so the 18-digit limit counts significant digits;
            // "007" reads as 7.
            std::string_view a = ph.arg;
            while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
            // A divisor past 18 digits exceeds any span: the quotient is 0.
            n = a.size() > 18 ? std::numeric_limits<long long>::max() : std::stoll(std::string(a));
        }
        // For example, "{duration:60}" with 5400 gives "90", and "{duration:0}" divides by 1.
        if (n == 0) n = 1;
        long long q = value / n;
        if ((value % n != 0) && ((value < 0) != (n < 0))) --q;  // floor division
        return std::to_string(q);
    };
}

Replacer plain(std::initializer_list<std::string_view> names, std::string value) {
    std::vector<std::string_view> list(names);
    return [list, value](const Placeholder& ph) -> std::optional<std::string> {
        // Any arg makes it decline, which leaves "{start:...}" forms for the later formatting
        // pass.
        if (ph.has_arg || std::find(list.begin(), list.end(), ph.name) == list.end()) return std::nullopt;
        return value;
    };
}

// The first of the keys whose value is not empty.
std::string first_set(const Channel& ch, std::initializer_list<std::string_view> keys) {
    // Keys are tried in the order given; a blank but non-empty value such as " " still wins.
    for (const auto k : keys) {
        const auto v = ch.attr_or(k);
        if (!v.empty()) return std::string(v);
    }
    return {};
}

std::optional<std::string> flussonic_url(std::string_view url, std::string_view mode, double start, double end) {
    auto parts = uri::split_url(url);
    if (!parts) return std::nullopt;
    // The duration is at least 60 seconds, in whole seconds: 3600.7 s gives 3600.
    const long long duration = std::max<long long>(60, whole(end - start));
    const std::string s = std::to_string(whole(start));
    std::string path = parts->path;
    // For example, "/ch1/index.m3u8" with start 1000 and end 4600 gives
    // "/ch1/index-1000-3600.m3u8". Mode flussonic-ts takes the .ts branch even for an .m3u8 path.
    if (path.ends_with(".m3u8") && mode != "flussonic-ts") {
        const auto slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash)) + "/index-" + s + "-" +
               std::to_string(duration) + ".m3u8";
    } else {
        while (!path.empty() && path.back() == '/') path.pop_back();
        const auto slash = path.rfind('/');
        const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        // A last segment containing a dot, or equal to "mpegts", is replaced: "/ch1/mpegts"
        // becomes "/ch1/timeshift_abs-1000.ts", while "/ch1/" keeps "ch1".
        if (last.find('.') != std::string::npos || last == "mpegts") {
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        path += "/timeshift_abs-" + s + ".ts";
    }
    // Only the scheme, the authority, the new path and a non-empty query are written back. "//" is
    // emitted whenever a scheme exists.
    std::string out = parts->scheme.empty() ? std::string() : parts->scheme + ":";
    if (parts->has_authority || !parts->scheme.empty()) out += "//" + parts->authority;
    out += path;
    if (parts->has_query && !parts->query.empty()) out += "?" + parts->query;
    return out;
}

std::optional<std::string> xtream_url(std::string_view url, double start, double end, double tz_offset_hours) {
    const auto creds = xtream_credentials_from_url(url);
    const auto parts = uri::split_url(url);
    if (!creds || !parts) return std::nullopt;
    // A "/", digits, optionally "." and an extension, at the end of the path.
    const std::string& path = parts->path;
    std::string ext;
    std::size_t digits_end = path.size();
    // An extension counts only when the last "." lies inside the last path segment. It must
    // consist of letters, digits or "_", otherwise no address is built.
    if (const auto dot = path.rfind('.'); dot != std::string::npos && dot > path.rfind('/')) {
        ext = path.substr(dot + 1);
        const bool word = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!word) return std::nullopt;
        digits_end = dot;
    }
    // Searches back from just before the dot (or the path end) for the "/" that precedes the
    // stream number.
    const auto slash = path.rfind('/', digits_end == 0 ? 0 : digits_end - 1);
    if (slash == std::string::npos) return std::nullopt;
    const std::string number = path.substr(slash + 1, digits_end - slash - 1);
    // For example, "/live/u/p/123.m3u8" gives number "123" and extension "m3u8", while
    // "/live/u/p/abc" gives no address.
    if (!all_digits(number)) return std::nullopt;
    // Length in whole minutes, at least 1: 5400 s gives 90.
    const long long minutes = std::max<long long>(1, whole((end - start) / 60.0));
    const std::string when = format_time("Y-m-d:H-M", shifted(local_tm(start), tz_offset_hours));
    // A path without an extension gets ".ts".
    return creds->base + "/timeshift/" + creds->username + "/" + creds->password + "/" + std::to_string(minutes) +
           "/" + when + "/" + number + "." + (ext.empty() ? "ts" : ext);
}

}  // namespace

std::string_view m3u_head(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a code point. When
        // kHeaderChars of them have been counted, the prefix ends before the next one.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && count++ == kHeaderChars) return text.substr(0, i);
    }
    return text;
}

std::vector<std::string> epg_urls_from_m3u_header(std::string_view head) {
    std::vector<std::string> urls;
    if (head.empty()) return urls;
    const auto lines = pytext::split_lines(head);
    // Only the first five lines are examined, and only the first of them that starts with
    // "#EXTM3U".
    for (std::size_t li = 0; li < lines.size() && li < 5; ++li) {
        std::string_view line = pytext::strip(lines[li]);
        while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        // Leading byte order marks, however many, are removed before the case-insensitive check.
        // The function returns after this line even if it names no address.
        if (!pytext::starts_with_ascii_ci(line, "#EXTM3U")) continue;
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t after = std::string_view::npos;
            // Names match case-insensitively at every position, so a name inside a longer
            // attribute name, as in "my-tvg-url=", also counts.
            for (const std::string_view name : {"x-tvg-url", "url-tvg", "tvg-url"}) {
                if (pytext::starts_with_ascii_ci(line.substr(i), name)) {
                    after = i + name.size();
                    break;
                }
            }
            if (after == std::string_view::npos) {
                ++i;
                continue;
            }
            // Blanks in the str.isspace sense are allowed around "="; a name not followed by "="
            // is passed over one character at a time.
            std::size_t p = line.size() - pytext::lstrip(line.substr(after)).size();
            if (p >= line.size() || line[p] != '=') {
                ++i;
                continue;
            }
            p = line.size() - pytext::lstrip(line.substr(p + 1)).size();
            std::string_view value;
            std::size_t end = std::string_view::npos;
            // A quoted value runs to the next instance of the same quote character. An unclosed
            // quote yields no value, and scanning moves on by one character.
            if (p < line.size() && (line[p] == '"' || line[p] == '\'')) {
                const auto close = line.find(line[p], p + 1);
                if (close != std::string_view::npos) {
                    value = line.substr(p + 1, close - p - 1);
                    end = close + 1;
                }
            } else {
                std::size_t e = p;
                // An unquoted value stops at a quote or a white-space character. The lstrip
                // comparison tests whether the code point at e is white space, multi-byte ones
                // included.
                while (e < line.size() && line[e] != '"' && line[e] != '\'' &&
                       pytext::lstrip(line.substr(e)).size() == line.size() - e) {
                    ++e;
                }
                if (e > p) {
                    value = line.substr(p, e - p);
                    end = e;
                }
            }
            if (end == std::string_view::npos) {
                ++i;
                continue;
            }
            std::size_t s = 0;
            while (s <= value.size()) {
                auto comma = value.find(',', s);
                if (comma == std::string_view::npos) comma = value.size();
                const std::string part(pytext::strip(value.substr(s, comma - s)));
                s = comma + 1;
                if ((pytext::starts_with_ascii_ci(part, "http://") || pytext::starts_with_ascii_ci(part, "https://")) &&
                    std::find(urls.begin(), urls.end(), part) == urls.end()) {
                    urls.push_back(part);
                }
            }
            // Scanning resumes after the value, so text inside the value is not read as another
            // attribute.
            i = end;
        }
        return urls;
    }
    return urls;
}

std::optional<XtreamCredentials> xtream_credentials_from_url(std::string_view url) {
    const auto parts = uri::split_url(url);
    // Only http or https addresses with a non-empty host qualify. base keeps the authority exactly
    // as written.
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || !parts->has_authority ||
        uri::host_of(parts->authority).empty()) {
        return std::nullopt;
    }
    const std::string base = parts->scheme + "://" + parts->authority;
    std::string_view path = parts->path;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.ends_with("get.php") || path.ends_with("player_api.php") || path.ends_with("xmltv.php")) {
        auto user = uri::first_query_value(parts->query, "username");
        auto pass = uri::first_query_value(parts->query, "password");
        // Both username and password must be in the query, otherwise there are no credentials.
        if (user && pass) return XtreamCredentials{base, std::move(*user), std::move(*pass)};
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    std::size_t s = 0;
    while (s <= parts->path.size()) {
        auto slash = parts->path.find('/', s);
        if (slash == std::string::npos) slash = parts->path.size();
        // Empty segments from repeated slashes are skipped: "/live//u/p/1.ts" gives live, u, p,
        // 1.ts.
        if (slash > s) pieces.push_back(std::string_view(parts->path).substr(s, slash - s));
        s = slash + 1;
    }
    // For example, "/live/u/p/123.ts" gives user "u" and password "p", while "/live/u/p" has too
    // few segments and gives none.
    if (pieces.size() >= 4 &&
        (pieces[0] == "live" || pieces[0] == "movie" || pieces[0] == "series" || pieces[0] == "timeshift")) {
        return XtreamCredentials{base, std::string(pieces[1]), std::string(pieces[2])};
    }
    return std::nullopt;
}

std::string xtream_epg_url(std::string_view base, std::string_view username, std::string_view password) {
    return std::string(base) + "/xmltv.php?username=" + uri::form_encode(username) +
           "&password=" + uri::form_encode(password);
}

EpgSource detect_epg_source(std::string_view head, std::string_view playlist_url,
                            const nlohmann::ordered_json& provider) {
    // Only the first header address is used, and it takes priority over any credentials.
    const auto header = epg_urls_from_m3u_header(head);
    if (!header.empty()) return {header.front(), "cabeçalho da lista (url-tvg)"};
    if (const auto c = xtream_credentials_from_url(playlist_url)) {
        return {xtream_epg_url(c->base, c->username, c->password), "servidor Xtream da lista"};
    }
    if (provider.is_object()) {
        const auto text = [&](const char* key) {
            const auto it = provider.find(key);
            // Missing or null keys read as empty. Other values go through json_scalar_text, so a
            // numeric password 1234 becomes "1234".
            return (it == provider.end() || it->is_null()) ? std::string() : pytext::json_scalar_text(*it);
        };
        std::string base = text("base_url");
        const std::string user = text("username");
        const std::string pass = text("password");
        if (!base.empty() && !user.empty() && !pass.empty()) {
            while (base.ends_with('/')) base.pop_back();
            return {xtream_epg_url(base, user, pass), "provedor Xtream configurado"};
        }
    }
    // When none of the three sources applies, the url and description are empty.
    return {};
}

std::optional<CatchupInfo> catchup_info(const Channel& ch) {
    // The mode comes from the first non-empty of catchup or catchup-type, and days from the first
    // non-empty of catchup-days, tvg-rec or timeshift.
    std::string mode = pytext::lower(pytext::strip(first_set(ch, {"catchup", "catchup-type"})));
    std::string days = first_set(ch, {"catchup-days", "tvg-rec", "timeshift"});
    // Without a mode, tv_archive "1" implies Xtream catch-up, and a set tv_archive_duration
    // replaces days.
    if (mode.empty() && ch.attr_or("tv_archive") == "1") {
        mode = "xc";
        if (const auto d = ch.attr_or("tv_archive_duration"); !d.empty()) days = d;
    }
    if (mode.empty()) {
        const std::string_view rec = pytext::strip(ch.attr_or("tvg-rec"));
        // As a last resort, a tvg-rec other than empty or "0" means catch-up exists. The channel
        // address then decides between xc and shift.
        if (!rec.empty() && rec != "0") mode = xtream_credentials_from_url(ch.url()) ? "xc" : "shift";
    }
    if (mode.empty() || mode == "none" || mode == "disabled") return std::nullopt;
    double value = 0;
    long long d = 0;
    // Days are parsed as a float and truncated: "7.9" gives 7. Values beyond the long long range
    // clamp to its maximum when positive and to 0 when negative.
    if (pytext::parse_float(days, value)) {
        d = std::abs(value) >= 9.2e18 ? (value > 0 ? std::numeric_limits<long long>::max() : 0)
                                      : static_cast<long long>(std::trunc(value));
    }
    // Zero, negative or unparsable days become 3, so "0" and "abc" both give 3.
    return CatchupInfo{std::move(mode), d > 0 ? d : 3};
}

std::string fill_catchup_template(std::string_view tmpl, double start, double end, double now) {
    // duration is at least 60 seconds and offset (time since start) is at least 0, both in whole
    // seconds.
    const long long duration = std::max<long long>(60, whole(end - start));
    const long long offset = std::max<long long>(0, whole(now - start));
    std::string s(tmpl);
    // Each pass reads the previous output. For example, "x?s=${start}&d={duration}" with start
    // 1000 and end 4600 gives "x?s=1000&d=3600".
    s = substitute(s, true, divided("duration", duration));
    s = substitute(s, true, divided("offset", offset));
    s = substitute(s, true, plain({"utc", "start"}, std::to_string(whole(start))));
    s = substitute(s, true, plain({"utcend", "end"}, std::to_string(whole(end))));
    s = substitute(s, true, plain({"lutc", "now", "timestamp"}, std::to_string(whole(now))));
    const std::tm start_tm = local_tm(start);
    const std::tm end_tm = local_tm(end);
    // Only placeholders with a non-empty arg reach this pass. The arg is a format_time pattern
    // applied to the local start or end time.
    s = substitute(s, true, [&](const Placeholder& ph) -> std::optional<std::string> {
        if (!ph.has_arg || ph.arg.empty()) return std::nullopt;
        if (ph.name == "utc" || ph.name == "start") return format_time(ph.arg, start_tm);
        if (ph.name == "utcend" || ph.name == "end") return format_time(ph.arg, end_tm);
        return std::nullopt;
    });
    // The last pass has "$" support off: bare "{Y}" through "{S}" take fields of the local start
    // time, and any "$" in front of them stays in the output.
    s = substitute(s, false, [&](const Placeholder& ph) -> std::optional<std::string> {
        if (ph.has_arg || ph.name.size() != 1 || !is_time_letter(ph.name[0])) return std::nullopt;
        return tm_part(start_tm, ph.name[0]);
    });
    return s;
}

std::optional<std::string> build_catchup_url(const Channel& ch, double start, double end, double now,
                                             double tz_offset_hours) {
    const auto info = catchup_info(ch);
    // The address is trimmed; a channel without catch-up or without an address gives none.
    const std::string url(pytext::strip(ch.url()));
    if (!info || url.empty()) return std::nullopt;
    const std::string source(pytext::strip(ch.attr_or("catchup-source")));
    const std::string& mode = info->mode;
    // default returns the filled catchup-source alone, while append adds it after the channel
    // address. Both return none without a source.
    if (mode == "default" || mode == "append") {
        if (source.empty()) return std::nullopt;
        const std::string filled = fill_catchup_template(source, start, end, now);
        return mode == "append" ? url + filled : filled;
    }
    if (mode == "shift" || mode == "timeshift") {
        return url + (url.find('?') != std::string::npos ? "&" : "?") + "utc=" + std::to_string(whole(start)) +
               "&lutc=" + std::to_string(whole(now));
    }
    if (mode == "flussonic" || mode == "flussonic-hls" || mode == "flussonic-ts" || mode == "fs") {
        return flussonic_url(url, mode, start, end);
    }
    if (mode == "xc" || mode == "xtream") return xtream_url(url, start, end, tz_offset_hours);
    // Any other mode falls back to the filled template when a source exists.
    if (source.empty()) return std::nullopt;
    return fill_catchup_template(source, start, end, now);
}

std::optional<std::string> build_catchup_url_now(const Channel& ch, double start, double end, double tz_offset_hours) {
    // now is fractional epoch seconds from the system clock.
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return build_catchup_url(ch, start, end, now, tz_offset_hours);
}

}  // namespace zelvo::r32

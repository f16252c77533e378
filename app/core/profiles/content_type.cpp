/*
 * Classifies a channel record as live, film or series from its text, and formats play times.
 * _content_type weighs evidence from strongest to weakest and returns at the first match: path
 * segments in the address and an episode mark in the name, then a declared type attribute, then
 * live-looking group prefixes, then keyword lists over group, name and address together, then a
 * video file ending. Anything left over is live. Every text is first passed through normalised, so
 * the matching ignores letter case and runs of blanks.
 */
#include "core/profiles/content_type.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/pytext.h"

namespace zelvo::profiles {
namespace {

// Strips and lower-cases the text, then turns each run of blank code points into one ASCII space,
// for example "  Canal\t\t2 " gives "canal 2"; other code points are copied byte for byte.
std::string normalised(std::string_view text) {
    const std::string lowered = pytext::lower(pytext::strip(text));
    std::string out;
    out.reserve(lowered.size());
    bool in_space = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const std::size_t at = pos;
        const char32_t cp = pytext::next_code_point(lowered, pos);
        if (pytext::is_space(cp)) {
            in_space = true;
            continue;
        }
        if (in_space) out += ' ';
        in_space = false;
        out.append(lowered, at, pos - at);
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Code point before / at a byte offset is a word character (letters of any script, digits, "_").
bool word_before(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the previous code
    // point.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    return pytext::is_word_char(pytext::next_code_point(text, pos));
}

bool word_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    std::size_t pos = at;
    return pytext::is_word_char(pytext::next_code_point(text, pos));
}

// Count of consecutive ASCII digits starting at at; 0 when at is past the end.
std::size_t digits_from(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && ascii_digit(text[at + n])) ++n;
    return n;
}

// s01e02, S1 E10 (blanks between allowed) or 1x02, each a whole word of a lower-cased text.
bool has_episode_mark(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A mark is only taken at a word start, so "class1e2" does not match while "s01e02" does.
        if (word_before(text, i)) continue;
        if (text[i] == 's') {
            const std::size_t d1 = digits_from(text, i + 1);
            // One or two season digits: "s1e2" and "s12e3" qualify, "s123e4" does not.
            if (d1 < 1 || d1 > 2) continue;
            std::size_t j = i + 1 + d1;
            while (j < text.size() && text[j] == ' ') ++j;
            if (j >= text.size() || text[j] != 'e') continue;
            const std::size_t d2 = digits_from(text, j + 1);
            // One to three episode digits that must end the word: "s01e02x" fails, "s01e02."
            // passes.
            if (d2 >= 1 && d2 <= 3 && !word_at(text, j + 1 + d2)) return true;
        } else if (ascii_digit(text[i])) {
            const std::size_t d1 = digits_from(text, i);
            // At most two digits before the x: "1x02" passes, while "123x4" fails here and at its
            // inner digits, which have a word character before them.
            if (d1 > 2 || i + d1 >= text.size() || text[i + d1] != 'x') continue;
            const std::size_t d2 = digits_from(text, i + d1 + 1);
            if (d2 >= 1 && d2 <= 3 && !word_at(text, i + d1 + 1 + d2)) return true;
        }
    }
    return false;
}

template <std::size_t N>
bool any_of(std::string_view text, const std::array<std::string_view, N>& words) {
    for (auto w : words)
        if (contains(text, w)) return true;
    return false;
}

bool video_file_ending(std::string_view url) {
    static constexpr std::array<std::string_view, 10> kExt{".mp4", ".mkv", ".avi", ".mov", ".wmv",
                                                          ".m4v", ".webm", ".flv", ".mpg", ".mpeg"};
    // Both the end of the whole address and the part just before a "?" are tested, so
    // "film.mkv?token=1" also counts.
    const std::size_t q = url.find('?');
    for (auto ext : kExt) {
        if (url.ends_with(ext)) return true;
        if (q != std::string_view::npos && q >= ext.size() && url.substr(q - ext.size(), ext.size()) == ext) return true;
    }
    return false;
}

}  // namespace

std::string_view content_type_name(ContentType type) {
    switch (type) {
    case ContentType::Movie: return "movie";
    case ContentType::Series: return "series";
    case ContentType::Live: break;
    }
    return "live";
}

ContentType _content_type(const Channel& channel) {
    const std::string group = normalised(channel.group());
    const std::string name = normalised(channel.name());
    const std::string url = normalised(channel.url());
    // The order sets precedence: an address containing "/series/" is a series even when its group
    // starts with "canais".
    if (contains(url, "/series/") || has_episode_mark(name)) return ContentType::Series;
    if (contains(url, "/movie/")) return ContentType::Movie;
    if (contains(url, "/live/")) return ContentType::Live;

    // Only the first attribute present among tvg-type, type and content-type is used, even when
    // its value matches none of the lists below.
    std::string_view declared;
    for (const char* key : {"tvg-type", "type", "content-type"})
        if (auto v = channel.attr(key)) {
            declared = *v;
            break;
        }
    const std::string type = normalised(declared);
    // Substring tests, so "tv series" counts; series is tried before movie, so a value naming both
    // reads as series.
    if (any_of(type, std::array<std::string_view, 3>{"series", "episode", "tvshow"})) return ContentType::Series;
    if (any_of(type, std::array<std::string_view, 3>{"movie", "vod", "film"})) return ContentType::Movie;
    if (any_of(type, std::array<std::string_view, 3>{"live", "channel", "linear"})) return ContentType::Live;

    // The trailing space in "canal " and "channel " stops words that merely begin with those
    // letters from matching, which is why "channels" is listed on its own.
    for (std::string_view prefix : {"canais", "canal ", "channels", "channel ", "live", "ao vivo", "tv ao vivo"})
        if (std::string_view(group).starts_with(prefix)) return ContentType::Live;

    // The fields are joined with spaces so " movie" can match a name that starts with "movie"; the
    // series keywords are tried before the film ones.
    const std::string all = group + " " + name + " " + url;
    static constexpr std::array<std::string_view, 10> kSeries{
        "séries", "series", "seriados", "temporada", "season", "episódio", "episodio", "episode", "novela", "dorama"};
    if (any_of(all, kSeries)) return ContentType::Series;
    static constexpr std::array<std::string_view, 21> kMovie{
        "filmes", "filme ", " movie", "cinema", "vod", "lançamento", "lancamento", "legendado", "dublado", "ação", "acao",
        "aventura", "comédia", "comedia", "drama", "terror", "suspense", "romance", "animação", "animacao", "fantasia"};
    if (any_of(all, kMovie)) return ContentType::Movie;
    // Reached only when no keyword matched; a stream address without a known extension ends as
    // live.
    if (video_file_ending(url)) return ContentType::Movie;
    return ContentType::Live;
}

bool is_live(const Channel& channel) { return _content_type(channel) == ContentType::Live; }

// Truncates to whole seconds: 3725999 ms gives 3725 s, so h=1, m=2, s=5 and "01:02:05", while
// 59999 ms gives "00:59"; hours do not wrap, so 100 hours prints "100:00:00".
std::string _fmt_ms(double ms) {
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    const auto total = static_cast<long long>(ms / 1000);
    const long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    char buf[48];
    if (h > 0) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
    else std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, s);
    return buf;
}

}  // namespace zelvo::profiles

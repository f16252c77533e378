/*
 * Sorts a channel list into films, series and other, and builds the browsable catalog for one
 * mode. classify runs a fixed chain of tests in which the first hit decides. Its episode-code test
 * and split_episode rely on a small backtracking matcher that keeps Unicode case folding, digits
 * and word boundaries. prepare classifies every record not hidden and makes one item per film, or
 * one item per series title with its episodes in order. It then sorts the items by lower-cased
 * title and derives the category list through categories_of; filter, paging and layout helpers
 * work on the prepared items.
 */
#include "core/catalog/catalog.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <numeric>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/pytext.h"

namespace zelvo::catalog {
namespace {

// ---- a small backtracking matcher for the few episode patterns ----------------------------
// The patterns were written for a Unicode regex engine: case-insensitive for any letter, \b, \d
// and \s for any script. std::regex knows only ASCII for these, so they are spelled out here.

using U32 = std::u32string;

// ASCII goes through std::tolower, everything else through Qt's Unicode tables; Literal and OneOf
// text must already be lower case, because only the input side is folded.
char32_t fold(char32_t c) { return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : QChar::toLower(c); }
bool is_digit(char32_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : QChar::isDigit(c); }
// Non-ASCII digits such as other scripts' numerals take their Unicode digit value, so number()
// works for them too.
int digit_value(char32_t c) { return c < 0x80 ? static_cast<int>(c - '0') : QChar::digitValue(c); }

enum class Op { Boundary, Literal, Digits, Spaces, DashesStar, OneOf, RestOfLine };

struct Token {
    Op op;
    char32_t ch = 0;              // Literal (lower case)
    int min = 0, max = 0;         // Digits
    int capture = -1;             // Digits: group number
    std::vector<U32> choices;     // OneOf, tried in order ("" last for an optional group)
};

struct Capture {
    std::size_t begin = 0, end = 0;
};

// A token sequence matched by recursive backtracking, one token per call, with no compiled form.
class Pattern {
public:
    explicit Pattern(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // First match at or after from; its start and captures.
    bool search(const U32& text, std::size_t& start, std::array<Capture, 2>& caps) const {
        // Tries every start from 0 through text.size() inclusive and reports the first that
        // matches; start is only an output.
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (match(text, 0, at, caps)) {
                start = at;
                return true;
            }
        }
        return false;
    }

private:
    static bool word_at(const U32& t, std::size_t i) { return i < t.size() && pytext::is_word_char(t[i]); }

    // ti indexes the token and pos the text. Reaching the last token succeeds whatever text
    // remains, since patterns are searched rather than fully matched.
    bool match(const U32& t, std::size_t ti, std::size_t pos, std::array<Capture, 2>& caps) const {
        if (ti == tokens_.size()) return true;
        const Token& tok = tokens_[ti];
        switch (tok.op) {
        case Op::Boundary: {
            // A boundary holds where exactly one side of pos is a word character; both ends of the
            // text count as non-word.
            const bool before = pos > 0 && word_at(t, pos - 1);
            return before != word_at(t, pos) && match(t, ti + 1, pos, caps);
        }
        case Op::Literal:
            return pos < t.size() && fold(t[pos]) == tok.ch && match(t, ti + 1, pos + 1, caps);
        case Op::Digits: {
            std::size_t n = 0;
            while (n < static_cast<std::size_t>(tok.max) && pos + n < t.size() && is_digit(t[pos + n])) ++n;
            // Greedy, then backs off one digit at a time down to min, and never to zero digits.
            // For "S012E5" the first \d{1,2} tries "01" and then "0", but 'e' meets '1' or '2', so
            // that start fails, as with a regex.
            for (; n >= static_cast<std::size_t>(tok.min) && n > 0; --n) {
                // Written before recursing, so after a success each capture holds the span of the
                // path that matched.
                if (tok.capture >= 0) caps[static_cast<std::size_t>(tok.capture)] = {pos, pos + n};
                if (match(t, ti + 1, pos + n, caps)) return true;
            }
            return false;
        }
        case Op::Spaces:
        case Op::DashesStar: {
            auto in_class = [&](char32_t c) {
                if (tok.op == Op::Spaces) return pytext::is_space(c);
                return c == U'-' || c == U'\u2013' || c == U'\u2014' || c == U'|' || c == U':';
            };
            std::size_t n = 0;
            while (pos + n < t.size() && in_class(t[pos + n])) ++n;
            // Zero or more, tried longest first: k runs n, n-1, ..., 0.
            for (std::size_t k = n + 1; k-- > 0;)
                if (match(t, ti + 1, pos + k, caps)) return true;
            return false;
        }
        case Op::OneOf:
            for (const auto& choice : tok.choices) {
                // A choice running past the end cannot match; the empty choice, placed last by
                // Optional, always fits and makes the group optional.
                if (pos + choice.size() > t.size()) continue;
                bool same = true;
                for (std::size_t i = 0; i < choice.size() && same; ++i) same = fold(t[pos + i]) == choice[i];
                if (same && match(t, ti + 1, pos + choice.size(), caps)) return true;
            }
            return false;
        case Op::RestOfLine: {
            // ".*$": no line feed before the end, except one that ends the text.
            const auto lf = t.find(U'\n', pos);
            // Consumes nothing and only checks that the rest of the text has no line break, apart
            // from a single final one.
            return lf == U32::npos || lf + 1 == t.size();
        }
        }
        return false;
    }

    std::vector<Token> tokens_;
};

Token B() { return {Op::Boundary}; }
Token L(char32_t c) { return {Op::Literal, c}; }
// capture -1 records nothing; 0 and 1 index the two Capture slots.
Token D(int min, int max, int capture = -1) {
    Token t{Op::Digits};
    t.min = min;
    t.max = max;
    t.capture = capture;
    return t;
}
Token S() { return {Op::Spaces}; }
Token Dashes() { return {Op::DashesStar}; }
Token Optional(std::vector<U32> choices) {
    Token t{Op::OneOf};
    t.choices = std::move(choices);
    t.choices.emplace_back();
    return t;
}
Token Rest() { return {Op::RestOfLine}; }

// \bS\d{1,2}\s*E\d{1,3}\b, \b\d{1,2}x\d{1,3}\b, \bT\d{1,2}\s*E\d{1,3}\b, \bEP(?:ISODE|ISODIO|ISÓDIO)?\s*\d{1,3}\b
const std::vector<Pattern>& episode_patterns() {
    // Matches forms such as "S01E02", "1x02", "T2 E10", "Ep 5" or "episódio 12"; the EP form reads
    // the same with or without an accented suffix.
    static const std::vector<Pattern> p = {
        Pattern({B(), L(U's'), D(1, 2), S(), L(U'e'), D(1, 3), B()}),
        Pattern({B(), D(1, 2), L(U'x'), D(1, 3), B()}),
        Pattern({B(), L(U't'), D(1, 2), S(), L(U'e'), D(1, 3), B()}),
        Pattern({B(), L(U'e'), L(U'p'), Optional({U"isode", U"isodio", U"is\u00f3dio"}), S(), D(1, 3), B()}),
    };
    return p;
}

// \s*[-–—|:]*\s*S(\d{1,2})\s*E(\d{1,3})\b.*$ and \s*[-–—|:]*\s*(\d{1,2})x(\d{1,3})\b.*$
const std::vector<Pattern>& split_patterns() {
    // Capture 0 is the season and capture 1 the episode; the leading blanks and dashes are part of
    // the match, so the match start marks where the title ends.
    static const std::vector<Pattern> p = {
        Pattern({S(), Dashes(), S(), L(U's'), D(1, 2, 0), S(), L(U'e'), D(1, 3, 1), B(), Rest()}),
        Pattern({S(), Dashes(), S(), D(1, 2, 0), L(U'x'), D(1, 3, 1), B(), Rest()}),
    };
    return p;
}

U32 to_u32(std::string_view utf8) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const auto ucs4 = s.toUcs4();
    return U32(ucs4.begin(), ucs4.end());
}

std::string to_utf8(const U32& text, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) pytext::append_utf8(out, text[i]);
    return out;
}

int number(const U32& t, const Capture& c) {
    int v = 0;
    // At most three digits are captured, so the value stays small: "S01E12" gives 1 and 12.
    for (std::size_t i = c.begin; i < c.end; ++i) v = v * 10 + digit_value(t[i]);
    return v;
}

// A digit is needed by every episode pattern; most names have none and skip the matcher.
bool may_hold_digit(std::string_view s) {
    // Bytes from 0x80 up count as well, because a non-ASCII digit can occur only in a multi-byte
    // character.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || u >= 0x80;
    });
}

bool has_episode_code(std::string_view name) {
    if (!may_hold_digit(name)) return false;
    const U32 text = to_u32(name);
    std::size_t start = 0;
    std::array<Capture, 2> caps{};
    for (const auto& p : episode_patterns())
        if (p.search(text, start, caps)) return true;
    return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

bool starts_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.substr(0, w.size()) == w) return true;
    return false;
}

bool ends_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.size() >= w.size() && text.substr(text.size() - w.size()) == w) return true;
    return false;
}

bool is_strip_char(char32_t c, std::u32string_view extra) {
    return pytext::is_space(c) || extra.find(c) != std::u32string_view::npos;
}

// The text without the blanks and the given characters at both ends.
std::string_view strip_with(std::string_view s, std::u32string_view extra) {
    // The front is walked code point by code point. At the back, p steps over continuation bytes
    // (10xxxxxx) to the lead byte of the last character, so a multi-byte dash such as "–" is
    // removed whole.
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t p = b;
        if (!is_strip_char(pytext::next_code_point(s, p), extra)) break;
        b = p;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t p = e - 1;
        while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        std::size_t q = p;
        if (!is_strip_char(pytext::next_code_point(s, q), extra)) break;
        e = p;
    }
    return s.substr(b, e - b);
}

std::string valid(std::string_view s) {
    // Valid input is copied as it is; other input is re-decoded through QString, which replaces
    // bad sequences, so later UTF-8 walks see well-formed text.
    return pytext::is_valid_utf8(s) ? std::string(s) : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Most addresses and many names are ASCII: lower-cased without the Unicode tables.
std::string lower(std::string_view s) {
    if (!is_ascii(s)) return pytext::lower(valid(s));
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text as valid UTF-8 without a copy when it already is.
std::string_view valid_view(std::string_view s, std::string& storage) {
    // The returned view may point into storage, which must outlive it.
    if (pytext::is_valid_utf8(s)) return s;
    storage = valid(s);
    return storage;
}

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::Movies: return "movies";
    case Kind::Series: return "series";
    case Kind::Other: return "other";
    }
    // Reached only for a value outside the enumerators.
    return "other";
}

Kind classify(const Channel& record) {
    // Tests run in order and the first hit wins, so "/series/x.mp4" is Series at step 1 despite
    // the film extension at step 7.
    const std::string url = lower(record.url());
    // 1. The provider's own path.
    if (url.find("/series/") != std::string::npos) return Kind::Series;
    if (url.find("/movie/") != std::string::npos) return Kind::Movies;
    if (url.find("/live/") != std::string::npos) return Kind::Other;
    // 2. An episode code in the name.
    if (has_episode_code(record.name())) return Kind::Series;
    // 3. The list's own type attribute.
    std::string type;
    // The first non-empty attribute among the three keys decides the type, even if it matches none
    // of the word lists below; in that case the later steps still run.
    for (std::string_view key : {"tvg-type", "type", "content-type"}) {
        const auto v = record.attr_or(key);
        if (!v.empty()) {
            type = lower(v);
            break;
        }
    }
    if (!type.empty()) {
        if (contains_any(type, {"series", "episode", "tvshow"})) return Kind::Series;
        if (contains_any(type, {"movie", "vod", "film"})) return Kind::Movies;
        if (contains_any(type, {"live", "channel", "linear"})) return Kind::Other;
    }
    // 4. Live groups, whatever their URLs look like.
    const std::string group = lower(record.group());
    // Leading and trailing blanks, "-", "|" and ":" are dropped only for the prefix test; the
    // contains test reads the unstripped group.
    const std::string_view g = strip_with(group, U"-|:");
    if (starts_any(g, {"canais", "canal ", "channels", "channel ", "live", "ao vivo", "tv ao vivo", "tv |", "tv -",
                       "24/7", "24h", "abertos", "local tv"}) ||
        contains_any(group, {"| canais", "| canais ", "| live", "| tv ", " canais |", " live |"}))
        return Kind::Other;
    // 5. and 6. Words of series, then of films.
    std::string text = group;
    text += ' ';
    text += lower(record.name());
    text += ' ';
    text += url;
    // Series words are tested before film words, so a text holding both "temporada" and "filme "
    // counts as Series.
    if (contains_any(text, {"séries", "series", "serie ", "seriados", "tv shows", "tv show", "temporada", "season",
                            "episódio", "episodio", "episode", "novelas", "novela ", "minissérie", "minisserie",
                            "doramas", "dorama ", "anime series", "animes séries", "box set", "boxset"}))
        return Kind::Series;
    if (contains_any(text, {"filmes", "filme ", " movies", "movie ", "cinema", "vod", "on demand", "ondemand",
                            "lançamento", "lancamento", "lançamentos", "lancamentos", "legendado", "legendados",
                            "dublado", "dublados", "ação", "acao", "aventura", "comédia", "comedia", "drama", "terror",
                            "suspense", "romance", "animação", "animacao", "infantil", "documentário", "documentario",
                            "western", "ficção", "ficcao", "crime", "biografia", "fantasia"}))
        return Kind::Movies;
    // 7. A file extension of films (".ts" is how live streams end).
    const std::string_view path = std::string_view(url).substr(0, url.find('?'));
    if (ends_any(path, {".mp4", ".mkv", ".avi", ".mov", ".wmv", ".m4v", ".webm", ".flv", ".mpg", ".mpeg"}))
        return Kind::Movies;
    return Kind::Other;
}

EpisodeSplit split_episode(std::string_view raw_name) {
    // Whitespace is stripped first, so the match start and the fallback title refer to the
    // stripped name.
    const std::string name(pytext::strip(valid(raw_name)));
    EpisodeSplit out;
    if (may_hold_digit(name)) {
        const U32 text = to_u32(name);
        for (const auto& p : split_patterns()) {
            std::size_t start = 0;
            std::array<Capture, 2> caps{};
            if (!p.search(text, start, caps)) continue;
            out.season = number(text, caps[0]);
            out.episode = number(text, caps[1]);
            const std::string before = to_utf8(text, 0, start);
            // For "Breaking Bad - S02E05" the first start that matches is the space before "-", so
            // the title is "Breaking Bad", season 2, episode 5.
            out.title = std::string(strip_with(before, U"-\u2013\u2014|:"));
            // A name that opens with its code, such as "S01E01 Pilot", leaves nothing before the
            // match and keeps the whole name as its title.
            if (out.title.empty()) out.title = name;
            return out;
        }
    }
    out.title = name;
    return out;
}

// ---- items -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kAll = "Todos";

}  // namespace

Catalog prepare(ChannelList list, Mode mode, const std::vector<char>* hidden) {
    Catalog cat;
    cat.list = std::move(list);
    cat.mode = mode;
    if (!cat.list) return cat;
    const auto& records = *cat.list;
    // hidden is indexed by record position; a null or shorter vector leaves the remaining records
    // visible.
    const auto is_hidden = [&](std::size_t i) { return hidden && i < hidden->size() && (*hidden)[i]; };

    if (mode == Mode::Movies) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (is_hidden(i)) continue;
            const Channel& r = records[i];
            if (classify(r) != Kind::Movies) continue;
            Item item;
            item.display_title = r.name().empty() ? std::string("Filme") : valid(r.name());
            item.category = r.group().empty() ? kAll : r.group();
            item.logo = r.logo();
            item.record = static_cast<std::uint32_t>(i);
            item.title_lower = lower(item.display_title);
            item.category_lower = lower(item.category);
            cat.items.push_back(std::move(item));
        }
    } else {
        std::unordered_map<std::string, std::size_t> by_key;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (is_hidden(i)) continue;
            const Channel& r = records[i];
            if (classify(r) != Kind::Series) continue;
            auto split = split_episode(r.name());
            std::string key = lower(pytext::strip(split.title));
            // Records whose stripped titles are equal once lower-cased form one series. The first
            // record sets its title, category and record, and it holds the item's index, valid
            // until the final sort.
            auto [it, fresh] = by_key.try_emplace(std::move(key), cat.items.size());
            if (fresh) {
                Item item;
                item.display_title = split.title;
                item.category = r.group().empty() ? kAll : r.group();
                item.record = static_cast<std::uint32_t>(i);
                item.title_lower = lower(item.display_title);
                item.category_lower = lower(item.category);
                cat.items.push_back(std::move(item));
            }
            Item& series = cat.items[it->second];
            // The logo comes from the first episode that has one, not only from the first episode.
            if (series.logo.empty()) series.logo = r.logo();
            series.episodes.push_back({static_cast<std::uint32_t>(i), split.season, split.episode});
        }
        for (auto& series : cat.items) {
            std::vector<std::pair<std::string, Episode>> keyed;
            keyed.reserve(series.episodes.size());
            for (const auto& e : series.episodes) keyed.emplace_back(lower(records[e.record].name()), e);
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
                // A missing season or episode counts as 9999 and sorts last; ties fall back to the
                // lower-cased record name, and the stable sort keeps list order among equal names.
                const int sa = a.second.season.value_or(9999), sb = b.second.season.value_or(9999);
                if (sa != sb) return sa < sb;
                const int ea = a.second.episode.value_or(9999), eb = b.second.episode.value_or(9999);
                if (ea != eb) return ea < eb;
                return a.first < b.first;
            });
            for (std::size_t k = 0; k < keyed.size(); ++k) series.episodes[k] = keyed[k].second;
        }
    }
    // UTF-8 byte order is code-point order. Positions are sorted, then the items moved once.
    std::vector<std::uint32_t> order(cat.items.size());
    // A permutation of indices is sorted instead of the items, so each item is moved only once;
    // equal titles keep list order.
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return cat.items[a].title_lower < cat.items[b].title_lower;
    });
    std::vector<Item> sorted;
    sorted.reserve(order.size());
    for (auto i : order) sorted.push_back(std::move(cat.items[i]));
    cat.items = std::move(sorted);
    cat.categories = categories_of(cat.items, mode);
    return cat;
}

std::string strip_accents(std::string_view text) {
    // NFD decomposition splits a letter from its accent, and dropping non-spacing marks keeps the
    // base letter: "ç" becomes "c".
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_D);
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decomposed.toUcs4())
        if (QChar::category(c) != QChar::Mark_NonSpacing) pytext::append_utf8(out, c);
    return out;
}

std::vector<std::string> categories_of(const std::vector<Item>& items, Mode mode) {
    std::unordered_set<std::string_view> seen_raw;
    std::unordered_set<std::string> seen;
    struct Keyed {
        int rank;
        std::string key;
        std::string name;
    };
    std::vector<Keyed> keyed;
    for (const auto& item : items) {
        // The raw-view set skips repeats cheaply; the second set catches categories that differ
        // only in surrounding blanks or in invalid bytes.
        if (!seen_raw.insert(item.category).second) continue;
        std::string name(pytext::strip(valid(item.category)));
        if (name.empty() || !seen.insert(name).second) continue;
        std::string key = strip_accents(pytext::lower(name));
        const bool release = key == "lancamentos" || key == "lancamento" || key.rfind("lancamentos ", 0) == 0 ||
                             key.rfind("lancamento ", 0) == 0;
        // In Movies mode, "Lançamentos"-style categories (key "lancamentos") get rank 0 and so
        // lead the list; all others sort by accent-free lower-case key.
        keyed.push_back({(release && mode == Mode::Movies) ? 0 : 1, std::move(key), name});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.key < b.key;
    });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.name));
    return out;
}

std::vector<std::size_t> filter(const std::vector<Item>& items, std::string_view category, std::string_view query) {
    const std::string q = pytext::lower(pytext::strip(valid(query)));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!category.empty()) {
            std::string storage;
            // Compared exactly with the stripped category, the form that categories_of returns; an
            // empty category keeps every item.
            if (pytext::strip(valid_view(item.category, storage)) != category) continue;
        }
        // An empty query keeps every item; otherwise a substring of either the lower-cased title
        // or the lower-cased category is enough.
        if (!q.empty() && item.title_lower.find(q) == std::string::npos && item.category_lower.find(q) == std::string::npos)
            continue;
        out.push_back(i);
    }
    return out;
}

// The last page's zero-based index: a count of kPageSize gives 0 and kPageSize + 1 gives 1; an
// empty list still has page 0.
int max_page(std::size_t count) { return count == 0 ? 0 : static_cast<int>((count - 1) / kPageSize); }

std::string pager_text(int page, std::size_t count) {
    // page is zero-based and shown plus one; an empty list reads "1 / 1 • 0".
    const int pages = std::max(1, max_page(count) + 1);
    return std::to_string(page + 1) + " / " + std::to_string(pages) + "   \u2022   " + std::to_string(count);
}

int columns_for(int viewport_width, int window_width, int horizontal_spacing) {
    // With no viewport width yet, the window width minus 280 is used, at least 700; e.g. a 1280
    // window gives 1000 and a usable 994.
    const int width = viewport_width > 0 ? viewport_width : std::max(700, window_width - 280);
    const int usable = std::max(kCardWidth, width - 6);
    const int spacing = std::max(8, horizontal_spacing);
    // The column count always stays between 3 and 8.
    return std::clamp(usable / (kCardWidth + spacing), 3, 8);
}

int category_row_height(std::string_view name) {
    const auto chars = static_cast<int>(pytext::length(valid(name)));
    // Assumes about 23 characters per line, rounded up: 30 characters give 2 lines and a height of
    // 60, while 0 to 23 give the minimum of 42.
    const int lines = std::max(1, (chars + 22) / 23);
    return std::max(42, 24 + lines * 18);
}

std::string episode_label(std::string_view name, const std::optional<int>& season, const std::optional<int>& episode) {
    const std::string shown = name.empty() ? std::string("Episódio") : valid(name);
    // A code is shown only when both numbers are known; otherwise the plain name is returned.
    if (!season || !episode) return shown;
    char code[32];
    // Numbers are padded to two digits but not cut: season 1, episode 123 gives "S01E123".
    std::snprintf(code, sizeof code, "S%02dE%02d", *season, *episode);
    return std::string(code) + "  \u2022  " + shown;
}

std::size_t season_count(const Item& item) {
    std::vector<int> seasons;
    for (const auto& e : item.episodes)
        if (e.season) seasons.push_back(*e.season);
    std::sort(seasons.begin(), seasons.end());
    // The count of distinct seasons; episodes without a season are ignored, so a series with none
    // gives 0.
    return static_cast<std::size_t>(std::unique(seasons.begin(), seasons.end()) - seasons.begin());
}

}  // namespace zelvo::catalog

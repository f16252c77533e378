/*
 * Reads M3U text line by line into channel records. parse_into drops invalid UTF-8 and a leading
 * byte-order mark, then feeds each line to an M3uReader. #EXTIMG lines hold a logo for the next
 * record, #EXTINF lines start a record and hand their attribute text to an AttrScanner, and each
 * address line packs the current record through Channel::from_fields. AttrScanner scans the
 * attribute text three times (double-quoted, single-quoted, bare) and keeps the first value of
 * each lower-cased key, so earlier scans take precedence. The views it hands out point into its
 * buffers and the text, so a record is packed before the next scan replaces them.
 */
#include "core/m3u_parser.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/pytext.h"
#include "core/uri.h"

namespace zelvo {

namespace {

// Marks the ASCII key characters: letters, digits, '_' and '-'.
constexpr std::array<bool, 128> make_key_table() {
    std::array<bool, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    t['_'] = true;
    t['-'] = true;
    return t;
}
constexpr auto kKeyChar = make_key_table();

// Byte length of the key character (letter or number of any script, "_", "-") at text[p], 0 if none.
std::size_t key_char_at(std::string_view text, std::size_t p) {
    const auto c = static_cast<unsigned char>(text[p]);
    // ASCII bytes go through the table; other bytes are decoded as one code point, and its length
    // is how far next_code_point advanced.
    if (c < 0x80) return kKeyChar[c] ? 1 : 0;
    std::size_t q = p;
    const char32_t cp = pytext::next_code_point(text, q);
    return pytext::is_word_char(cp) ? q - p : 0;
}

std::size_t code_point_len(std::string_view text, std::size_t p) {
    const auto c = static_cast<unsigned char>(text[p]);
    // The length comes from the lead byte alone and is capped at the bytes left, so a sequence cut
    // off at the end never steps past the text.
    const std::size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    return std::min(n, text.size() - p);
}

// One pass of the attribute scan: quote is '"', '\'' or 0 for bare values.
struct Match {
    std::size_t pos;
    // An offset rather than a view, because keys_ grows and may move while matches are added.
    std::size_t key_off;  // into the scanner's key buffer
    std::size_t key_len;
    std::string_view value;
};

class AttrScanner {
public:
    void scan(std::string_view text) {
        matches_.clear();
        keys_.clear();
        // Order matters: add keeps the first value per key, so a double-quoted value beats a
        // single-quoted one and both beat a bare one.
        pass(text, '"');
        pass(text, '\'');
        pass(text, 0);
        // Few matches: an insertion sort, without the buffer a stable sort would allocate.
        for (std::size_t i = 1; i < matches_.size(); ++i) {
            // Swaps only when the earlier position is strictly larger, so equal positions keep
            // their pass order.
            for (std::size_t j = i; j > 0 && matches_[j - 1].pos > matches_[j].pos; --j) {
                std::swap(matches_[j - 1], matches_[j]);
            }
        }
    }
    std::size_t size() const { return matches_.size(); }
    std::string_view key(std::size_t i) const { return std::string_view(keys_).substr(matches_[i].key_off, matches_[i].key_len); }
    std::string_view value(std::size_t i) const { return matches_[i].value; }
    // Linear search over lower-cased keys, so k must be lower-case to match.
    std::optional<std::string_view> find(std::string_view k) const {
        for (std::size_t i = 0; i < matches_.size(); ++i) {
            if (key(i) == k) return matches_[i].value;
        }
        return std::nullopt;
    }

private:
    void add(std::string_view text, std::size_t p, std::size_t q, std::string_view raw_value) {
        const std::size_t off = keys_.size();
        const std::string_view raw_key = text.substr(p, q - p);
        bool plain = true;
        for (const char c : raw_key) {
            // Keys with no upper-case ASCII and no multi-byte characters are already lower-case
            // and skip pytext::lower.
            if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
                plain = false;
                break;
            }
        }
        if (plain) {
            keys_.append(raw_key);
        } else {
            keys_ += pytext::lower(raw_key);
        }
        const std::size_t len = keys_.size() - off;
        const std::string_view k = std::string_view(keys_).substr(off, len);
        for (std::size_t i = 0; i < matches_.size(); ++i) {
            if (key(i) == k) {  // an earlier match already set this key
                // The key just appended is removed again, so keys_ holds only keys that have a
                // match.
                keys_.resize(off);
                return;
            }
        }
        // Example: for a="x" a='y', the double-quoted pass adds a with x, and the single-quoted
        // pass finds a again and drops y.
        matches_.push_back({p, off, len, pytext::strip(raw_value)});
    }

    // Leftmost non-overlapping matches of  key=<quote>value<quote>  (or key=bare).
    void pass(std::string_view text, char quote) {
        const std::size_t n = text.size();
        std::size_t p = 0;
        while (p < n) {
            std::size_t step = key_char_at(text, p);
            if (step == 0) {
                // Outside a key, one whole code point is skipped, so a multi-byte character is
                // never split.
                p += code_point_len(text, p);
                continue;
            }
            std::size_t q = p + step;
            while (q < n && (step = key_char_at(text, q)) != 0) q += step;
            // Every start inside [p, q) ends its key at q, so one try covers them all.
            if (q < n && text[q] == '=') {
                // end is one past the value, or 0 when no value of this quote kind follows the
                // '='. 0 works as the failure mark because a value always starts after a key.
                const std::size_t end = quote ? quoted_end(text, q + 1, quote) : bare_end(text, q + 1);
                if (end != 0) {
                    // This skips the '=' and, for quoted values, the opening quote; ve leaves out
                    // the closing quote, so k="" gives an empty value.
                    const std::size_t vb = quote ? q + 2 : q + 1;
                    const std::size_t ve = quote ? end - 1 : end;
                    add(text, p, q, text.substr(vb, ve - vb));
                    // Scanning resumes after the value, so text inside it is not read as another
                    // key in this pass.
                    p = end;
                    continue;
                }
            }
            // A key run without a usable '=' is skipped whole.
            p = q;
        }
    }

    static std::size_t quoted_end(std::string_view text, std::size_t v, char quote) {
        // The value must open with the quote right after '='; an unclosed quote fails the match.
        if (v >= text.size() || text[v] != quote) return 0;
        const auto close = text.find(quote, v + 1);
        return close == std::string_view::npos ? 0 : close + 1;
    }

    static std::size_t bare_end(std::string_view text, std::size_t v) {
        std::size_t e = v;
        while (e < text.size()) {
            const auto c = static_cast<unsigned char>(text[e]);
            if (c < 0x80) {
                // A bare value stops at a comma or at ASCII white space; for multi-byte characters
                // it stops at any white-space code point.
                if (c == ',' || pytext::is_space(c)) break;
                ++e;
                continue;
            }
            std::size_t q = e;
            if (pytext::is_space(pytext::next_code_point(text, q))) break;
            e = q;
        }
        // An empty bare value fails the match.
        return e > v ? e : 0;
    }

    std::vector<Match> matches_;
    std::string keys_;
};

// The prefixes are compared case-sensitively; any other logo counts as relative and is resolved
// against the list address.
bool keeps_logo_as_is(std::string_view logo) {
    return logo.starts_with("http://") || logo.starts_with("https://") || logo.starts_with("data:") ||
           logo.starts_with("file://");
}

class M3uReader {
public:
    M3uReader(std::string_view base_url, ChannelArena* arena) : base_(base_url), arena_(arena) {}

    void line(std::string_view raw) {
        const std::string_view line = pytext::strip(raw);
        if (line.empty()) return;
        // Any line that is not a comment is an address and closes the current record.
        if (line[0] != '#') {
            address(line);
        } else if (line.starts_with("#EXTIMG")) {
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) {
                // An #EXTIMG line without a colon clears the pending image.
                pending_logo_.clear();
            } else {
                pending_logo_.assign(pytext::strip(line.substr(colon + 1)));
            }
        } else if (line.starts_with("#EXTINF")) {
            // Other comment lines, such as #EXTM3U, are ignored.
            extinf(line);
        }
    }

    std::vector<Channel> take() { return std::move(out_); }

private:
    void start_record() {
        current_ = true;
        // A fresh record starts from the default name and group; the pending #EXTIMG image becomes
        // its logo and is used up.
        name_ = Channel::kUnknownName;
        group_ = Channel::kUngrouped;
        logo_.assign(pending_logo_);
        pending_logo_.clear();
        attrs_.resize(4);  // name, group, logo and url go in front when the record is packed
    }

    void extinf(std::string_view line) {
        start_record();
        const auto colon = line.find(':');
        // A line without a colon reads as "#EXTINF:" with nothing after it.
        const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        std::string_view attr_text = rest;
        // The name follows the last comma, so commas inside attribute values stay in attr_text; an
        // empty name keeps the default.
        if (const auto comma = rest.rfind(','); comma != std::string_view::npos) {
            const std::string_view name = pytext::strip(rest.substr(comma + 1));
            if (!name.empty()) name_ = name;
            attr_text = rest.substr(0, comma);
        }
        scanner_.scan(attr_text);
        for (std::size_t i = 0; i < scanner_.size(); ++i) {
            // These views point into keys_ and the line, and stay valid only until the next scan.
            attrs_.push_back(scanner_.key(i));
            attrs_.push_back(scanner_.value(i));
        }
        auto group = scanner_.find("group-title");
        if (!group) group = scanner_.find("group");
        // group-title is looked up first, then group; an empty value means ungrouped.
        group_ = (group && !group->empty()) ? *group : Channel::kUngrouped;
        for (const char* key : {"tvg-logo", "logo", "icon"}) {
            const auto logo = scanner_.find(key);
            if (logo && !logo->empty()) {  // an empty logo attribute keeps the #EXTIMG image
                logo_.assign(*logo);
                break;
            }
        }
        // tvg-name is used only when the text after the comma gave no name.
        if (name_ == Channel::kUnknownName) {
            const auto tvg_name = scanner_.find("tvg-name");
            if (tvg_name && !tvg_name->empty()) name_ = *tvg_name;
        }
    }

    void address(std::string_view url) {
        // An address with no #EXTINF before it still becomes a record with default fields.
        if (!current_) start_record();
        // Only a non-empty base and a relative logo reach uri::resolve; local lists, which have an
        // empty base, keep the logo as written.
        if (!base_.empty() && !logo_.empty() && !keeps_logo_as_is(logo_)) logo_ = uri::resolve(base_, logo_);
        attrs_[0] = name_;
        attrs_[1] = group_;
        attrs_[2] = logo_;
        attrs_[3] = url;
        // attrs_ holds name, group, logo and url first, then the key/value pairs of the #EXTINF
        // attributes.
        out_.push_back(Channel::from_fields(attrs_.data(), attrs_.size(), arena_));
        // Clearing current_ makes a second address after one #EXTINF a record of its own, with
        // default fields.
        current_ = false;
        attrs_.resize(4);
    }

    // A view, so the caller's base_url must outlive the reader.
    std::string_view base_;
    ChannelArena* arena_;
    std::vector<Channel> out_;
    AttrScanner scanner_;
    bool current_ = false;
    std::string pending_logo_;
    // name_ and group_ view the line text or the Channel defaults; logo_ is owned because it may
    // be replaced by a resolved address.
    std::string_view name_;
    std::string_view group_;
    std::string logo_;
    std::vector<std::string_view> attrs_ = std::vector<std::string_view>(4);
};

}  // namespace

AttrList _parse_attrs(std::string_view text) {
    std::string clean;
    if (!pytext::is_valid_utf8(text)) {
        clean = pytext::drop_invalid_utf8(text);
        text = clean;
    }
    AttrScanner scanner;
    scanner.scan(text);
    AttrList out;
    out.reserve(scanner.size());
    // The scanner's views point into clean; building std::string pairs copies them out before
    // clean and the scanner are destroyed.
    for (std::size_t i = 0; i < scanner.size(); ++i) out.emplace_back(scanner.key(i), scanner.value(i));
    return out;
}

namespace {

std::vector<Channel> parse_into(std::string_view text, std::string_view base_url, ChannelArena* arena) {
    std::string clean;
    // clean must live until the records are built, since the reader's views point into it.
    if (!pytext::is_valid_utf8(text)) {
        clean = pytext::drop_invalid_utf8(text);
        text = clean;
    }
    // A byte-order mark would glue itself to the header and turn it into an address line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    M3uReader reader(base_url, arena);
    pytext::for_each_line(text, [&](std::string_view line) { reader.line(line); });
    return reader.take();
}

}  // namespace

std::vector<Channel> parse_m3u_records(std::string_view text, std::string_view base_url) {
    // This is the same parse, but Channel::from_fields gets no arena.
    return parse_into(text, base_url, nullptr);
}

ChannelList parse_m3u(std::string_view text, std::string_view base_url) {
    // The arena is handed to the returned list together with the records built from it.
    auto arena = std::make_shared<ChannelArena>();
    auto records = parse_into(text, base_url, arena.get());
    return make_channel_list(std::move(records), std::move(arena));
}

}  // namespace zelvo

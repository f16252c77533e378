/*
 * Pure string rules for Windows and POSIX paths: separators, volume prefixes, whether a path is
 * absolute, lexical cleaning, joining, and a containment test for entry names. volume_length finds
 * the prefix that clean_path leaves as it is, and clean_path resolves "." and ".." over the rest.
 * join_path feeds root plus name to clean_path, and guarded_target uses join_path to accept only
 * results equal to or below the root. Nothing touches the file system, so links are never
 * followed.
 */
#include "installer/core/path_rules.h"

#include <vector>

namespace zelvo::install {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// End of the path element starting at pos.
size_t element_end(std::string_view p, size_t pos, PathStyle style) {
    while (pos < p.size() && !is_path_separator(p[pos], style)) ++pos;
    return pos;
}

}  // namespace

char path_separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool is_path_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

size_t volume_length(std::string_view p, PathStyle style) {
    if (style != PathStyle::windows) return 0;
    // "C:" counts as a two-character volume even with no separator after it.
    if (p.size() >= 2 && p[1] == ':' && is_letter(p[0])) return 2;
    if (p.size() < 3 || !is_path_separator(p[0], style) || !is_path_separator(p[1], style)) return 0;
    // "\\?\X" and "\\.\X": the device prefix and its first element.
    if ((p[2] == '?' || p[2] == '.') && (p.size() == 3 || is_path_separator(p[3], style))) {
        // Example: \\?\C:\x gives 6, covering \\?\C:, since the element after the prefix ends at
        // the separator at position 6.
        return p.size() == 3 ? 3 : element_end(p, 4, style);
    }
    // Three leading separators do not start a UNC path.
    if (is_path_separator(p[2], style)) return 0;
    // "\\server\share"
    size_t server_end = element_end(p, 2, style);
    // A server with no share part, such as \\srv, has no volume.
    if (server_end >= p.size()) return 0;
    size_t share_end = element_end(p, server_end + 1, style);
    // An empty share also gives 0. Example: \\srv\share\a has server_end 5 and share_end 11, so
    // the volume is 11 characters long.
    return share_end == server_end + 1 ? 0 : share_end;
}

bool is_absolute_path(std::string_view p, PathStyle style) {
    if (style == PathStyle::posix) return !p.empty() && p[0] == '/';
    size_t vol = volume_length(p, style);
    if (vol == 0) return false;
    // "C:x" is relative to the drive's current folder, so only a separator right after the drive
    // makes it absolute.
    if (p.size() >= 2 && p[1] == ':') return vol < p.size() && is_path_separator(p[vol], style);
    return true;  // UNC and device paths are always absolute
}

std::string clean_path(std::string_view p, PathStyle style) {
    const char sep = path_separator(style);
    size_t vol_len = volume_length(p, style);
    std::string out(p.substr(0, vol_len));
    for (char& c : out)
        if (is_path_separator(c, style)) c = sep;
    std::string_view rest = p.substr(vol_len);
    bool rooted = !rest.empty() && is_path_separator(rest[0], style);
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = element_end(rest, pos, style);
        std::string_view el = rest.substr(pos, end - pos);
        pos = end + 1;
        if (el.empty() || el == ".") continue;
        if (el == "..") {
            // ".." cancels the previous element; above a rooted path it is dropped, since the root
            // has no parent. For example, "a/../../b" gives "../b" and "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(el);  // a relative path keeps its leading ".."
            }
            continue;
        }
        parts.push_back(el);
    }
    if (rooted) out += sep;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    // An empty result becomes "."; a bare drive such as "C:" becomes "C:.", while a UNC volume
    // stays as it is.
    if (parts.empty() && !rooted && (vol_len == 0 || out.size() == 2)) out += '.';
    return out;
}

std::string join_path(std::string_view root, std::string_view name, PathStyle style) {
    size_t skip = 0;
    while (skip < name.size() && is_path_separator(name[skip], style)) ++skip;
    std::string joined(root);
    joined += path_separator(style);
    joined += name.substr(skip);
    return clean_path(joined, style);
}

std::optional<std::string> guarded_target(std::string_view root, std::string_view name, PathStyle style) {
    const char sep = path_separator(style);
    std::string converted(name);
    // Only "/" is converted; on Windows a stored backslash is already a separator, while on POSIX
    // it stays part of the element.
    for (char& c : converted)
        if (c == '/') c = sep;
    std::string target = join_path(root, converted, style);
    // root is expected to be cleaned already; otherwise this equality and the prefix test compare
    // different spellings.
    if (target == root) return target;
    std::string prefix(root);
    // Ending the prefix with a separator stops "/rootx" from passing as a path below "/root".
    if (prefix.empty() || prefix.back() != sep) prefix += sep;  // a drive root already ends in one
    if (target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0) return target;
    return std::nullopt;
}

}  // namespace zelvo::install

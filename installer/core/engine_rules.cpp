/*
 * Implements the engine's pure rules, working only on their arguments and a constant table of
 * three download components, so they can be called in any order. They cover address rebasing,
 * SHA-256 extraction from checksum text, Windows command-line quoting, the player-process match,
 * and the free-space check. They also produce time stamps, size text, a parsed digest list and a
 * CSV inventory.
 */
#include "installer/core/engine_rules.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "installer/core/offline_manifest.h"

namespace zelvo::install::engine {

namespace {

const Component kVlc{"vlc-3.0.24-win64.zip", "VLC 3.0.24 x64", 30'000'000,
                     "https://get.videolan.org/pub/videolan/vlc/3.0.24/win64/vlc-3.0.24-win64.zip", 400'000'000};
const Component kVlcSha{"vlc-3.0.24-win64.zip.sha256", "VLC SHA256", 64,
                        "https://get.videolan.org/pub/videolan/vlc/3.0.24/win64/vlc-3.0.24-win64.zip.sha256", 65'536};
const Component kVcRedist{"vc_redist.x64.exe", "Microsoft Visual C++ 2015-2022 Runtime x64", 10'000'000,
                          "https://aka.ms/vs/17/release/vc_redist.x64.exe", 200'000'000};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

const Component& vlc_archive() { return kVlc; }
const Component& vlc_checksum() { return kVlcSha; }
const Component& vc_redist() { return kVcRedist; }
// Returned by value, runtime first, then the archive and its checksum file.
std::vector<Component> offline_components() { return {kVcRedist, kVlc, kVlcSha}; }

std::string with_base(std::string_view url, std::string_view base) {
    if (base.empty()) return std::string(url);
    size_t scheme = url.find("://");
    size_t path = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
    if (path == std::string_view::npos) path = url.size();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(url.substr(path));
}

std::optional<std::string> checksum_from_text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!is_word(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        bool all_hex = true;
        // A word runs over letters, digits and "_". A 64-digit run glued to other word characters
        // is skipped whole, and a 65-digit run never matches.
        for (; i < text.size() && is_word(text[i]); ++i) all_hex = all_hex && is_hex(text[i]);
        if (all_hex && i - start == 64) return ascii_lower(text.substr(start, 64));
    }
    return std::nullopt;
}

std::string quote_windows_arg(std::string_view arg) {
    // A non-empty argument without space, tab, newline, vertical tab or quote goes out as is; an
    // empty argument becomes "".
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: double them there, and escape the quote.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled because the closing quote follows them: `my dir\` becomes
    // `"my dir\\"`.
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    // The program name is parsed without backslash escapes: quote it plainly.
    std::string line = "\"" + std::string(program) + "\"";
    for (const auto& a : args) line += " " + quote_windows_arg(a);
    return line;
}

bool is_player_process(std::string_view image_name, std::string_view command_line) {
    if (ascii_lower(image_name) != "zelvo_start.exe") return false;
    std::string cmd = ascii_lower(command_line);
    return cmd.find("zelvo_start") != std::string::npos || cmd.find("zelvo stream player") != std::string::npos;
}

bool enough_free_space(uint64_t free_bytes) { return free_bytes >= kMinFreeBytes; }

std::string log_stamp(const LocalTime& t) {
    return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
           two(t.minute) + ":" + two(t.second);
}

std::string iso_created(const LocalTime& t) {
    char frac[16];
    // Seven zero-padded digits of 100 ns ticks within the second.
    std::snprintf(frac, sizeof frac, "%07u", static_cast<unsigned>(t.ticks % 10'000'000));
    int off = t.offset_minutes;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken before the absolute value: -180 gives "-03:00" and 330 gives "+05:30".
    off = off < 0 ? -off : off;
    return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + "T" + two(t.hour) + ":" +
           two(t.minute) + ":" + two(t.second) + "." + frac + sign + two(off / 60) + ":" + two(off % 60);
}

std::string size_mb_text(uint64_t bytes) {
    // Tenths of a MiB, rounded half to even on the exact fraction.
    const uint64_t unit = 1024 * 1024;
    uint64_t scaled = bytes * 10;
    uint64_t tenths = scaled / unit, rest = scaled % unit;
    // 786432 bytes gives scaled 7864320, which is 7 tenths with rest 524288, exactly half of unit.
    // Since 7 is odd it rounds up to "0.8". 262144 bytes has the same half with 2 tenths, which is
    // even, so it stays "0.2".
    if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 == 1)) ++tenths;
    std::string out = std::to_string(tenths / 10);
    // A zero tenth digit is left off, so 1048576 bytes gives "1".
    if (tenths % 10) out += "." + std::to_string(tenths % 10);
    return out;
}

std::optional<std::vector<DigestLine>> parse_digest_list(std::string_view text) {
    std::vector<DigestLine> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // A line needs 64 characters, two spaces and at least one path character. One bad line
        // rejects the whole list, while empty text yields an empty list rather than nullopt.
        if (line.size() < 67 || line.substr(64, 2) != "  ") return std::nullopt;
        std::string_view digest = line.substr(0, 64), path = line.substr(66);
        for (char c : digest)
            if (!is_hex(c)) return std::nullopt;
        // A path with "..", ":" or a backslash, or one starting with "/", is refused.
        if (path.empty() || path.find("..") != std::string_view::npos || path.front() == '/' ||
            path.find(':') != std::string_view::npos || path.find('\\') != std::string_view::npos)
            return std::nullopt;
        out.push_back({ascii_lower(digest), std::string(path)});
    }
    return out;
}

std::string inventory_csv(const std::vector<InventoryFile>& files) {
    auto quoted = [](std::string_view v) {
        std::string out = "\"";
        for (char c : v) {
            // A quote inside a field is doubled, CSV style.
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    std::string out = "\"FullName\",\"Length\"\r\n";
    for (const auto& f : files) out += quoted(f.path) + "," + quoted(std::to_string(f.size)) + "\r\n";
    return out;
}

std::string qt_version_from(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        // Only lines starting "Qt " followed by a digit count. The first such line wins, and the
        // version runs to the next space or to the line end.
        if (line.size() < 4 || line.compare(0, 3, "Qt ") != 0 || !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        size_t end = line.find(' ', 3);
        return line.substr(3, end == std::string::npos ? std::string::npos : end - 3);
    }
    return {};
}

}  // namespace zelvo::install::engine

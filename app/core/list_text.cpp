/*
 * Turns the bytes of downloaded lists into UTF-8 and reads and writes their cache files.
 * decode_list_bytes tries a byte-order mark, then the declared charset through decode_declared,
 * then plain UTF-8, and finally windows_1252_to_utf8. decode_declared handles the common charset
 * names itself and hands any other name to iconv. The single-byte decoders write one code point
 * per input byte through pytext::append_utf8, and utf16_to_utf8 pairs surrogates itself.
 * read_text_file and write_file_atomic share no state with the decoders; the write side keeps only
 * a counter that makes temporary names unique.
 */
#include "core/list_text.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/pytext.h"
#include "platform/atomic_file.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace zelvo::list_text {
namespace {

// Code points for bytes 0x80 to 0x9F, indexed by the byte minus 0x80; windows_1252_to_utf8 writes
// every other byte as its own code point.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // Each latin-1 byte value is its own code point, so 0xE9 becomes the two UTF-8 bytes C3 A9.
    for (unsigned char c : bytes) pytext::append_utf8(out, c);
    return out;
}

// UTF-16 without its mark; lone surrogates become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    // Reads two bytes per unit; an odd trailing byte is never read.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        // A high surrogate needs a following unit to pair with; at the end of the input it falls
        // to the branch below and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // and i skips the low unit.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // The unit after an unpaired high surrogate is not consumed, so the next iteration
                // decodes it on its own.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        pytext::append_utf8(out, cp);
    }
    return out;
}

bool decode_with_iconv(std::string_view bytes, const std::string& charset, std::string& out) {
#ifdef _WIN32
    (void)bytes, (void)charset, (void)out;
    return false;
#else
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv_open signals an unknown charset with (iconv_t)-1; returning false lets
    // decode_list_bytes fall through to its next rule.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte plus some slack; iconv is called once, so any input it
    // cannot convert is caught by the in_left check.
    std::string result(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* outp = result.data();
    std::size_t out_left = result.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &outp, &out_left);
    iconv_close(cd);
    // Any conversion error or leftover input rejects the whole charset, and no partial result is
    // kept.
    if (rc == static_cast<std::size_t>(-1) || in_left != 0) return false;
    // out_left is the unused tail of the buffer, so trimming it leaves exactly the converted
    // bytes.
    result.resize(result.size() - out_left);
    out = std::move(result);
    return true;
#endif
}

bool decode_declared(std::string_view bytes, const std::string& cs, std::string& out) {
    // decode_list_bytes lower-cases cs before the call, so only lower-case spellings are compared.
    if (cs == "utf-8" || cs == "utf8") {
        if (!pytext::is_valid_utf8(bytes)) return false;
        out.assign(bytes);
        return true;
    }
    if (cs == "us-ascii" || cs == "ascii") {
        for (unsigned char c : bytes)
            if (c >= 0x80) return false;
        out.assign(bytes);
        return true;
    }
    if (cs == "windows-1252" || cs == "cp1252" || cs == "x-cp1252") {
        // The windows-1252 and latin-1 branches accept every byte sequence, so they cannot fail.
        out = windows_1252_to_utf8(bytes);
        return true;
    }
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1" || cs == "iso8859-1") {
        out = latin1_to_utf8(bytes);
        return true;
    }
    return decode_with_iconv(bytes, cs, out);
}

}  // namespace

std::string declared_charset(std::string_view content_type) {
    const std::string lower = pytext::ascii_lower(content_type);
    std::size_t pos = 0;
    // An occurrence of "charset" that is not followed by optional blanks and '=' is skipped, and
    // the search resumes after it, so the first real parameter wins.
    while ((pos = lower.find("charset", pos)) != std::string::npos) {
        std::size_t i = pos + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
        if (i >= lower.size() || lower[i] != '=') {
            pos = i;
            continue;
        }
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
        std::size_t end = i;
        while (end < lower.size() && lower[end] != ';' && lower[end] != ' ' && lower[end] != '\t') ++end;
        // The value ends at ';' or a blank. Example: text/plain; charset="UTF-8" yields utf-8.
        std::string value = lower.substr(i, end - i);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string windows_1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes)
        pytext::append_utf8(out, c >= 0x80 && c < 0xA0 ? char32_t(kCp1252High[c - 0x80]) : char32_t(c));
    return out;
}

std::string decode_list_bytes(std::string_view bytes, std::string_view charset) {
    // A UTF-8 mark overrides any declared charset; the rest is kept as UTF-8 with bad bytes
    // dropped.
    if (bytes.starts_with("\xEF\xBB\xBF")) return pytext::drop_invalid_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true);
    std::string out;
    // An unknown or failing charset leaves out unused and moves on to the UTF-8 test.
    if (!charset.empty() && decode_declared(bytes, pytext::ascii_lower(charset), out)) return out;
    if (pytext::is_valid_utf8(bytes)) return std::string(bytes);
    return windows_1252_to_utf8(bytes);
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // errno may be zero when the stream fails to open, so ENOENT is reported in that case.
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Falha ao ler " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Falha ao ler " + path.string());
    // A leading UTF-8 mark is removed before the validity test, so it never reaches the returned
    // text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (pytext::is_valid_utf8(bytes)) return bytes;
    return pytext::drop_invalid_utf8(bytes);
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    // The folder is created first so the temporary file can be made beside the target.
    std::filesystem::create_directories(path.parent_path());
    // Unique per write: two loads of the same list may finish together.
    static std::atomic<unsigned> serial{0};
    auto tmp = path;
    // Example: the third write in a run names its temporary file list.m3u.tmp2, next to list.m3u.
    tmp += ".tmp" + std::to_string(serial.fetch_add(1));
    platform::write_file_atomically(path, tmp, bytes);
}

}  // namespace zelvo::list_text

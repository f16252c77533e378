/*
 * Lets expat read XML in single-byte encodings by building a 256-entry table from byte to code
 * point with the platform converter. On Windows the table comes from MultiByteToWideChar with a
 * code page derived from the name; elsewhere iconv converts each byte to UTF-32LE. The handler
 * accepts a table only when the lower 128 bytes map to themselves, and hands it to expat with no
 * conversion callback.
 */
#include "core/epg/epg_encoding.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace zelvo::epg {
namespace {

#ifdef _WIN32
// Code page of a single-byte encoding name, 0 when unknown.
unsigned code_page(std::string name) {
    // The name is lowercased, so "CP1252", "windows-1252" and "x-cp1252" all give 1252. atoi reads
    // the digits after the prefix, and only 1250..1258 are accepted.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* prefix : {"windows-", "cp", "x-cp"})
        if (name.rfind(prefix, 0) == 0) {
            const unsigned n = static_cast<unsigned>(std::atoi(name.c_str() + std::strlen(prefix)));
            return n >= 1250 && n <= 1258 ? n : 0;
        }
    for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-"})
        if (name.rfind(prefix, 0) == 0) {
            // ISO parts 1..16 map to 28590 + n, so iso-8859-2 gives 28592.
            const unsigned n = static_cast<unsigned>(std::atoi(name.c_str() + std::strlen(prefix)));
            return n >= 1 && n <= 16 ? 28590 + n : 0;
        }
    return 0;
}

// Code point of one byte, -1 when the byte has no meaning; false when the encoding is unknown.
bool map_bytes(const char* name, int map[256]) {
    const unsigned cp = code_page(name);
    if (cp == 0) return false;
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        wchar_t out[2] = {};
        // MB_ERR_INVALID_CHARS makes an undefined byte fail, and a byte giving two UTF-16 units
        // also counts as meaningless.
        const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        map[b] = n == 1 ? static_cast<int>(out[0]) : -1;
    }
    return true;
}
#else
bool map_bytes(const char* name, int map[256]) {
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t in_left = 1, out_left = sizeof out;
        // Resetting the state keeps one byte's conversion from affecting the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh state for every byte
        const std::size_t rc = iconv(cd, &inp, &in_left, &outp, &out_left);
        // Only an output of exactly one 4-byte code point is kept.
        if (rc == static_cast<std::size_t>(-1) || sizeof out - out_left != 4) {
            map[b] = -1;
            continue;
        }
        // The little-endian bytes are assembled into the code point; E9 00 00 00 gives 0xE9.
        map[b] = static_cast<int>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }
    iconv_close(cd);
    return true;
}
#endif

}  // namespace

int XMLCALL single_byte_encoding_handler(void*, const XML_Char* name, XML_Encoding* info) {
    int map[256];
    // A null name or an encoding the converter does not know returns XML_STATUS_ERROR.
    if (name == nullptr || !map_bytes(name, map)) return XML_STATUS_ERROR;
    // Only encodings that agree with ASCII can be described to expat this way.
    for (int b = 0; b < 0x80; ++b)
        if (map[b] != b) return XML_STATUS_ERROR;
    // The table is copied unchanged, including -1 for bytes with no character; no convert function
    // is needed because every byte is one character.
    for (int b = 0; b < 256; ++b) info->map[b] = map[b];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace zelvo::epg

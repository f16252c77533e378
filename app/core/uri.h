#pragma once
// Addresses as strings: splitting, RFC 3986 reference resolution, form encoding. Nothing here
// normalises hosts or percent-escapes; the text stays as written except where a rule says so.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::uri {

struct Parts {
    std::string scheme;  // lower case; empty when the address has none
    bool has_authority = false;
    std::string authority;  // "user:pass@host:port" as written
    std::string path;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;
};

// RFC 3986 appendix B split; a scheme counts only when it is ALPHA *(ALPHA / DIGIT / "+" / "-" / ".").
Parts split_reference(std::string_view ref);
std::string compose(const Parts& parts);
// RFC 3986 section 5.2 (strict): reference resolved against base; the scheme comes out lower case.
std::string resolve(std::string_view base, std::string_view ref);
std::string remove_dot_segments(std::string_view path);

// The lenient split that web addresses get from the usual URL libraries: blanks and control
// characters around the address and tab/CR/LF inside it are dropped, the scheme is lower-cased.
// nullopt for an authority with unbalanced or invalid brackets.
std::optional<Parts> split_url(std::string_view url);
// Host part of an authority: after the last "@", without port or brackets, lower-cased.
std::string host_of(std::string_view authority);

// Form decoding of one query value ("+" is a blank, %XX a byte; bad UTF-8 becomes U+FFFD).
std::string form_decode(std::string_view text);
// Form encoding (letters, digits and "_.-~" kept, blank as "+", the rest %XX in capitals).
std::string form_encode(std::string_view text);
// The first value of name in a query whose raw value is not empty, form-decoded.
std::optional<std::string> first_query_value(std::string_view query, std::string_view name);

}  // namespace zelvo::uri

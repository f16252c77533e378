#pragma once
// Text of downloaded and cached lists. The bytes of a list become UTF-8 by the first rule that
// applies: a byte-order mark (UTF-8, UTF-16 LE/BE), then the charset the server declared, then the
// bytes as they are when they are valid UTF-8, and windows-1252 otherwise. Cache files are read as
// UTF-8 with undecodable bytes dropped.
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::list_text {

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when none.
std::string declared_charset(std::string_view content_type);

// The bytes as UTF-8 text by the rule above; `charset` is a declared charset (may be empty).
// An unknown or failing declared charset falls through to the next rule.
std::string decode_list_bytes(std::string_view bytes, std::string_view charset);

// windows-1252 bytes as UTF-8 (the five unassigned bytes map to their C1 controls).
std::string windows_1252_to_utf8(std::string_view bytes);

// A cache file's text, undecodable bytes dropped. Throws std::system_error when unreadable.
std::string read_text_file(const std::filesystem::path& path);

// Writes through a temporary file in the same folder and a rename: the old file stays whole
// until the new one is complete. Throws std::system_error.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvo::list_text

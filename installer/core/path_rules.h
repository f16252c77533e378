#pragma once
// Lexical path rules of the bundle extraction. Both styles are plain string functions so the Windows
// rules are testable on any host; extraction uses the style of the platform it runs on.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::install {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

char path_separator(PathStyle style);
bool is_path_separator(char c, PathStyle style);

// Length of the volume prefix ("C:", "\\server\share", "\\?\C:"); 0 for posix paths.
size_t volume_length(std::string_view path, PathStyle style);

bool is_absolute_path(std::string_view path, PathStyle style);

// Separators unified and doubled ones dropped, "." removed, ".." resolved lexically ("" gives ".").
std::string clean_path(std::string_view path, PathStyle style);

// root joined with name (leading separators of name dropped), then cleaned.
std::string join_path(std::string_view root, std::string_view name, PathStyle style);

// Where an entry named `name` ("/"-separated, as stored) lands below the cleaned absolute root, or
// nothing when it would leave the root. Exact, case-sensitive prefix test.
std::optional<std::string> guarded_target(std::string_view root, std::string_view name, PathStyle style);

}  // namespace zelvo::install

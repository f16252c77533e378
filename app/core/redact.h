#pragma once
// The one redaction helper: every URL or error text that reaches a log, an error file, a message
// box or a report goes through it, so provider credentials never leave the process.
#include <string>
#include <string_view>

namespace zelvo {

// user-info, credential-like query values (username, password, token, api_key, ...) and the
// user/password path segments of provider stream addresses (/live/<u>/<p>/..., /<u>/<p>/<id>.ts)
// become "***". Text that is no URL comes back unchanged.
std::string redact_url(std::string_view url);

// Redacts every URL inside a free text and "password=..."-style pairs outside URLs.
std::string redact_text(std::string_view text);

}  // namespace zelvo

#pragma once
// Protection of secrets bound to the current user account.
// Windows: DPAPI ("dpapi:"). Linux: AES-256-GCM under a per-user key kept in the user's config
// folder, outside the data folder so that a backup never carries it ("aesgcm:").
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::platform {

inline constexpr std::string_view DPAPI_PREFIX = "dpapi:";
inline constexpr std::string_view AESGCM_PREFIX = "aesgcm:";

// The prefix this platform writes.
std::string_view secret_prefix();
// Raw protected bytes of plain; throws std::runtime_error when protection is impossible.
std::string protect_secret(std::string_view plain, std::string_view entropy);
// Plain bytes back, or nullopt (foreign prefix, damaged value, other user, missing key).
std::optional<std::string> unprotect_secret(std::string_view prefix, std::string_view blob,
                                            std::string_view entropy);
// Where protection comes from, for support texts ("AES-256-GCM, chave <path>", "DPAPI ...").
std::string secret_store_description();

}  // namespace zelvo::platform

#pragma once
// Secrets at rest, PIN hashes, compressed JSON caches and verified downloads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/http.h"

namespace zelvo::security {

// Application entropy bound into every protected value (23 ASCII bytes).
inline constexpr std::string_view APP_ENTROPY = "ZELVO-Stream-Player-R41";
inline constexpr int PIN_ITERATIONS = 200000;
// Above this a stored count is refused instead of freezing the window thread.
inline constexpr long long PIN_MAX_ITERATIONS = 10000000;

// Empty stays empty; already protected stays as is; otherwise the platform protection of the
// UTF-8 bytes in its stored form. Throws std::runtime_error when protection fails.
std::string protect(std::string_view secret);
// Stored form back to text; damaged or foreign values give ""; plain text comes back unchanged.
std::string unprotect(std::string_view stored);
bool is_protected(std::string_view value);

std::string hash_pin(std::string_view pin);
bool verify_pin(std::string_view pin, std::string_view stored);
bool pin_needs_upgrade(std::string_view stored);

// gzip (level 1) of compact JSON through a uniquely named temporary file and an atomic rename.
void write_json_gz(const std::filesystem::path& path, const nlohmann::ordered_json& data);
// Throws on any problem (missing, not gzip, not UTF-8, not JSON).
nlohmann::ordered_json read_json_gz(const std::filesystem::path& path);

class IntegrityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ProgressFn = std::function<void(int percent)>;
inline constexpr std::int64_t kMaxDownloadBytes = 2LL << 30;
// Downloads over HTTPS (redirects included) into "<target>.part" while hashing, then renames over
// target when the SHA-256 matches expected_sha256. Past max_bytes, or on any failure, the ".part"
// file is deleted. Throws IntegrityError (user texts) or http::HttpError.
std::filesystem::path download_verified(const http::Client& client, const std::string& url,
                                        const std::filesystem::path& target,
                                        std::string_view expected_sha256,
                                        std::chrono::seconds timeout = std::chrono::seconds(60),
                                        const ProgressFn& progress = {},
                                        std::int64_t max_bytes = kMaxDownloadBytes,
                                        const http::CancelToken* cancel = nullptr);

}  // namespace zelvo::security

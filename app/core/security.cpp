/*
 * Keeps secrets at rest, PIN hashes, gzip JSON files and checked downloads. A protected secret is
 * a prefix tag followed by Base64 of the platform-protected bytes, and unprotect chooses its path
 * by that tag. hash_pin writes "pbkdf2$<count>$<salt hex>$<key hex>" using PBKDF2-HMAC-SHA256,
 * while verify_pin still accepts a bare SHA-256 hex string, which pin_needs_upgrade flags.
 * download_verified streams into "<target>.part", hashing each chunk as it is written, and renames
 * over target only when the digest matches.
 */
#include "core/security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <fstream>

#include "core/base64.h"
#include "core/gzip_io.h"
#include "core/json_text.h"
#include "platform/atomic_file.h"
#include "platform/secret_protection.h"

namespace zelvo::security {

namespace fs = std::filesystem;

namespace {

// Tag of a value that is only Base64, with no platform protection; unprotect simply decodes it,
// and is_protected treats it as already stored.
constexpr std::string_view kB64Prefix = "b64:";
constexpr std::string_view kPinPrefix = "pbkdf2$";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// CRYPTO_memcmp takes the same time wherever the bytes differ; only a length mismatch returns
// early.
bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256_hex(std::string_view data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return hex_lower(std::string_view(reinterpret_cast<char*>(md), sizeof md));
}

// Derives a 32-byte PBKDF2-HMAC-SHA256 key and returns it as 64 lowercase hex characters; a failed
// derivation throws, which verify_pin turns into false.
std::string pbkdf2_hex(std::string_view pin, std::string_view salt, int iterations) {
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key,
                          key) != 1)
        throw std::runtime_error("pbkdf2");
    return hex_lower(std::string_view(reinterpret_cast<char*>(key), sizeof key));
}

// The iteration count as it was always read: blanks around, an optional sign, and digits that
// may be grouped with single underscores.
std::optional<long long> parse_count(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // Underscores may only sit between digits: "1_000" passes, while "_1000", "1000_" and "1__000"
    // give nullopt.
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    std::string digits;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            // s.back() is not '_' here, so an underscore is never the last character and s[i + 1]
            // stays in range.
            if (s[i + 1] == '_') return std::nullopt;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        digits += s[i];
    }
    if (digits.size() > 18) return PIN_MAX_ITERATIONS + 1;  // absurd either way
    // At most 18 digits reach this point, which always fits in long long, so from_chars cannot
    // overflow; for example, " +200_000 " yields 200000.
    long long v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return neg ? -v : v;
}

}  // namespace

bool is_protected(std::string_view value) {
    return starts_with(value, platform::DPAPI_PREFIX) || starts_with(value, kB64Prefix) ||
           starts_with(value, platform::AESGCM_PREFIX);
}

std::string protect(std::string_view secret) {
    if (secret.empty()) return {};
    // Values already in a stored form pass through unchanged, so protecting twice never nests the
    // protection.
    if (is_protected(secret)) return std::string(secret);
    std::string blob = platform::protect_secret(secret, APP_ENTROPY);
    return std::string(platform::secret_prefix()) + base64_encode(blob);
}

std::string unprotect(std::string_view stored) {
    if (stored.empty()) return {};
    // For a platform-protected value, damaged Base64 and a blob the platform cannot open both give
    // an empty string instead of an error.
    for (std::string_view prefix : {platform::DPAPI_PREFIX, platform::AESGCM_PREFIX}) {
        if (!starts_with(stored, prefix)) continue;
        auto blob = base64_decode(stored.substr(prefix.size()));
        if (!blob) return {};
        auto plain = platform::unprotect_secret(prefix, *blob, APP_ENTROPY);
        return plain ? *plain : std::string();
    }
    if (starts_with(stored, kB64Prefix)) {
        auto plain = base64_decode(stored.substr(kB64Prefix.size()));
        return plain ? *plain : std::string();
    }
    return std::string(stored);
}

std::string hash_pin(std::string_view pin) {
    unsigned char salt[16];
    // A fresh 16-byte salt is drawn on each call, so hashing the same PIN twice gives different
    // stored strings.
    if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("sem fonte aleatoria");
    std::string salt_bytes(reinterpret_cast<char*>(salt), sizeof salt);
    return std::string(kPinPrefix) + std::to_string(PIN_ITERATIONS) + "$" + hex_lower(salt_bytes) +
           "$" + pbkdf2_hex(pin, salt_bytes, PIN_ITERATIONS);
}

bool verify_pin(std::string_view pin, std::string_view stored) {
    if (stored.empty()) return false;
    try {
        // In the bare SHA-256 form, the PIN's lowercase hex digest must equal the stored text byte
        // for byte.
        if (!starts_with(stored, kPinPrefix)) return constant_time_equal(sha256_hex(pin), stored);
        std::vector<std::string_view> fields;
        size_t start = 0;
        // Splits on every '$': "pbkdf2$200000$<salt>$<key>" gives the four fields "pbkdf2",
        // "200000", salt and key, and one extra '$' makes five, which is refused.
        while (true) {
            size_t d = stored.find('$', start);
            fields.push_back(stored.substr(start, d == std::string_view::npos ? d : d - start));
            if (d == std::string_view::npos) break;
            start = d + 1;
        }
        if (fields.size() != 4) return false;
        auto count = parse_count(fields[1]);
        // Counts below 1 or above PIN_MAX_ITERATIONS are refused before any derivation runs.
        if (!count || *count < 1 || *count > PIN_MAX_ITERATIONS) return false;
        auto salt = hex_decode(fields[2]);
        if (!salt) return false;
        return constant_time_equal(pbkdf2_hex(pin, *salt, static_cast<int>(*count)), fields[3]);
    } catch (...) {
        return false;
    }
}

// True only for non-empty values in the bare SHA-256 form, which verify_pin still accepts.
bool pin_needs_upgrade(std::string_view stored) {
    return !stored.empty() && !starts_with(stored, kPinPrefix);
}

void write_json_gz(const fs::path& path, const nlohmann::ordered_json& data) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    GzipFileWriter w(path, unique_temp_path(path), 1);
    w.write(dump_json(data, -1));
    w.commit();
}

nlohmann::ordered_json read_json_gz(const fs::path& path) {
    return nlohmann::ordered_json::parse(gunzip_file(path));
}

fs::path download_verified(const http::Client& client, const std::string& url, const fs::path& target,
                           std::string_view expected_sha256, std::chrono::seconds timeout,
                           const ProgressFn& progress, std::int64_t max_bytes, const http::CancelToken* cancel) {
    std::string lower_url = url.substr(0, 8);
    for (auto& c : lower_url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower_url != "https://") throw IntegrityError("O download da atualização precisa usar HTTPS.");
    // Blanks are trimmed and the text is lower-cased because the computed digest is lowercase hex,
    // so "  ABCD...  " compares equal to "abcd...".
    std::string expected(expected_sha256);
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!expected.empty() && blank(expected.front())) expected.erase(expected.begin());
    while (!expected.empty() && blank(expected.back())) expected.pop_back();
    for (auto& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool valid = expected.size() == 64 &&
                 expected.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!valid) throw IntegrityError("O manifesto não informa um SHA256 válido para o pacote.");

    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    fs::path part = target;
    part += ".part";
    http::Request req;
    req.url = url;
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    req.max_bytes = max_bytes;
    req.https_only = true;  // a redirect to http would make the digest prove nothing
    // Whatever ends the transfer early, no partial file stays behind.
    struct PartGuard {
        const fs::path& part;
        bool keep = false;
        ~PartGuard() {
            std::error_code ec;
            if (!keep) fs::remove(part, ec);
        }
    } part_guard{part};
    std::int64_t total = 0, count = 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    std::string digest_hex;
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> guard(md, EVP_MD_CTX_free);
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("nao foi possivel gravar " + part.filename().string());
        try {
        client.stream(
            req,
            [&](const http::Response& r) {
                total = r.content_length.value_or(0);
                return true;
            },
            [&](std::string_view chunk) {
                if (chunk.empty()) return true;
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                if (!out) throw std::runtime_error("nao foi possivel gravar " + part.filename().string());
                EVP_DigestUpdate(md, chunk.data(), chunk.size());
                count += static_cast<std::int64_t>(chunk.size());
                // Reports the percent of the announced size, so 512 KiB of 2 MiB gives 25; with no
                // Content-Length, total stays 0 and nothing is reported.
                if (progress && total > 0) progress(static_cast<int>(count * 100 / total));
                return true;
            },
            cancel);
        } catch (const http::HttpError& e) {
            // A protocol-kind HttpError surfaces as the same HTTPS IntegrityError that a plain
            // http URL gets; any other HTTP error is rethrown unchanged.
            if (e.kind() == http::HttpError::Kind::Protocol)
                throw IntegrityError("O download da atualização precisa usar HTTPS.");
            throw;
        }
        out.flush();
        if (!out) throw std::runtime_error("nao foi possivel gravar " + part.filename().string());
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(md, d, &n);
        digest_hex = hex_lower(std::string_view(reinterpret_cast<char*>(d), n));
    }
    if (digest_hex != expected) {
        std::error_code ec;
        fs::remove(part, ec);
        throw IntegrityError("SHA256 do pacote baixado não confere. O arquivo foi descartado.");
    }
    // keep is set only after the rename, so a failed rename still lets the guard remove the .part
    // file.
    fs::rename(part, target);
    part_guard.keep = true;
    return target;
}

}  // namespace zelvo::security

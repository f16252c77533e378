/*
 * Encrypts secrets with AES-256-GCM under a random per-user 32-byte key kept in a file in the
 * user's config folder. protect_secret creates the key on first use. unprotect_secret only reads
 * it, and gives nullopt when the key is absent or refused, or when the data does not authenticate.
 * Output is nonce, then ciphertext, then tag. The entropy string is bound as additional
 * authenticated data, so both calls must get the same entropy.
 */
#include "platform/secret_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zelvo::platform {

namespace {

constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

std::filesystem::path key_path() {
    // XDG_CONFIG_HOME wins when set and non-empty; otherwise HOME/.config is used, and with
    // neither this throws.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) throw std::runtime_error("sem pasta de configuracao do usuario");
        base = std::filesystem::path(home) / ".config";
    }
    return base / "zelvo-stream-player" / "secret.key";
}

// Reads a key only when it belongs to this user and nobody else can read it.
std::optional<std::string> read_key(const std::filesystem::path& p) {
    // O_NOFOLLOW refuses a symlink here. A file that cannot be opened gives nullopt, meaning no
    // key. An opened one that is not a regular file owned by this user, with no group or other
    // bits and exactly 32 bytes long, throws.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::string key(kKeySize, '\0');
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
              ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    if (!ok) throw std::runtime_error("chave de protecao recusada (dono ou permissoes)");
    return key;
}

// Read each time: protect/unprotect are rare, and a key whose owner or mode changed must be refused.
std::string load_or_create_key(bool create) {
    static std::mutex mu;
    // The mutex orders threads of this process; O_EXCL below settles races with other processes.
    std::lock_guard lk(mu);
    auto p = key_path();
    if (auto k = read_key(p)) return *k;
    if (!create) throw std::runtime_error("chave de protecao ausente");
    std::filesystem::create_directories(p.parent_path());
    ::chmod(p.parent_path().c_str(), 0700);
    std::string key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw std::runtime_error("sem fonte aleatoria");
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {  // another process won the race
            if (auto k = read_key(p)) return *k;
        }
        throw std::runtime_error("nao foi possivel criar a chave de protecao");
    }
    bool ok = ::write(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written key file is removed so a later call can create a fresh one instead of
    // refusing it.
    if (!ok) {
        ::unlink(p.c_str());
        throw std::runtime_error("nao foi possivel gravar a chave de protecao");
    }
    return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string_view secret_prefix() { return AESGCM_PREFIX; }

std::string secret_store_description() {
    try {
        return "AES-256-GCM, chave " + key_path().string();
    } catch (const std::exception& e) {
        return std::string("AES-256-GCM, ") + e.what();
    }
}

std::string protect_secret(std::string_view plain, std::string_view entropy) {
    std::string key = load_or_create_key(true);
    // Example: a 10-byte secret gives 12 + 10 + 16 = 38 bytes.
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(o, kNonceSize) != 1) throw std::runtime_error("sem fonte aleatoria");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), o) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(entropy), static_cast<int>(entropy.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), o + kNonceSize, &len, u8(plain), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), o + kNonceSize + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                  o + kNonceSize + plain.size()) == 1;
    if (!ok) throw std::runtime_error("falha ao proteger o segredo");
    return out;
}

std::optional<std::string> unprotect_secret(std::string_view prefix, std::string_view blob,
                                            std::string_view entropy) {
    // A blob shorter than 28 bytes cannot hold both nonce and tag; an empty secret is exactly 28.
    if (prefix != AESGCM_PREFIX || blob.size() < kNonceSize + kTagSize) return std::nullopt;
    std::string key;
    try {
        key = load_or_create_key(false);
    } catch (...) {
        return std::nullopt;
    }
    size_t n = blob.size() - kNonceSize - kTagSize;
    std::string plain(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    std::string tag(blob.substr(kNonceSize + n));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8(blob)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(entropy), static_cast<int>(entropy.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), p, &len, u8(blob) + kNonceSize, static_cast<int>(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), p + len, &len) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace zelvo::platform

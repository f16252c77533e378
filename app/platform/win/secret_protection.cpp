/*
 * Binds secrets to the current Windows user with DPAPI. protect_secret passes the plain text and
 * the entropy to CryptProtectData and returns the raw blob; the caller stores it under
 * secret_prefix(). unprotect_secret refuses any other prefix and returns nullopt whenever DPAPI
 * cannot decrypt, as with another user, other entropy or a damaged blob.
 */
#include "platform/secret_protection.h"

#include <windows.h>
#include <dpapi.h>

#include <stdexcept>

namespace zelvo::platform {

std::string_view secret_prefix() { return DPAPI_PREFIX; }

std::string secret_store_description() { return "DPAPI do usuario atual"; }

std::string protect_secret(std::string_view plain, std::string_view entropy) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB ent{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
    if (!CryptProtectData(&in, nullptr, &ent, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("falha ao proteger o segredo");
    // DPAPI allocates the output; it is copied into a string and then released with LocalFree.
    std::string result(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::optional<std::string> unprotect_secret(std::string_view prefix, std::string_view blob,
                                            std::string_view entropy) {
    // Values written under another platform's prefix, such as "aesgcm:", are not attempted.
    if (prefix != DPAPI_PREFIX) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB ent{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &ent, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string result(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace zelvo::platform

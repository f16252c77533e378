// Components from the installer cache, the offline package or the network, and signature proofs.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <regex>
#include <stdexcept>

#include "installer/core/engine_text.h"
#include "installer/core/offline_manifest.h"
#include "installer/core/sha256.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

// Chooses the offline package folder: the first candidate whose "offline" subfolder holds the
// manifest file. Candidates are searched in this order: ZELVO_SETUP_DIR, then the engine folder,
// then its parent.
void discover_offline(bool load_manifest) {
    // Resetting first means a failed search or an unreadable manifest leaves no folder or hashes
    // from an earlier call.
    g_offline = {};
    std::vector<fs::path> candidates;
    if (std::string setup_dir = env_text(L"ZELVO_SETUP_DIR"); !setup_dir.empty())
        candidates.emplace_back(widen(setup_dir));
    candidates.push_back(g_paths.engine_dir);
    // At a drive root the parent equals the folder itself, so it is not added a second time.
    if (g_paths.engine_dir.has_parent_path() && g_paths.engine_dir.parent_path() != g_paths.engine_dir)
        candidates.push_back(g_paths.engine_dir.parent_path());
    for (const auto& folder : candidates) {
        std::error_code ec;
        fs::path offline = folder / "offline";
        if (!fs::is_regular_file(offline / kOfflineManifestName, ec)) continue;
        g_offline.dir = offline;
        break;
    }
    // Without load_manifest only the folder is located; run passes false when it is preparing an
    // offline package.
    if (!g_offline.dir || !load_manifest) return;
    // An unreadable manifest drops the whole offline package, silently.
    auto read = read_offline_manifest(*g_offline.dir / kOfflineManifestName);
    if (!read.manifest) {
        g_offline.dir.reset();
        return;
    }
    // Names and digests are lower-cased so that from_offline's lookups and comparisons ignore
    // case.
    for (const auto& [key, value] : read.manifest->files) g_offline.hashes[ascii_lower(key)] = ascii_lower(value);
}

namespace {

// Copies the component from the offline folder when all three hold: a file with the destination's
// name is there, it is listed in the manifest, and its SHA-256 matches the listed digest. Any miss
// returns false, and download_file goes on to the network.
bool from_offline(const Component& c, const fs::path& destination) {
    if (!g_offline.dir) return false;
    std::string leaf = u8(destination.filename());
    fs::path source = *g_offline.dir / destination.filename();
    auto known = g_offline.hashes.find(ascii_lower(leaf));
    std::error_code ec;
    if (!fs::is_regular_file(source, ec) || known == g_offline.hashes.end()) return false;
    auto digest = sha256_file(source);
    if (digest && *digest == known->second) {
        copy_file_over(source, destination);
        log(std::string("OFFLINE OK: ") + c.label + " (" + leaf + ")");
        return true;
    }
    // A file that is present but has a wrong or unreadable digest is logged and not copied.
    log(text::kOfflineWrongDigest + leaf);
    return false;
}

}  // namespace

// Tries the cache, then the offline package, then the network. Every path that does not return
// ends in fail, which throws.
void download_file(const Component& c, const fs::path& destination) {
    if (fs::exists(destination)) {
        uint64_t size = file_size_or_zero(destination);
        // A cached file at least min_bytes long is reused without further checks; a shorter one is
        // deleted and fetched again.
        if (size >= c.min_bytes) {
            log(std::string("CACHE OK: ") + c.label + " (" + std::to_string(size) + " bytes)");
            return;
        }
        delete_quietly(destination);
    }
    if (from_offline(c, destination)) return;
    // In the shipped build the switch yields an empty string, so with_base receives no override.
    std::string url = with_base(c.url, ZELVO_TEST_SWITCH("ZELVO_ENGINE_URL_BASE"));
    log(std::string("DOWNLOAD: ") + c.label);
    log("URL: " + url);
    if (!network_download(url, destination, c.max_bytes) || !fs::exists(destination))
        fail(text::kDownloadFailedA + std::string(c.label) + text::kDownloadFailedB);
    uint64_t size = file_size_or_zero(destination);
    // The size is checked again here, whatever network_download reported. An out-of-range file is
    // deleted before failing so that a later run does not find it in the cache.
    if (size > c.max_bytes) {
        delete_quietly(destination);
        log(text::kDownloadCut + ("mais de " + std::to_string(c.max_bytes) + " bytes"));
        fail(text::kDownloadFailedA + std::string(c.label) + text::kDownloadFailedB);
    }
    if (size < c.min_bytes) {
        delete_quietly(destination);
        fail(text::kShortDownload + std::string(c.label) + " (" + std::to_string(size) + " bytes).");
    }
    log(std::string("DOWNLOAD OK: ") + c.label + " (" + std::to_string(size) + " bytes)");
}

namespace {

struct Signature {
    std::string status;
    std::string subject;
};

// Maps WinVerifyTrust results to the status words that signature_problem logs and tests. Any code
// not listed here, including other certificate errors, becomes UnknownError.
std::string status_name(LONG result) {
    switch (result) {
        case ERROR_SUCCESS: return "Valid";
        case static_cast<LONG>(TRUST_E_NOSIGNATURE):
        case static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN):
        case static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN): return "NotSigned";
        case static_cast<LONG>(TRUST_E_BAD_DIGEST):
        case static_cast<LONG>(CRYPT_E_HASH_VALUE): return "HashMismatch";
        case static_cast<LONG>(TRUST_E_EXPLICIT_DISTRUST):
        case static_cast<LONG>(CERT_E_UNTRUSTEDROOT):
        case static_cast<LONG>(CERT_E_CHAINING): return "NotTrusted";
        default: return "UnknownError";
    }
}

// Verifies the file's Authenticode signature without any UI and reads the subject name of the
// first signer's certificate.
Signature read_signature(const fs::path& file, HANDLE held) {
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = file.c_str();
    info.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    // VERIFY keeps the provider state open so the signer can be read from it. The CLOSE call
    // further down releases that state and must follow every VERIFY.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    Signature sig{status_name(result), {}};
    if (CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(data.hWVTStateData)) {
        // Signer 0 and its certificate 0 are the primary signer's own certificate.
        CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0);
        CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (cert && cert->pCert) {
            wchar_t name[1024];
            DWORD n = CertNameToStrW(X509_ASN_ENCODING, &cert->pCert->pCertInfo->Subject,
                                     CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, name, 1024);
            // The returned count includes the terminating null, so n - 1 characters are kept. A
            // count of 1 or 0 means no name and leaves the subject empty.
            if (n > 1) sig.subject = narrow(std::wstring(name, n - 1));
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return sig;
}

}  // namespace

// Returns nothing only when the status is Valid and the pattern matches somewhere in the subject,
// ignoring case. A malformed pattern makes std::regex throw std::regex_error.
std::optional<std::string> signature_problem(const fs::path& file, const std::string& publisher_pattern,
                                             const std::string& label, HANDLE held) {
    Signature sig = read_signature(file, held);
    log("ASSINATURA " + label + " : status=" + sig.status + " assinante=" + sig.subject);
    bool ok = sig.status == "Valid" &&
              std::regex_search(sig.subject, std::regex(publisher_pattern, std::regex::icase));
    if (ok) return std::nullopt;
    return text::kBadSignatureA + label + " (" + sig.status + text::kBadSignatureB;
}

void assert_signed_by(const fs::path& file, const std::string& publisher_pattern, const std::string& label) {
    auto problem = signature_problem(file, publisher_pattern, label, nullptr);
    if (!problem) return;
    // A file whose lower-cased path contains "vc_redist" is deleted before failing, so
    // download_file will not reuse it from the cache.
    if (ascii_lower(u8(file)).find("vc_redist") != std::string::npos) delete_quietly(file);
    fail(*problem);
}

}  // namespace zelvo::install::engine

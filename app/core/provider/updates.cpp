/*
 * Checks for, downloads and starts application updates. check_update refuses a manifest URL that
 * is not HTTPS and fetches the manifest under kManifestBounds. It compares the manifest version
 * with CURRENT_VERSION through _version_tuple and can download the installer under a name built by
 * installer_name, with verification left to security::download_verified. Only a verified ".exe"
 * becomes an Installer, and install_update hashes it again through installer_intact and
 * sha256_file before starting it. load_update and save_update keep the manifest URL and the
 * auto-check flag in a small JSON settings file.
 */
#include "core/provider/updates.h"

#include <openssl/evp.h>

#include <QProcess>
#include <QString>
#include <cctype>
#include <fstream>
#include <memory>

#include "core/app_log.h"
#include "core/redact.h"
#include "core/security.h"
#include "core/storage.h"

#ifndef ZELVO_UPDATE_MANIFEST_URL
// A build that does not define the macro gets an empty built-in URL, which load_update stores and
// check_update answers with its configure message.
#define ZELVO_UPDATE_MANIFEST_URL ""
#endif

namespace zelvo::provider {
namespace fs = std::filesystem;

namespace {

const char* kHttpsManifest = "Por segurança, a URL do manifesto de atualização precisa começar com https://.";
const char* kInvalidManifest = "O manifesto de atualização é inválido.";

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_https(std::string_view url) { return lower(url.substr(0, 8)) == "https://"; }

// Returns the lowercase hex SHA-256 of the file, read in 64 KiB chunks; it is empty when the file
// cannot be opened or a read fails, and installer_intact treats that as a mismatch.
std::string sha256_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    std::string buf(1 << 16, '\0');
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read is usually partial, so gcount, not the buffer size, gives the number of
        // bytes to hash.
        if (in.gcount() > 0) EVP_DigestUpdate(md.get(), buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return {};
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(md.get(), d, &n);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // Two hex digits per byte, high nibble first, so a 32-byte digest gives 64 characters that
        // compare directly with the lowercased manifest digest.
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

}  // namespace

// For example, "2.1.50" gives {2, 1, 50}, "v10.0-rc2" gives {10, 0, 2} and "" gives {0, 0, 0};
// callers compare the arrays lexicographically.
std::array<long long, 3> _version_tuple(std::string_view version) {
    std::array<long long, 3> out{0, 0, 0};
    std::size_t n = 0;
    for (std::size_t i = 0; i < version.size() && n < 3;) {
        if (!std::isdigit(static_cast<unsigned char>(version[i]))) {
            ++i;
            continue;
        }
        long long v = 0;
        while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
            // Once a run reaches 10^12 its later digits are ignored, which keeps v below about
            // 10^13 so a long run of digits cannot overflow.
            if (v < 1'000'000'000'000LL) v = v * 10 + (version[i] - '0');
            ++i;
        }
        out[n++] = v;
    }
    return out;
}

std::string default_manifest_url() { return ZELVO_UPDATE_MANIFEST_URL; }

UpdateConfig load_update(const fs::path& file) {
    json data = storage::load_json(file, json::object());
    UpdateConfig c;
    if (data.is_object()) {
        if (auto it = data.find("manifest_url"); it != data.end() && it->is_string())
            c.manifest_url = trim(it->get<std::string>());
        if (auto it = data.find("auto_check"); it != data.end() && it->is_boolean()) c.auto_check = it->get<bool>();
    }
    // An empty or missing URL also forces auto_check back to true, even if the file stored false.
    if (c.manifest_url.empty()) {
        c.manifest_url = default_manifest_url();
        c.auto_check = true;
    }
    return c;
}

bool save_update(const fs::path& file, const UpdateConfig& c) {
    try {
        storage::save_json(file, json{{"manifest_url", c.manifest_url}, {"auto_check", c.auto_check}});
        return true;
    } catch (const std::exception& e) {
        // The exception text is redacted before it reaches the log.
        app_log::warning("Nao foi possivel salvar " + file.filename().string() + ": " + redact_text(e.what()));
        return false;
    }
}

std::string installer_name(std::string_view version, std::string_view download_url) {
    std::string name = "ZELVO_Stream_Player_";
    for (char c : version) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        name += keep ? c : '_';
    }
    std::string url = lower(download_url);
    // The query is cut and the URL lowercased, so ".../Setup.EXE?t=1" with version "2.2 beta"
    // gives "ZELVO_Stream_Player_2.2_beta_SETUP.exe"; any other URL ending gets ".zip".
    if (auto q = url.find('?'); q != std::string::npos) url.resize(q);
    const bool exe = url.size() >= 4 && url.compare(url.size() - 4, 4, ".exe") == 0;
    return name + "_SETUP" + (exe ? ".exe" : ".zip");
}

UpdateCheck check_update(const http::Client& client, const std::string& manifest_url, const fs::path& updates_dir,
                         bool download, const http::CancelToken* cancel) {
    UpdateCheck result;
    const std::string url = trim(manifest_url);
    // These two checks return a message instead of throwing, and no request is made.
    if (url.empty()) {
        result.text = "Configure a URL do manifesto de atualização.";
        return result;
    }
    if (!is_https(url)) {
        result.text = kHttpsManifest;
        return result;
    }
    http::Request req;
    req.url = url;
    req.read_timeout = kManifestBounds.read;
    req.total_timeout = kManifestBounds.total;
    req.max_bytes = kManifestBounds.max_bytes;
    req.https_only = true;
    http::Response resp;
    try {
        resp = client.fetch(req, cancel);
    } catch (const http::HttpError& e) {
        if (e.kind() == http::HttpError::Kind::Protocol) throw ProviderError(kHttpsManifest);
        throw ProviderError(redact_text(e.what()));
    }
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the is_object
    // test like any reply that is not an object.
    json manifest = json::parse(resp.body, nullptr, false);
    if (!manifest.is_object()) throw ProviderError(kInvalidManifest);
    // A manifest without "version" reads as "0", which is {0, 0, 0}, so it never counts as newer.
    std::string version = "0";
    if (auto it = manifest.find("version"); it != manifest.end()) {
        if (it->is_string()) {
            version = it->get<std::string>();
        } else if (it->is_number()) {
            // A numeric version such as 2.2 is taken from its JSON text as "2.2"; any version text
            // longer than 64 characters is rejected.
            version = it->dump();
        } else {
            throw ProviderError(kInvalidManifest);
        }
        if (version.size() > 64) throw ProviderError(kInvalidManifest);
    }
    // For example, "2.1.51" gives {2,1,51}, which is greater than {2,1,50}, so it is newer;
    // "2.1.50" or "2.1" stops here.
    if (_version_tuple(version) <= _version_tuple(CURRENT_VERSION)) {
        result.text = "Você já está na versão mais recente (" + std::string(CURRENT_VERSION) + ").";
        return result;
    }
    result.newer = true;
    // Missing or non-string members read as "", so absent notes add nothing after the line break
    // and an absent download_url ends the check with the text alone.
    auto text_of = [&](const char* key) {
        auto it = manifest.find(key);
        return it != manifest.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    result.text = "Nova versão disponível: " + version + "\n" + text_of("notes");
    const std::string download_url = text_of("download_url");
    if (!download || download_url.empty()) return result;

    // The file is written only into updates_dir, under the name from installer_name rather than
    // the URL's own file name.
    const fs::path target = updates_dir / installer_name(version, download_url);
    const std::string sha = text_of("sha256");
    try {
        security::download_verified(client, download_url, target, sha, std::chrono::seconds(60), {},
                                    security::kMaxDownloadBytes, cancel);
    } catch (const std::exception& e) {
        // A refused or failed download does not throw: the redacted reason is logged and appended
        // to the text, and ready stays empty.
        const std::string reason = redact_text(e.what());
        app_log::warning("Atualização recusada: " + reason);
        result.text += "\n\nDownload recusado: " + reason;
        return result;
    }
    app_log::info("Atualização " + version + " baixada e verificada (SHA256 OK): " + target.string());
    result.text += "\n\nPacote baixado e verificado (SHA256 OK) em:\n" + target.string();
    // A ".zip" is only reported by its path; an ".exe" becomes ready, with its digest trimmed and
    // lowercased to match sha256_file's output.
    if (target.extension() == ".exe") {
        result.ready = Installer{target, lower(trim(sha))};
        result.text += "\n\nClique em \"Instalar agora\" para atualizar (o app será fechado).";
    }
    return result;
}

bool installer_intact(const Installer& installer) {
    std::error_code ec;
    // A missing path or a directory fails here before any hashing, and the error_code keeps
    // filesystem errors from throwing.
    if (!fs::is_regular_file(installer.path, ec)) return false;
    const std::string digest = sha256_file(installer.path);
    return !digest.empty() && digest == installer.sha256;
}

bool install_update(const Installer& installer) {
    // The folder is user-writable: the file is hashed again right before it starts.
    if (!installer_intact(installer)) return false;
    app_log::info("Iniciando instalador da atualização: " + installer.path.string());
    // The installer is started with no arguments and is not waited for; the result only says
    // whether the process launched.
    return QProcess::startDetached(QString::fromStdString(installer.path.string()), {});
}

}  // namespace zelvo::provider

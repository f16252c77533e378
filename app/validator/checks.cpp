/*
 * Runs the validator's checks of the required files, libcurl and its CA certificates, libVLC, Qt,
 * LAME and secret protection. The step functions write a step heading, then report through
 * Runner::check with a name, a pass flag and a detail text. lame_check and secrets_check instead
 * return a Feature::Check for the planned run. check_qt may create the application object, and its
 * ownership passes to the caller.
 */
#include "validator/checks.h"
#include "validator/console.h"

#include <curl/curl.h>
#include <lame/lame.h>

#include <QGuiApplication>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "core/security.h"
#include "media/vlc_bootstrap.h"
#include "platform/runtime_probe.h"
#include "platform/secret_protection.h"
#include "ui/guarded_application.h"

namespace zelvo::validator {
namespace {

namespace fs = std::filesystem;

// PEM certificates in a bundle file; nullopt when it cannot be read.
std::optional<std::size_t> certificates_in_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // This returns nullopt only when the file cannot be opened. A readable file without markers
    // gives 0, which check_http reports as "nenhum certificado" rather than a missing file.
    if (!in) return std::nullopt;
    std::size_t count = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("-----BEGIN CERTIFICATE-----", 0) == 0) ++count;
    return count;
}

// Files (or links to them) in a hashed certificate folder; nullopt when it is not a folder.
std::optional<std::size_t> certificates_in_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    std::size_t count = 0;
    // An error stops the walk quietly, and the files counted so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->path(), ec)) ++count;
    return count;
}

}  // namespace

void check_files(Runner& runner, const fs::path& base) {
    runner.step("arquivos");
    for (const auto& file : platform::required_runtime_files(base)) {
        // A file the probe already reports as missing fails with that reason, and the disk is not
        // checked.
        if (!file.missing_reason.empty()) {
            runner.check("Arquivo " + file.name, false, file.missing_reason);
            continue;
        }
        std::error_code ec;
        const bool there =
            file.folder ? fs::is_directory(file.path, ec) : fs::is_regular_file(file.path, ec);
        runner.check("Arquivo " + file.name, there, path_text(file.path));
    }
}

void check_http(Runner& runner) {
    runner.step("libcurl");
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    bool https = false;
    // The libcurl check passes only when https is among the protocols and the SSL feature bit is
    // also set.
    for (auto* p = info->protocols; p && *p; ++p)
        if (std::strcmp(*p, "https") == 0) https = true;
    std::string detail = info->version ? info->version : "?";
    if (info->ssl_version) detail += std::string(" (") + info->ssl_version + ")";
    const bool tls = https && (info->features & CURL_VERSION_SSL);
    runner.check("libcurl", tls, tls ? detail : detail + ": sem suporte a https");

    runner.step("certificados TLS");
    std::string missing;
    // Sources are tried in order: the CA bundle file, the CA folder, then the system store. The
    // first source with at least one certificate passes and returns.
    if (info->cainfo && *info->cainfo) {
        const auto count = certificates_in_file(info->cainfo);
        if (count && *count > 0) {
            runner.check(
                "Certificados TLS", true,
                std::string(info->cainfo) + " (" + std::to_string(*count) + " certificados)");
            return;
        }
        missing =
            std::string(info->cainfo) + (count ? ": nenhum certificado" : ": arquivo ausente");
    }
    if (info->capath && *info->capath) {
        const auto count = certificates_in_folder(info->capath);
        if (count && *count > 0) {
            runner.check(
                "Certificados TLS", true,
                std::string(info->capath) + " (" + std::to_string(*count) + " certificados)");
            return;
        }
        // The messages from the file and the folder are joined with "; ".
        missing += (missing.empty() ? "" : "; ") + std::string(info->capath) +
                   (count ? ": nenhum certificado" : ": pasta ausente");
    }
    // When the system store can be queried, it decides alone: zero certificates fails, and the
    // earlier messages are dropped.
    if (const auto store = platform::system_root_certificates()) {
        runner.check("Certificados TLS", *store > 0,
                     "repositório do sistema (" + std::to_string(*store) + " certificados)");
        return;
    }
    runner.check("Certificados TLS", false,
                 missing.empty() ? "libcurl sem certificados configurados" : missing);
}

void check_libvlc(Runner& runner) {
    runner.step("libVLC");
    // The engine is prepared first, and an empty version string means libVLC did not load.
    vlc_bootstrap::ensure();
    const std::string version = vlc_bootstrap::libvlc_version();
    runner.check("libVLC carregado", !version.empty(), version);
}

void check_qt(Runner& runner, int* argc, char** argv, std::unique_ptr<QApplication>& owned) {
    runner.step("Qt");
    // An existing application is reused and never replaced; owned is set only when this call
    // creates one.
    if (!QCoreApplication::instance()) {
        // Without a window system Qt would abort; the validator builds its window headless then.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !platform::has_display())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // These are static so that argc and argv outlive this call, because the application object
        // keeps using them while it exists.
        static int fallback_argc = 1;
        static char name[] = "RUNTIME_VALIDATOR";
        static char* fallback_argv[] = {name, nullptr};
        if (!argc || !argv) {
            argc = &fallback_argc;
            argv = fallback_argv;
        }
        owned = std::make_unique<GuardedApplication>(*argc, argv);
    }
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const QString version = QString::fromLatin1(qVersion());
    // The check fails for a core-only application that is not a QGuiApplication, and for any
    // version not starting with "6.".
    const bool ok = app && version.startsWith(QLatin1String("6."));
    const QString platform =
        app ? QGuiApplication::platformName() : QStringLiteral("sem aplicação gráfica");
    runner.check(
        "Qt 6", ok,
        (version + QStringLiteral(" (plataforma ") + platform + QStringLiteral(")")).toStdString());
}

Feature::Check lame_check() {
    lame_t lame = lame_init();
    if (!lame) return {false, QStringLiteral("lame_init falhou")};
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 320);
    lame_set_bWriteVbrTag(lame, 0);
    // The input is 1152 zero samples per channel in interleaved stereo; the 16384-byte buffer
    // receives both the encoded data and the flush.
    std::array<short, 1152 * 2> silence{};
    std::array<unsigned char, 16384> mp3{};
    int bytes = -1;
    if (lame_init_params(lame) >= 0) {
        const int n =
            lame_encode_buffer_interleaved(lame, silence.data(), 1152, mp3.data(), int(mp3.size()));
        // The flush writes after the n encoded bytes. It is skipped when encoding failed, which
        // leaves bytes at -1.
        const int m = n < 0 ? -1 : lame_encode_flush(lame, mp3.data() + n, int(mp3.size()) - n);
        if (n >= 0 && m >= 0) bytes = n + m;
    }
    // The encoder is closed on every path, including the one where lame_init_params failed.
    lame_close(lame);
    const QString version = QString::fromLatin1(get_lame_version());
    // A result of zero or less means nothing was encoded. In the header test below, masking the
    // low bit of the second byte accepts both 0xFA and 0xFB.
    if (bytes <= 0) return {false, version + QStringLiteral(": nada codificado")};
    // MPEG-1 layer III frame header: sync bits, then bit-rate index 14 = 320 kbps.
    const bool frame =
        bytes >= 4 && mp3[0] == 0xFF && (mp3[1] & 0xFE) == 0xFA && (mp3[2] >> 4) == 14;
    if (!frame)
        return {false, version + QStringLiteral(": o primeiro quadro não é MP3 a 320 kbps")};
    return {true, version};
}

Feature::Check secrets_check() {
    const std::string where = platform::secret_store_description();
    std::string stored;
    try {
        // A throw from protect becomes a failed check that carries the store description and the
        // message.
        stored = security::protect("zelvo");
    } catch (const std::exception& e) {
        return {false, QString::fromStdString(where + ": " + e.what())};
    }
    // Output that is not marked as protected, or that equals the input, fails. The round trip must
    // then give back the input exactly.
    if (!security::is_protected(stored) || stored == "zelvo")
        return {false, QString::fromStdString(where + ": o texto não foi protegido")};
    if (security::unprotect(stored) != "zelvo")
        return {false, QString::fromStdString(where + ": o texto protegido não volta ao original")};
    return {true, QString::fromStdString(where)};
}

}  // namespace zelvo::validator

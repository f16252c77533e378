/*
 * Turns the logo references in list records into addresses and readable sources. resolve cleans a
 * reference and makes it absolute against the list address or the playing address, and cache_path
 * names the downloaded copy of that address by its hash. data_image_bytes unpacks inline base64
 * pictures, and local_path decides whether a file reference may be opened.
 */
#include "core/logos.h"

#include <QCryptographicHash>
#include <QUrl>

#include "core/base64.h"
#include "core/pytext.h"
#include "core/storage.h"

namespace zelvo::logos {

bool is_http(std::string_view url) {
    return pytext::starts_with_ascii_ci(url, "http://") || pytext::starts_with_ascii_ci(url, "https://");
}

std::string resolve(std::string_view logo, const Origin& origin) {
    // Blanks and any run of quote characters at either end are removed, so 'logo.png' becomes
    // logo.png.
    QString v = QString::fromUtf8(logo.data(), static_cast<qsizetype>(logo.size())).trimmed();
    while (!v.isEmpty() && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))) v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == QLatin1Char('"') || v.back() == QLatin1Char('\''))) v.chop(1);
    if (v.isEmpty()) return {};
    const std::string s = v.toStdString();
    if (s.rfind("//", 0) == 0) return "https:" + s;
    if (is_http(s) || pytext::starts_with_ascii_ci(s, "data:") || pytext::starts_with_ascii_ci(s, "file://")) return s;
    std::string base;
    // The list address is preferred; the playing address is used only when the list's address is
    // not http or https.
    if (is_http(origin.list_url))
        base = origin.list_url;
    else if (is_http(origin.playing_url))
        base = origin.playing_url;
    // With no http base, a relative reference is returned unchanged.
    if (base.empty()) return s;
    return QUrl(QString::fromStdString(base)).resolved(QUrl(v)).toString().toStdString();
}

std::string cache_path(std::string_view resolved_url) {
    // The 64 hex digits of the hash give a file name that is the same for each address and holds
    // no path characters.
    const auto hex = QCryptographicHash::hash(QByteArray(resolved_url.data(), static_cast<qsizetype>(resolved_url.size())),
                                              QCryptographicHash::Sha256)
                         .toHex();
    return (storage::app_path("logo_cache") / (hex.toStdString() + ".img")).string();
}

std::optional<std::string> data_image_bytes(std::string_view url) {
    if (!pytext::starts_with_ascii_ci(url, "data:image/")) return std::nullopt;
    const auto comma = url.find(',');
    // Only base64 payloads are taken; a data address without ;base64 before the comma gives
    // nullopt.
    if (comma == std::string_view::npos || url.substr(0, comma).find(";base64") == std::string_view::npos)
        return std::nullopt;
    return base64_decode(url.substr(comma + 1));
}

std::optional<std::string> local_path(std::string_view url, const Origin& origin) {
    if (url.empty() || is_http(url) || pytext::starts_with_ascii_ci(url, "data:")) return std::nullopt;
    if (!origin.list_is_local_file) return std::nullopt;
    QString path = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
    if (pytext::starts_with_ascii_ci(url, "file://")) {
        const QUrl u(path);
        // A file URL with a host names another machine and is refused.
        if (!u.host().isEmpty()) return std::nullopt;
        path = u.toLocalFile();
    }
    // This check runs after a file URL has become a path, so both spellings of a share are
    // refused.
    if (path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"))) return std::nullopt;
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace zelvo::logos

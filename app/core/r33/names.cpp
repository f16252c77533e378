/*
 * Text rules for channel names: folding to lower-case ASCII, stripping decorations so that
 * versions of one channel compare equal, ranking quality words, and formatting a delay as a clock.
 */
#include "core/r33/names.h"

#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstdio>

namespace zelvo::r33 {
namespace {

QString ascii_lower(std::string_view name) {
    // Compatibility decomposition splits accented letters into base letter plus mark, and the loop
    // keeps only code units below 128, so "São" becomes "sao"; characters without an ASCII base
    // vanish.
    const QString decomposed =
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.unicode() < 128) out.append(c.toLower());
    return out;
}

}  // namespace

std::string normalize_channel_name(std::string_view name) {
    // The expressions are compiled once, on the first call.
    static const QRegularExpression brackets(QStringLiteral(R"([\[\(\{][^\]\)\}]*[\]\)\}])"));
    static const QRegularExpression country(QStringLiteral(R"(^\s*[a-z]{2,3}\s*[:|\-]\s*)"));
    static const QRegularExpression words(QStringLiteral(
        R"(\b(?:fhd|uhd|hd|sd|4k|8k|hevc|h265|h\.265|h264|h\.264|1080p|1080|720p|720|2160p|2160|480p|480|)"
        R"(60fps|60 fps|50fps|50 fps|fps|hdr|alternativo|alt|backup|reserva|vip|plus)\b)"));
    static const QRegularExpression plus(QStringLiteral(R"((?<=[a-z0-9])\+(?=[a-z0-9]))"));
    static const QRegularExpression others(QStringLiteral(R"([^a-z0-9]+)"));
    // E.g. "BR: Globo HD [Alt]" becomes "br: globo hd [alt]", then "br: globo hd  ", then "globo
    // hd  ", then "globo", trimmed.
    QString s = ascii_lower(name);
    s.replace(brackets, QStringLiteral(" "));
    // Runs after brackets are blanked, and the leading \s* also takes the blank left by a leading
    // bracket.
    s.replace(country, QString());
    s.replace(words, QStringLiteral(" "));
    // A plus between letters or digits splits two words, so "sport+tv" gives "sport tv".
    s.replace(plus, QStringLiteral(" "));
    s.replace(others, QStringLiteral(" "));
    return s.trimmed().toStdString();
}

int _quality_rank(std::string_view name) {
    // The first word found in this order wins, so "Canal UHD 4K" ranks 0; matching is by
    // substring, so "fhd" also contains "hd" but is checked first.
    static constexpr std::array<const char*, 7> kOrder{"4k", "uhd", "fhd", "1080", "hd", "720", "sd"};
    const std::string lower = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        if (lower.find(kOrder[i]) != std::string::npos) return static_cast<int>(i);
    // A name with none of the words ranks like hd: after 1080, before 720 and sd.
    return 4;
}

std::string _fmt(long long seconds) {
    if (seconds < 0) seconds = 0;
    char out[32];
    // E.g. 3725 s gives 1, 2, 5 and "01:02:05"; 125 s gives "02:05".
    const long long h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (h > 0)
        std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(out, sizeof out, "%02lld:%02lld", m, s);
    return out;
}

}  // namespace zelvo::r33

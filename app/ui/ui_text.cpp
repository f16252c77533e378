/*
 * Loads a phrase table and rule lists from two JSON resources, once, and translates interface text
 * with them. English tries the exact phrase, then the first matching prefix rule, then phrase,
 * count-word and word replacements in that order. Portuguese tries the exact phrase, then a
 * prefix, then the count-word rule alone. A missing or malformed resource throws
 * std::runtime_error from the first tables() call.
 */
#include "ui/ui_text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>

namespace zelvo::ui_text {
namespace {

QJsonDocument read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("recurso ausente: " + path.toStdString());
    QJsonParseError err{};
    auto doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        throw std::runtime_error("recurso invalido: " + path.toStdString() + ": " +
                                 err.errorString().toStdString());
    return doc;
}

std::pair<QString, QString> to_pair(const QJsonValue& value) {
    auto row = value.toArray();
    // Each row must be exactly two strings. A value that is not an array reads as empty and also
    // throws here, so both count-word rules must be present.
    if (row.size() != 2 || !row[0].isString() || !row[1].isString())
        throw std::runtime_error("linha de tabela de traducao invalida");
    return {row[0].toString(), row[1].toString()};
}

Pairs to_pairs(const QJsonValue& value) {
    Pairs out;
    // A missing or non-array key gives an empty list rather than an error.
    for (const auto& row : value.toArray()) out.push_back(to_pair(row));
    return out;
}

Tables load() {
    Tables t;
    t.pt_en = to_pairs(read_resource(QStringLiteral(":/i18n/ui_text_pt_en.json")).array());
    // QHash::insert replaces an existing entry, so the last row wins in each direction when a
    // Portuguese or English text repeats.
    for (const auto& [pt, en] : t.pt_en) {
        t.to_en.insert(pt, en);
        t.to_pt.insert(en, pt);
    }
    auto rules = read_resource(QStringLiteral(":/i18n/ui_text_rules.json")).object();
    t.to_en_prefixes = to_pairs(rules.value("to_en_prefixes"));
    t.to_en_phrases = to_pairs(rules.value("to_en_phrases"));
    t.to_en_words = to_pairs(rules.value("to_en_words"));
    t.to_pt_prefixes = to_pairs(rules.value("to_pt_prefixes"));
    t.to_en_count_word = to_pair(rules.value("to_en_count_word"));
    t.to_pt_count_word = to_pair(rules.value("to_pt_count_word"));
    return t;
}

// "<number><blanks><word>" becomes "<number> <replacement>".
QString replace_count_word(const QString& text, const std::pair<QString, QString>& rule) {
    // For example, with the rule (word, term), "3   word" becomes "3 term", while "\b" leaves "3
    // words" unchanged.
    if (!text.contains(rule.first)) return text;
    QRegularExpression re(QStringLiteral("(\\d+)\\s+") + QRegularExpression::escape(rule.first) +
                              QStringLiteral("\\b"),
                          QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    return out.replace(re, QStringLiteral("\\1 ") + rule.second);
}

bool replace_prefix(const Pairs& prefixes, const QString& text, QString& out) {
    for (const auto& [prefix, replacement] : prefixes) {
        if (text.startsWith(prefix)) {
            // Only the first matching prefix in list order applies, and the remainder of the text
            // is copied unchanged.
            out = replacement + text.mid(prefix.size());
            return true;
        }
    }
    return false;
}

QString to_english(const Tables& t, const QString& text) {
    if (auto it = t.to_en.constFind(text); it != t.to_en.constEnd()) return *it;
    QString out;
    // A prefix match returns at once, so no phrase or word rule touches the remainder.
    if (replace_prefix(t.to_en_prefixes, text, out)) return out;
    out = text;
    for (const auto& [from, to] : t.to_en_phrases) out.replace(from, to);
    out = replace_count_word(out, t.to_en_count_word);
    for (const auto& [from, to] : t.to_en_words) out.replace(from, to);
    return out;
}

QString to_portuguese(const Tables& t, const QString& text) {
    if (auto it = t.to_pt.constFind(text); it != t.to_pt.constEnd()) return *it;
    QString out;
    if (replace_prefix(t.to_pt_prefixes, text, out)) return out;
    return replace_count_word(text, t.to_pt_count_word);
}

}  // namespace

const Tables& tables() {
    // If load throws, the static stays uninitialized and the next call tries again.
    static const Tables t = load();
    return t;
}

}  // namespace zelvo::ui_text

namespace zelvo {

QString translate_ui_text(const QString& text, const QString& language) {
    // Empty text returns before the tables load, so it cannot throw.
    if (text.isEmpty()) return text;
    const auto& t = ui_text::tables();
    return language == QLatin1String("en") ? ui_text::to_english(t, text)
                                           : ui_text::to_portuguese(t, text);
}

}  // namespace zelvo

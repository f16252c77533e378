#pragma once
// Interface language: the player's texts are Portuguese; English comes from one fixed phrase
// table (a resource) plus a few prefix and word rules for texts that carry a name or a number.
#include <QHash>
#include <QString>
#include <utility>
#include <vector>

namespace zelvo::ui_text {

using Pairs = std::vector<std::pair<QString, QString>>;

struct Tables {
    Pairs pt_en;                           // table order, as stored
    QHash<QString, QString> to_en;         // PT_EN
    QHash<QString, QString> to_pt;         // EN_PT: later entries win on a shared English text
    Pairs to_en_prefixes, to_en_phrases, to_en_words, to_pt_prefixes;
    std::pair<QString, QString> to_en_count_word, to_pt_count_word;
};

// Loaded once from the resources; throws std::runtime_error when a resource is missing or bad.
const Tables& tables();

}  // namespace zelvo::ui_text

namespace zelvo {

// The text in the language ("en", anything else means Portuguese). Names of lists, groups and
// channels pass through unchanged unless they are exactly a table phrase.
QString translate_ui_text(const QString& text, const QString& language);

}  // namespace zelvo

/*
 * Tests translate_ui_text and the tables behind it: the pair table's size, first and last entries,
 * and the two lookup maps. It also covers exact phrases, prefixes, counts and words in both
 * directions, text or languages with no rule passing through unchanged, and a round trip of every
 * phrase.
 */
#include <gtest/gtest.h>

#include "ui/ui_text.h"

namespace zelvo {
namespace {

TEST(UiText, TableSizesAndSharedEnglishGoesBackToTheLaterPhrase) {
    const auto& t = ui_text::tables();
    EXPECT_EQ(t.pt_en.size(), 163u);
    // to_pt holds one entry fewer than pt_en (162 against 163) because two Portuguese phrases
    // share the English "★ Favorite". The check just below shows the reverse map keeps "★
    // Favorito".
    EXPECT_EQ(t.to_en.size(), 163);
    EXPECT_EQ(t.to_pt.size(), 162);
    EXPECT_EQ(t.pt_en.front().first, QStringLiteral("🎬 Filmes"));
    EXPECT_EQ(t.pt_en.back().first, QStringLiteral("Gravar o canal atual (R)"));
    EXPECT_EQ(translate_ui_text(QStringLiteral("★ Favorite"), QStringLiteral("pt")), QStringLiteral("★ Favorito"));
}

// Cases hold UTF-8 C strings, which the test converts with QString::fromUtf8. Results are compared
// as std::string, so a failing row prints readable text.
struct Case {
    const char* text;
    const char* lang;
    const char* expected;
};

class UiTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(UiTextCases, Translates) {
    const auto& c = GetParam();
    EXPECT_EQ(translate_ui_text(QString::fromUtf8(c.text), QString::fromUtf8(c.lang)).toStdString(),
              std::string(c.expected));
}

// Points the rows pin down. Double blanks inside a matched phrase are kept, but "12  canais"
// becomes "12 channels". A prefix rule translates only its own part and leaves the rest, so "Lista
// PiP pronta: 120 canais • Lista PiP" keeps its Portuguese tail. Text whose only rule is in the
// other direction, or an unknown language such as "fr", comes back as given.
INSTANTIATE_TEST_SUITE_P(
    Rules, UiTextCases,
    ::testing::Values(
        // exact phrases, symbols and double blanks included
        Case{"Tela inteira", "en", "Fullscreen"}, Case{"⛶ Tela inteira", "en", "⛶ Fullscreen"},
        Case{"🔊  VOLUME — TELA PRINCIPAL", "en", "🔊  VOLUME — MAIN SCREEN"},
        Case{"★ Favoritar", "en", "★ Favorite"}, Case{"★ Desfavoritar", "en", "★ Remove favorite"},
        Case{"Player pronto. Carregando lista salva...", "en", "Player ready. Loading saved list..."},
        Case{"tela inteira", "en", "tela inteira"},  // case-sensitive
        // names pass unchanged
        Case{"Esportes HD", "en", "Esportes HD"}, Case{"", "en", ""},
        // prefixes: the first match wins and ends translation
        Case{"Grupo: Esportes", "en", "Group: Esportes"},
        Case{"CANAIS • Esportes", "en", "CHANNELS • Esportes"},
        Case{"Lista PiP pronta: 120 canais • Lista PiP", "en", "PiP list ready: 120 canais • Lista PiP"},
        Case{"Lista PiP pronta", "en", "PiP list ready"},
        Case{"★ Favoritos (12)", "en", "★ Favorites (12)"},
        Case{"PiP • 40 canais carregados ", "en", "PiP • 40 canais carregados "},
        // phrases, then counts, then words
        Case{"1520 canais restaurados da snapshot local.", "en", "1520 channels restored da snapshot local."},
        Case{"Lendo snapshot local... 12  canais.", "en", "Reading local snapshot... 12 channels."},
        Case{"Lista local carregada. 3 canais carregados.", "en", "Local list loaded. 3 channels loaded."},
        // and back
        Case{"Group: Esportes", "pt", "Grupo: Esportes"}, Case{"120 channels", "pt", "120 canais"},
        Case{"PiP list ready: 120 canais • Lista PiP", "pt", "Lista PiP pronta: 120 canais • Lista PiP"},
        Case{"Fullscreen", "pt", "Tela inteira"}, Case{"Movies", "pt", "Filmes"},
        Case{"Grupo: Esportes", "pt", "Grupo: Esportes"}, Case{"Tela inteira", "fr", "Tela inteira"}));

TEST(UiText, EveryPhraseRoundTrips) {
    for (const auto& [pt, en] : ui_text::tables().pt_en) {
        // Each phrase goes to English and back and must return identical, except for the shared
        // English phrase.
        const auto back = translate_ui_text(translate_ui_text(pt, QStringLiteral("en")), QStringLiteral("pt"));
        if (en == QStringLiteral("★ Favorite")) continue;  // shared by two phrases
        EXPECT_EQ(back, pt) << pt.toStdString();
    }
}

}  // namespace
}  // namespace zelvo

/*
 * Checks how channel keys are matched to guide channels and how the current and next programmes
 * are chosen. epg_candidates returns the channel ids that answer a set of keys, and
 * current_next_program walks those candidates at a given time. The shared guide puts ids, display
 * names, a channel without programmes and programmes without a channel element side by side.
 */
#include <gtest/gtest.h>

#include "epg_test_util.h"

using namespace zelvo::epg;
using namespace zelvo::epg::test;

namespace {

constexpr double kNoon = 1704110400;  // 2024-01-01 12:00:00 UTC

std::string prog(const std::string& ch, const std::string& start, const std::string& stop,
                 const std::string& title) {
    // The stop attribute is left out when stop is empty, giving a programme with no end.
    const std::string stop_attr = stop.empty() ? "" : " stop=\"" + stop + "\"";
    return "<programme channel=\"" + ch + "\" start=\"" + start + "\"" + stop_attr + "><title>" +
           title + "</title></programme>";
}

// sbt lists globo.br among its display names, so it also answers a key meant for Globo. "empty"
// has a channel element but no programmes, and "Only Programs" has programmes but no channel
// element.
const std::string kGuide =
    "<tv>"
    "<channel id=\"Globo.br\"><display-name>TV Globo HD</display-name></channel>"
    "<channel id=\"sbt\"><display-name>SBT</display-name><display-name>globo.br</display-name>"
    "</channel>"
    "<channel id=\"empty\"><display-name>Vazio</display-name></channel>" +
    prog("Globo.br", "20240101100000", "20240101110000", "Old") +
    prog("Globo.br", "20240101110000", "20240101123000", "Now") +
    prog("Globo.br", "20240101123000", "20240101130000", "Next") +
    prog("sbt", "20240101140000", "", "Later") +
    prog("Only Programs", "20240101113000", "", "Open end") +
    prog("Only Programs", "20240101115000", "20240101115500", "Ended") +
    prog("Only Programs", "20240101140000", "", "After") + "</tv>";

}  // namespace

TEST(EpgMatch, CandidatesFollowTheMatchingRules) {
    const auto index = parse_text(kGuide);
    struct Case {
        EpgChannelKeys keys;
        std::vector<std::string> ids;
    } cases[] = {
        {{"globo.br", "", ""}, {"Globo.br", "sbt"}},  // normalised id, then a display name
        {{" GLOBO.BR\t", "", ""}, {"Globo.br", "sbt"}},
        {{"", "", "tv  globo   hd"}, {"Globo.br"}},
        {{"Globo.br", "", ""}, {"Globo.br", "sbt"}},  // the exact key is not repeated
        {{"only programs", "", ""}, {}},              // no channel element: exact only
        {{"Only Programs", "", ""}, {"Only Programs"}},
        {{"sbt", "Only Programs", "Vazio"}, {"sbt", "empty", "Only Programs"}},
        {{"", "", ""}, {}},
    };
    // Result order is not key order: "empty", found through the display name Vazio, comes before
    // "Only Programs", found by its exact id.
    for (const auto& c : cases)
        EXPECT_EQ(epg_candidates(*index, c.keys), c.ids) << c.keys.tvg_id << "|" << c.keys.name;
}

TEST(EpgMatch, CurrentAndNextFollowTheWalk) {
    const auto index = parse_text(kGuide);
    auto titles = [&](const EpgChannelKeys& keys, double now) {
        const CurrentNext cn = current_next_program(*index, keys, now);
        return (cn.current ? cn.current->title : "-") + "/" + (cn.next ? cn.next->title : "-");
    };
    const EpgChannelKeys globo{"globo.br", "", ""};
    EXPECT_EQ(titles(globo, kNoon), "Now/Next");
    EXPECT_EQ(titles(globo, kNoon + 1800), "Next/-");         // start == now is current
    // At 13:00 Next has just ended, since a stop equal to now is not current. sbt, the second
    // candidate, then supplies Later at 14:00.
    EXPECT_EQ(titles(globo, kNoon + 3600), "-/Later");        // Globo over, sbt answers
    EXPECT_EQ(titles(globo, kNoon + 5 * 3600), "Later/-");    // no stop: stays current
    EXPECT_EQ(titles(globo, kNoon - 3 * 3600), "-/Old");
    const EpgChannelKeys only{"Only Programs", "", ""};
    EXPECT_EQ(titles(only, kNoon), "Open end/After");         // the ended one does not count
    // At 11:51 both Open end (from 11:30, no stop) and Ended (11:50 to 11:55) are running, and
    // Ended, the later start, is chosen.
    EXPECT_EQ(titles(only, kNoon - 600 + 60), "Ended/After");
    EXPECT_EQ(titles({"nothing", "", ""}, kNoon), "-/-");
    // Vazio matches the "empty" channel, which has no programmes.
    EXPECT_EQ(titles({"Vazio", "", ""}, kNoon), "-/-");
}

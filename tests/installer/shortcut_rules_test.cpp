// The shortcut generator's portable rules.
#include <gtest/gtest.h>

#include "installer/core/shortcut_rules.h"

namespace zelvo::install::shortcuts {
namespace {

using Strings = std::vector<std::string>;

TEST(ShortcutOptions, QuietSwitchAndUnknownArguments) {
    struct Case {
        Strings args;
        bool quiet;
        std::string unknown;
    } cases[] = {
        {{}, false, ""},
        {{"-Quiet"}, true, ""},
        {{"/quiet"}, true, ""},
        {{"-QUIET", "-quiet"}, true, ""},
        {{"Quiet"}, false, "Quiet"},         // a bare word is not the switch
        {{"-Quieter"}, false, "-Quieter"},
        {{"-"}, false, "-"},
        {{"-Quiet", "C:\\x", "-y"}, true, "C:\\x"},  // the first one not understood is named
        {{""}, false, "\"\""},
    };
    for (const auto& c : cases) {
        Options o = parse_options(c.args);
        EXPECT_EQ(o.quiet, c.quiet) << testing::PrintToString(c.args);
        EXPECT_EQ(o.unknown, c.unknown) << testing::PrintToString(c.args);
    }
}

TEST(InstallCandidates, KeyThenDefaultThenOwnFolderWithoutRepeats) {
    const std::string def = "C:\\Users\\a\\AppData\\Local\\Programs\\ZELVO Stream Player";
    struct Case {
        std::string key, local, own;
        Strings want;
    } cases[] = {
        {"D:\\Apps\\ZELVO", "C:\\Users\\a\\AppData\\Local", "E:\\copy", {"D:\\Apps\\ZELVO", def, "E:\\copy"}},
        {"", "C:\\Users\\a\\AppData\\Local\\", "E:\\copy", {def, "E:\\copy"}},  // no key; trailing backslash
        {def + "\\", "C:\\Users\\a\\AppData\\Local", "c:\\users\\A\\appdata\\local\\programs\\zelvo stream player",
         {def + "\\"}},  // the same folder three times: the first spelling stays
        {"", "", "E:\\copy", {"E:\\copy"}},  // LOCALAPPDATA unset: no default candidate
        {"", "", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(install_candidates(c.key, c.local, c.own), c.want) << c.key << "|" << c.own;
}

TEST(ShortcutNames, PrefixAndLnkSuffixWithoutCase) {
    for (const char* yes : {"ZELVO Stream Player.lnk", "ZELVO Stream Player (old).lnk", "zelvo stream player x.LNK",
                            "ZELVO Stream Player - Diagnostico.lnk"})
        EXPECT_TRUE(is_player_shortcut_name(yes)) << yes;
    for (const char* no : {"ZELVO Stream Player", "ZELVO Stream Playe.lnk", "Desinstalar ZELVO Stream Player.lnk",
                           "ZELVO Stream Player notes.lnkx", "ZELVO Stream Player.lnk.bak", "ZELVOS~1.LNK",
                           "ZELVO_Stream_Player.lnk", ".lnk", ""})
        EXPECT_FALSE(is_player_shortcut_name(no)) << no;
}

}  // namespace
}  // namespace zelvo::install::shortcuts

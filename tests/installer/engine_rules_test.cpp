// The installation engine's portable rules.
#include <gtest/gtest.h>

#include "installer/core/engine_rules.h"
#include "installer/core/sha256.h"

namespace zelvo::install::engine {
namespace {

// The three expected digests are the standard SHA-256 test vectors for empty input, "abc" and one
// million 'a's.
TEST(Sha256, KnownVectorsAndChunking) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string million(1'000'000, 'a');
    EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    Sha256 s;  // uneven pieces across block borders give the same digest
    // Piece sizes cycle through 1, 2, ..., 97 and then back to 1, so the pieces cross the 64-byte
    // block borders at many offsets. The std::min clamps the last piece to the bytes that remain.
    for (size_t i = 0, n = 1; i < million.size(); i += n, n = n % 97 + 1)
        s.update(million.data() + i, std::min(n, million.size() - i));
    auto d = s.finish();
    // Only the first and last digest bytes are compared with the hex string above.
    EXPECT_EQ(d[0], 0xcd);
    EXPECT_EQ(d[31], 0xd0);
    // A file that cannot be read yields an empty optional, not a digest.
    EXPECT_FALSE(sha256_file("/nonexistent/file").has_value());
}

// checksum_from_text returns the first run of exactly 64 hex digits that stands as a whole word,
// lowercased.
TEST(ChecksumFile, FirstWholeWordOf64HexDigits) {
    const std::string h(64, 'a'), H(64, 'B');
    struct Case {
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {h + "  vlc-3.0.24-win64.zip\n", h},
        {"  \r\n" + H + " *vlc.zip", std::string(64, 'b')},
        {h + "0  file", std::nullopt},                      // 65 digits: no whole word of 64
        {"x" + h + " " + H, std::string(64, 'b')},          // first word not standing alone
        {"sha256:" + h, h},                                 // ':' ends a word
        {h.substr(0, 63) + "g", std::nullopt},
        {"_" + h, std::nullopt},
        {"", std::nullopt},
        {"<html>not found</html>", std::nullopt},
    };
    // The "_" case shows that '_' joins a word like a letter or digit does, while spaces and ':'
    // separate words. A 65-digit run has no whole 64-digit word in it.
    for (const auto& c : cases) EXPECT_EQ(checksum_from_text(c.text), c.want) << c.text;
}

// An argument with a space, a quote or no characters at all is wrapped in quotes; others,
// backslashes included, pass unchanged. For a\\"b, the two backslashes before the quote double to
// four and one more escapes the quote, giving five.
TEST(WindowsArgs, QuotedSoThatCommandLineToArgvGivesThemBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/quiet", "/quiet"},
        {"", "\"\""},
        {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
        {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"a\\b", "a\\b"},
    };
    for (const auto& [arg, want] : cases) EXPECT_EQ(quote_windows_arg(arg), want) << arg;
    // windows_command_line quotes the program path by the same rule and joins the arguments with
    // single spaces.
    EXPECT_EQ(windows_command_line("C:\\x y\\vc.exe", {"/install", "/quiet", "/norestart"}),
              "\"C:\\x y\\vc.exe\" /install /quiet /norestart");
}

// Both conditions must hold: the image name must equal the player's file name, ignoring case, and
// the command line must mention the player, either by its file stem or by the words of its install
// folder, also ignoring case.
TEST(PlayerProcess, ImageAndCommandLine) {
    EXPECT_TRUE(is_player_process("ZELVO_Start.exe", "\"C:\\Users\\a\\Programs\\ZELVO Stream Player\\ZELVO_Start.exe\""));
    EXPECT_TRUE(is_player_process("zelvo_start.EXE", "x zelvo_start"));
    EXPECT_TRUE(is_player_process("ZELVO_Start.exe", "player --from zelvo stream player"));
    EXPECT_FALSE(is_player_process("ZELVO_Start.exe", "\"D:\\other\\player.exe\" --demo"));
    EXPECT_FALSE(is_player_process("notepad.exe", "notepad ZELVO_Start.txt"));
}

// 1,572,864,000 bytes is 1500 × 1,048,576. That amount passes, one byte less fails, and zero
// fails.
TEST(FreeSpace, ExactlyFifteenHundredMiBPasses) {
    EXPECT_TRUE(enough_free_space(1'572'864'000));
    EXPECT_FALSE(enough_free_space(1'572'863'999));
    EXPECT_FALSE(enough_free_space(0));
}

// An empty base returns the published URL unchanged. Otherwise the scheme and host are swapped for
// the base and the path is kept, and a trailing slash on the base does not double the slash.
TEST(Addresses, OverrideKeepsThePublishersPath) {
    EXPECT_EQ(with_base(vlc_archive().url, ""), vlc_archive().url);
    EXPECT_EQ(with_base(vlc_archive().url, "http://127.0.0.1:8123/"),
              "http://127.0.0.1:8123/pub/videolan/vlc/3.0.24/win64/vlc-3.0.24-win64.zip");
    EXPECT_EQ(with_base(vc_redist().url, "http://127.0.0.1:9"), "http://127.0.0.1:9/vs/17/release/vc_redist.x64.exe");
    // offline_components lists exactly three files in this order.
    auto files = offline_components();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0].file, "vc_redist.x64.exe");
    EXPECT_STREQ(files[1].file, "vlc-3.0.24-win64.zip");
    EXPECT_STREQ(files[2].file, "vlc-3.0.24-win64.zip.sha256");
}

// iso_created pads ticks to seven digits, so 42 becomes .0000042, and writes the offset as sign,
// hours and minutes: -180 gives -03:00 and 330 gives +05:30. log_stamp drops both the fraction and
// the offset.
TEST(Stamps, LogAndManifestForms) {
    LocalTime t{2026, 3, 7, 9, 5, 4, 1234567, -180};
    EXPECT_EQ(log_stamp(t), "2026-03-07 09:05:04");
    EXPECT_EQ(iso_created(t), "2026-03-07T09:05:04.1234567-03:00");
    t.ticks = 42;
    t.offset_minutes = 330;
    EXPECT_EQ(iso_created(t), "2026-03-07T09:05:04.0000042+05:30");
}

// The header row is always written and lines end in CRLF. Every field, the length included, is
// quoted and inner quotes are doubled, so commas and '&' need no other handling.
TEST(Inventory, EveryFieldQuotedAndQuotesDoubled) {
    EXPECT_EQ(inventory_csv({}), "\"FullName\",\"Length\"\r\n");
    EXPECT_EQ(inventory_csv({{"C:\\Users\\Ana & Jo\\a,b.txt", 12}, {"C:\\x\\say \"hi\".txt", 0}}),
              "\"FullName\",\"Length\"\r\n"
              "\"C:\\Users\\Ana & Jo\\a,b.txt\",\"12\"\r\n"
              "\"C:\\x\\say \"\"hi\"\".txt\",\"0\"\r\n");
}

// The result is the dotted number after "Qt " on the first line that has one, or empty when no
// line does. "Qt6Core.dll" does not count, since no space follows "Qt".
TEST(QtVersion, FromTheLoadCheckOutput) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"Qt 6.9.2"}, "6.9.2"},
        {{"aviso", "Qt 6.4.2 (programa de teste)"}, "6.4.2"},
        {{"Qt6Core.dll: VCRUNTIME140.dll nao encontrado"}, ""},
        {{"Qt"}, ""},
        {{}, ""},
    };
    for (const auto& [lines, want] : cases) EXPECT_EQ(qt_version_from(lines), want);
}

TEST(SizeLine, TenthsOfMiB) {
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0"}, {1048576, "1"}, {1048576 * 12 + 524288, "12.5"}, {104857 * 10 + 6, "1"},
        {262144, "0.2"} /* 0.25: half to even */, {786432, "0.8"}, {94371840, "90"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(size_mb_text(bytes), want) << bytes;
}

// A valid line is 64 hex digits, two spaces and a relative forward-slash path. CRLF endings and
// blank lines are accepted and hashes are lowercased. One space, "..", a drive, a leading slash, a
// backslash or a non-hex digit makes the whole list fail, while empty text gives an empty list.
TEST(DigestList, ParsesAndRefusesEscapes) {
    std::string h(64, 'A');
    auto ok = parse_digest_list(h + "  Qt6Core.dll\r\n\n" + h + "  platforms/qwindows.dll\n");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].sha256, std::string(64, 'a'));
    EXPECT_EQ((*ok)[1].path, "platforms/qwindows.dll");
    EXPECT_TRUE(parse_digest_list("")->empty());
    for (std::string bad : {h + " x.dll", h + "  ../x.dll", h + "  C:/x.dll", h + "  /x.dll", h + "  a\\b.dll",
                            std::string(63, 'a') + "g  x.dll", std::string("short")})
        EXPECT_FALSE(parse_digest_list(bad)) << bad;
}

}  // namespace
}  // namespace zelvo::install::engine

// The installer's ZIP writer (read back by its own reader) and the support program's portable rules.
#include <gtest/gtest.h>

#include <random>

#include "installer/core/support_rules.h"
#include "installer/core/zip_reader.h"
#include "installer/core/zip_writer.h"

namespace zelvo::install {
namespace {

std::string read_entry(const ZipArchive& zip, const ZipEntry& e) {
    std::string error;
    auto stream = zip.open_entry(e, error);
    EXPECT_TRUE(stream) << error;
    if (!stream) return {};
    std::string out;
    unsigned char buf[4096];
    while (size_t n = stream->read(buf, sizeof buf, error)) out.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(error, "") << e.name;
    return out;
}

uint16_t u16_at(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

TEST(ZipWriter, EntriesReadBackWithTheirMethodNamesAndTimes) {
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "2026-12-15 13:58:59.123 INFO    [MainThread] linha " + std::to_string(i) + "\n";
    struct Case {
        std::string name, data;
        uint16_t method;
    } cases[] = {
        {"app.log", text, 8},                              // compresses well
        {"noise.bin", noise, 0},                           // deflate would grow it: stored
        {"empty.txt", "", 0},
        {"complete_suite/relat\xc3\xb3rio \xc3\xa7.log", "x", 0},  // UTF-8 name, one byte stays stored
    };
    const DosTime stamp = dos_time(2026, 12, 15, 13, 58, 59);
    ZipWriter w;
    w.add_dir("complete_suite", stamp);
    for (const auto& c : cases) w.add_file(c.name, c.data, stamp);
    EXPECT_EQ(w.count(), 5u);
    const std::string archive = w.finish();

    std::string error;
    auto zip = ZipArchive::open({reinterpret_cast<const unsigned char*>(archive.data()), archive.size()}, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(zip.entries().size(), 5u);
    EXPECT_EQ(zip.entries()[0].name, "complete_suite/");
    EXPECT_TRUE(zip.entries()[0].is_dir());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ZipEntry& e = zip.entries()[i + 1];
        EXPECT_EQ(e.name, cases[i].name);
        EXPECT_EQ(e.method, cases[i].method) << e.name;
        EXPECT_EQ(e.flags & kZipUtf8Flag, kZipUtf8Flag);
        EXPECT_FALSE(e.is_dir());
        EXPECT_EQ(read_entry(zip, e), cases[i].data);
    }
    EXPECT_LT(zip.entries()[1].compressed_size, text.size() / 5);
    // Local header: time at 10, date at 12 (hour 13, minute 58, 58 seconds; 2026-12-15).
    size_t local = zip.entries()[1].local_header_offset;
    EXPECT_EQ(u16_at(archive, local + 10), 13 << 11 | 58 << 5 | 29);
    EXPECT_EQ(u16_at(archive, local + 12), (2026 - 1980) << 9 | 12 << 5 | 15);
}

TEST(ZipWriter, EmptyArchiveAndReuseAfterFinish) {
    ZipWriter w;
    w.add_file("old.log", "old");
    w.finish();
    const std::string empty = w.finish();  // nothing added since: an archive with no entries
    std::string error;
    auto zip = ZipArchive::open({reinterpret_cast<const unsigned char*>(empty.data()), empty.size()}, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(zip.entries().empty());
    EXPECT_EQ(empty.size(), 22u);
}

TEST(ZipWriter, DosTimeClampsToTheFormatsRange) {
    DosTime early = dos_time(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(early.date, 1 << 5 | 1);
    EXPECT_EQ(early.time, 0);
    EXPECT_EQ(dos_time(2200, 1, 1, 0, 0, 0).date >> 9, 127);
}

TEST(SupportRules, CollectedLogNames) {
    const std::pair<const char*, bool> cases[] = {
        {"app.log", true},          {"APP.LOG", true},          {"app.log.1", true},
        {"app.Log.3", true},        {"notes.txt", true},        {"installed_files_R41.csv", true},
        {".log", true},             {"x.logx", false},          {"app.log1", false},
        {"settings.json", false},   {"playlists.json", false},  {"runtime_validation_detailed.json", false},
        {"report.csv.bak", false},  {"log", false},             {"applog", false},
        {"a.txt.gz", false},        {"provider.dat", false},    {"", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(support::is_collected_log(name), want) << name;
    EXPECT_TRUE(support::wildcard_match("a?c*", "abcdef"));
    EXPECT_FALSE(support::wildcard_match("a?c", "ac"));
    EXPECT_TRUE(support::wildcard_match("*a*a*a", "aaaa"));
}

TEST(SupportRules, PrecheckTexts) {
    EXPECT_EQ(support::free_gb_text(0), "0.00 GB");
    EXPECT_EQ(support::free_gb_text(1024ull * 1024 * 1024 * 3 / 2), "1.50 GB");
    EXPECT_EQ(support::free_gb_text(123456789012ull), "114.98 GB");
    EXPECT_EQ(support::windows_text("Windows 10 Pro", 10, 0, 22631), "Microsoft Windows 11 Pro 10.0.22631");
    EXPECT_EQ(support::windows_text("Windows 10 Home", 10, 0, 19045), "Microsoft Windows 10 Home 10.0.19045");
    EXPECT_EQ(support::windows_text("Microsoft Windows 10", 10, 0, 19045), "Microsoft Windows 10 10.0.19045");
    EXPECT_EQ(support::windows_text("", 6, 1, 7601), "Microsoft Windows 6.1.7601");
    auto urls = support::precheck_urls();
    ASSERT_EQ(urls.size(), 4u);
    for (const auto& u : urls) EXPECT_TRUE(u.starts_with("https://")) << u;
}

}  // namespace
}  // namespace zelvo::install

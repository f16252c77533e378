#include <gtest/gtest.h>

#include "installer/core/offline_manifest.h"
#include "support/temp_dir.h"

namespace zelvo::install {
namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST(OfflineManifest, ReadsFilesWithoutCaseAndWithByteOrderMark) {
    std::string text = "\xEF\xBB\xBF{\"app\": \"ZELVO Stream Player\", \"version\": \"2.1.48\", "
                       "\"created\": \"2025-03-01T10:00:00\", \"files\": {"
                       "\"vlc-3.0.24-win64.zip\": \"" + upper(kDigest) + "\", "
                       "\"wheels/PySide6.whl\": \"" + kDigest + "\", \"odd\": 42}}";
    auto read = parse_offline_manifest(text);
    ASSERT_TRUE(read.manifest) << read.error;
    const auto& m = *read.manifest;
    EXPECT_EQ(m.version, "2.1.48");
    EXPECT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.digest("VLC-3.0.24-WIN64.ZIP"), kDigest);  // upper-case digest and key still match
    EXPECT_EQ(m.digest("wheels/pyside6.whl"), kDigest);
    EXPECT_EQ(m.digest("odd"), "42");
    EXPECT_FALSE(m.digest("python-3.12.10-embed-amd64.zip").has_value());
}

TEST(OfflineManifest, UnusableTextIsAnError) {
    for (const char* bad : {"", "{", "[1, 2]", "\"text\"", "{\"files\": [\"a\"]}", "{\"files\": \"a\"}"}) {
        auto read = parse_offline_manifest(bad);
        EXPECT_FALSE(read.manifest.has_value()) << bad;
        EXPECT_FALSE(read.error.empty()) << bad;
    }
    auto no_files = parse_offline_manifest("{\"app\": \"x\"}");
    ASSERT_TRUE(no_files.manifest);
    EXPECT_TRUE(no_files.manifest->files.empty());
}

TEST(OfflineManifest, KeysDifferingOnlyInCaseKeepTheLast) {
    auto read = parse_offline_manifest("{\"files\": {\"A.zip\": \"11\", \"a.ZIP\": \"22\"}}");
    ASSERT_TRUE(read.manifest);
    EXPECT_EQ(read.manifest->digest("a.zip"), "22");
}

TEST(OfflineManifest, WriteThenReadKeepsOrderAndLowerCase) {
    zelvo::test::TempDir dir("zelvo-manifest");
    OfflineManifest m;
    m.version = "2.1.50";
    m.created = "2026-12-15T11:00:00.0000000+00:00";
    m.set("python-3.12.10-embed-amd64.zip", std::string(64, 'A'));
    m.set("wheels/b.whl", kDigest);
    m.set("WHEELS/B.WHL", std::string(64, 'c'));  // replaces in place
    auto file = dir.path() / kOfflineManifestName;
    ASSERT_EQ(write_offline_manifest(file, m), "");
    std::string text = zelvo::test::read_file(file);
    EXPECT_EQ(text.rfind("{\n  \"app\": \"ZELVO Stream Player\",\n  \"version\": \"2.1.50\",", 0), 0u) << text;
    auto read = read_offline_manifest(file);
    ASSERT_TRUE(read.manifest) << read.error;
    ASSERT_EQ(read.manifest->files.size(), 2u);
    EXPECT_EQ(read.manifest->files[0].first, "python-3.12.10-embed-amd64.zip");
    EXPECT_EQ(read.manifest->files[0].second, std::string(64, 'a'));
    EXPECT_EQ(read.manifest->files[1].first, "wheels/b.whl");
    EXPECT_EQ(read.manifest->files[1].second, std::string(64, 'c'));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "offline_manifest.json.tmp"));
}

TEST(OfflineManifest, MissingOrUnwritableFile) {
    zelvo::test::TempDir dir("zelvo-manifest");
    EXPECT_FALSE(read_offline_manifest(dir.path() / "absent.json").manifest.has_value());
    zelvo::test::write_file(dir.path() / "plain", "x");
    EXPECT_NE(write_offline_manifest(dir.path() / "plain" / "offline_manifest.json", OfflineManifest{}), "");
}

}  // namespace
}  // namespace zelvo::install

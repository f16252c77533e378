/*
 * Checks extract_bundle and the zip reader on archives built with ZipBuilder, which sets names,
 * methods, host systems, attributes and, where needed, the recorded CRC and size. Sandbox extracts
 * into a root folder inside a temporary folder and lists anything written beside it. The tests
 * cover folder creation and counting, overwrites, a table of exact error texts with counts, what
 * remains after a failure, file-system error texts, relative destinations and damaged deflate
 * data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "installer/core/extract.h"
#include "installer/core/zip_reader.h"
#include "installer/testing/zip_builder.h"
#include "support/temp_dir.h"

namespace zelvo::install {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;
using testing::ZipItem;
using zelvo::test::read_file;

// Extracts into sandbox/root so that anything landing beside the root is visible.
struct Sandbox {
    zelvo::test::TempDir dir{"zelvo-extract"};
    fs::path root = dir.path() / "root";
    ExtractResult run(const std::string& archive) {
        // extract_bundle takes unsigned bytes, so the archive text is copied into a vector.
        std::vector<unsigned char> bytes(archive.begin(), archive.end());
        return extract_bundle(bytes, root.string());
    }
    // Lists the temporary folder's direct entries other than root; any name here means extraction
    // wrote outside the destination.
    std::vector<std::string> outside() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "root") names.push_back(e.path().filename().string());
        return names;
    }
};

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

TEST(Extract, FoldersAreCreatedAndNotCounted) {
    Sandbox box;
    auto r = box.run(ZipBuilder().dir("payload/").dir("payload/app/").dir("offline/").build());
    EXPECT_EQ(r.error, "");
    // Folder entries make directories, but only files are counted.
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(fs::is_directory(box.root / "payload" / "app"));
    EXPECT_TRUE(fs::is_directory(box.root / "offline"));
}

TEST(Extract, FilesInOrderWithParentsOnDemand) {
    Sandbox box;
    std::string big = random_bytes(200 * 1024 + 17, 1);  // several copy chunks, stored
    std::string text(300 * 1024, 'z');                     // deflated far below one chunk
    // A file listed before its folder entry still gets its parents. "/leading.txt" loses its
    // leading slash and lands under root, and "./" is a folder entry for root itself, so five
    // files are counted.
    auto r = box.run(ZipBuilder()
                         .file("deep/er/late.txt", "first")
                         .dir("deep/")
                         .file("big.bin", big, 0)
                         .file("payload/text.txt", text)
                         .file("/leading.txt", "lead")
                         .file("empty.txt", "")
                         .dir("./")
                         .build());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(read_file(box.root / "deep/er/late.txt"), "first");
    EXPECT_EQ(read_file(box.root / "big.bin"), big);
    EXPECT_EQ(read_file(box.root / "payload/text.txt"), text);
    EXPECT_EQ(read_file(box.root / "leading.txt"), "lead");
    EXPECT_EQ(read_file(box.root / "empty.txt"), "");
    EXPECT_TRUE(box.outside().empty());
}

TEST(Extract, SameNameTwiceOverwritesAndCountsTwice) {
    Sandbox box;
    // The shorter second write fully replaces the first, rather than overlaying it, and each write
    // counts.
    auto r = box.run(ZipBuilder().file("a.txt", "old, longer text").file("a.txt", "new", 0).build());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(read_file(box.root / "a.txt"), "new");
}

TEST(Extract, FolderByRecordedMode) {
    Sandbox box;
    // The fields are name, content, method, host system and external attributes. A folder is
    // recognized by a Unix folder mode for host 3 or by attribute 0x10 for host 0, while host 11
    // with 0x20 is a plain file.
    ZipItem unix_dir{"unixdir", "", 0, 3, 040755};
    ZipItem fat_dir{"fatdir", "", 0, 0, 0x10};
    ZipItem ntfs_file{"ntfsfile", "x", 0, 11, 0x20};
    // 0120777 is a Unix symbolic-link mode.
    ZipItem unix_link{"link", "target", 0, 3, 0120777};  // anything but a folder is written as a file
    auto r = box.run(ZipBuilder().add(unix_dir).add(fat_dir).add(ntfs_file).add(unix_link).build());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(fs::is_directory(box.root / "unixdir"));
    EXPECT_TRUE(fs::is_directory(box.root / "fatdir"));
    EXPECT_EQ(read_file(box.root / "ntfsfile"), "x");
    EXPECT_FALSE(fs::is_symlink(box.root / "link"));
    EXPECT_EQ(read_file(box.root / "link"), "target");
}

struct FailureCase {
    const char* label;
    std::string archive;
    // The number of files written before the failure stopped extraction.
    int64_t count;
    std::string error;  // exact
};

TEST(Extract, FailuresTable) {
    // The sixth field replaces the recorded CRC and the seventh the recorded size, and
    // std::nullopt keeps the true value. A CRC of 0 is not checked. Data longer than the recorded
    // size is an invalid archive, shorter data is an unexpected EOF, and method 12 is unsupported.
    ZipItem bad_crc{"payload/bad.txt", std::string(5000, 'q'), 8, 3, 0100644, 0x12345678u};
    ZipItem stored_bad_crc{"bad.bin", "abc", 0, 3, 0100644, 1u};
    ZipItem zero_crc{"nocrc.txt", "abc", 0, 3, 0100644, 0u};
    ZipItem longer{"long.txt", "abcdef", 8, 3, 0100644, std::nullopt, 3u};
    ZipItem shorter{"short.txt", "abc", 0, 3, 0100644, std::nullopt, 10u};
    ZipItem bzip2{"b.bz2", "data", 12};
    std::string not_zip = "PK\x03\x04 this is not an archive";
    // Extraction stops at the first failing entry, so each count covers only the entries before
    // it, and later entries such as "later" and "c" are never written.
    const FailureCase cases[] = {
        {"climbs out first", ZipBuilder().file("ok.txt", "1").file("../x", "evil").file("later", "2").build(), 1,
         "caminho invalido no pacote: ../x"},
        {"more .. than folders", ZipBuilder().file("a/../../y", "evil").build(), 0,
         "caminho invalido no pacote: a/../../y"},
        {"folder entry climbs out", ZipBuilder().file("a", "1").dir("../d/").build(), 1,
         "caminho invalido no pacote: ../d/"},
        {"crc mismatch", ZipBuilder().file("ok", "1").add(bad_crc).build(), 1, "zip: checksum error"},
        {"stored crc mismatch", ZipBuilder().add(stored_bad_crc).build(), 0, "zip: checksum error"},
        {"unsupported method", ZipBuilder().file("a", "1").add(bzip2).file("c", "3").build(), 1,
         "zip: unsupported compression algorithm"},
        {"more bytes than recorded", ZipBuilder().add(longer).build(), 0, "zip: not a valid zip file"},
        {"fewer bytes than recorded", ZipBuilder().add(shorter).build(), 0, "unexpected EOF"},
        {"not a zip", not_zip, 0, "zip: not a valid zip file"},
        {"empty block", "", 0, "zip: not a valid zip file"},
        {"zero crc is not checked", ZipBuilder().add(zero_crc).build(), 1, ""},
    };
    for (const auto& c : cases) {
        Sandbox box;
        auto r = box.run(c.archive);
        EXPECT_EQ(r.error, c.error) << c.label;
        EXPECT_EQ(r.count, c.count) << c.label;
        EXPECT_TRUE(box.outside().empty()) << c.label;
    }
}

// The CRC is compared only after the file is written, so the damaged content stays at its path and
// extraction ends before the escaping entry.
TEST(Extract, EntriesBeforeAFailureStayAndTheDamagedFileIsKept) {
    Sandbox box;
    ZipItem bad_crc{"payload/bad.txt", std::string(5000, 'q'), 8, 3, 0100644, 0x12345678u};
    auto r = box.run(ZipBuilder().file("ok.txt", "1").add(bad_crc).file("../escape", "x").build());
    EXPECT_EQ(r.error, "zip: checksum error");
    EXPECT_EQ(read_file(box.root / "ok.txt"), "1");
    EXPECT_EQ(read_file(box.root / "payload/bad.txt"), std::string(5000, 'q'));
    EXPECT_FALSE(fs::exists(box.dir.path() / "escape"));

    Sandbox guarded;
    // Here the escaping entry is refused by the path check alone; only its absence is checked.
    r = guarded.run(ZipBuilder().file("ok.txt", "1").file("../escape", "x").build());
    EXPECT_EQ(read_file(guarded.root / "ok.txt"), "1");
    EXPECT_FALSE(fs::exists(guarded.dir.path() / "escape"));
}

TEST(Extract, FileSystemErrorsNameTheOperationAndPath) {
    Sandbox box;
    // "f" is a file, so the folder "f" cannot be made for "f/g".
    auto r = box.run(ZipBuilder().file("f", "plain").file("f/g", "x").build());
    EXPECT_EQ(r.count, 1);
    // A failed folder creation reads "mkdir ", the full path and ": ", followed by the system's
    // text.
    EXPECT_EQ(r.error.rfind("mkdir " + (box.root / "f").string() + ": ", 0), 0u) << r.error;

    Sandbox dest_is_file;
    // The destination is made a plain file, so nothing can be written under it.
    zelvo::test::write_file(dest_is_file.root, "x");
    r = dest_is_file.run(ZipBuilder().file("a", "1").build());
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(r.error.empty());
}

TEST(Extract, RelativeDestinationIsResolvedAgainstTheCurrentFolder) {
    zelvo::test::TempDir dir("zelvo-extract-rel");
    auto old = fs::current_path();
    fs::current_path(dir.path());
    auto archive = ZipBuilder().file("x.txt", "rel").build();
    std::vector<unsigned char> bytes(archive.begin(), archive.end());
    // "sub/../out" is resolved against the current folder when the call runs.
    auto r = extract_bundle(bytes, "sub/../out");
    // The working folder is restored before the checks, so later tests run in the original folder.
    fs::current_path(old);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(read_file(dir.path() / "out" / "x.txt"), "rel");
}

TEST(ZipReader, DamagedDeflateDataIsAnErrorNotACrash) {
    auto archive = ZipBuilder().file("a.txt", std::string(10000, 'a') + "tail").build();
    // The deflate data starts right after the 30-byte local header and the 5-byte name.
    for (size_t i = 35; i < 45; ++i) archive[i] = static_cast<char>(0xff);
    std::vector<unsigned char> bytes(archive.begin(), archive.end());
    std::string err;
    // Opening succeeds because only the entry data is damaged and the directory records are
    // intact.
    auto zip = ZipArchive::open(bytes, err);
    ASSERT_EQ(err, "");
    auto stream = zip.open_entry(zip.entries().at(0), err);
    ASSERT_TRUE(stream);
    unsigned char buf[4096];
    size_t total = 0;
    // Reads until read returns 0, which happens at the end or on an error; err tells the two
    // apart.
    for (size_t n; (n = stream->read(buf, sizeof buf, err)) > 0;) total += n;
    EXPECT_FALSE(err.empty());
    // Damaged data must never yield more than the entry's true 10004 bytes.
    EXPECT_LE(total, 10004u);
}

}  // namespace
}  // namespace zelvo::install

// Extraction with Windows path rules on a real Windows file system: backslashes are separators,
// drive and UNC forms stay inside the root, and nothing lands beside it.
#include <gtest/gtest.h>

#include "installer/core/extract.h"
#include "installer/testing/zip_builder.h"
#include "windows_test_support.h"

namespace zelvo::install {
namespace {

using testing::ZipBuilder;

// Copies the archive's characters byte for byte into the vector that extract_bundle takes. None of
// the tests create root beforehand, yet the reads below find files in it after extraction.
ExtractResult extract(const std::string& archive, const std::string& root) {
    std::vector<unsigned char> bytes(archive.begin(), archive.end());
    return extract_bundle(bytes, root);
}

TEST(WindowsExtract, BackslashNamesCannotClimbOut) {
    wintest::TempFolder box;
    std::string root = box.path() + "\\root";
    // The valid entry comes before the refused one. So the count of 1 and the readable ok.txt show
    // that entries written before a bad name stay on disk.
    auto r = extract(ZipBuilder().file("ok.txt", "1").file("..\\evil.txt", "x").build(), root);
    EXPECT_EQ(r.error, "caminho invalido no pacote: ..\\evil.txt");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(wintest::read_text(root + "\\ok.txt"), "1");
    // The box must hold only root: a "..\evil.txt" resolved against root would land in box, beside
    // it.
    EXPECT_EQ(wintest::folder_entries(box.path()), std::vector<std::string>{"root"});

    // Two folders down and three up: a\b\..\.. gets back to root and the third ".." would leave
    // it. The name is refused even though it starts inside.
    r = extract(ZipBuilder().file("a\\b\\..\\..\\..\\evil.txt", "x").build(), root);
    EXPECT_EQ(r.error, "caminho invalido no pacote: a\\b\\..\\..\\..\\evil.txt");
    EXPECT_EQ(wintest::folder_entries(box.path()), std::vector<std::string>{"root"});
}

TEST(WindowsExtract, MixedSeparatorsAndLeadingSlashesLandInside) {
    wintest::TempFolder box;
    std::string root = box.path() + "\\root";
    // Three files and one "./" folder entry. A count of 3 shows the folder entry is not counted.
    auto r = extract(ZipBuilder()
                         .file("payload/app\\main.txt", "m")
                         .file("/lead.txt", "l")
                         .file("\\\\server\\share\\unc.txt", "u")
                         .dir("./")
                         .build(),
                     root);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(wintest::read_text(root + "\\payload\\app\\main.txt"), "m");
    EXPECT_EQ(wintest::read_text(root + "\\lead.txt"), "l");
    // The UNC prefix \\server\share becomes two plain folders under root, and the leading slash of
    // "/lead.txt" is dropped.
    EXPECT_EQ(wintest::read_text(root + "\\server\\share\\unc.txt"), "u");
    EXPECT_EQ(wintest::folder_entries(box.path()), std::vector<std::string>{"root"});
}

TEST(WindowsExtract, DriveLetterNamesStayInsideTheRoot) {
    wintest::TempFolder box;
    std::string root = box.path() + "\\root";
    auto r = extract(ZipBuilder().file("C:/evil.txt", "x").build(), root);
    // Windows refuses "C:" as a folder name and Wine accepts it; either way it is below the root.
    EXPECT_EQ(r.error.find("caminho invalido"), std::string::npos) << r.error;
    EXPECT_EQ(wintest::folder_entries(box.path()), std::vector<std::string>{"root"});
    // The drive-relative name must not reach the box itself either.
    EXPECT_FALSE(wintest::is_file(box.path() + "\\evil.txt"));
}

TEST(WindowsExtract, LongPathsAreWritten) {
    wintest::TempFolder box;
    std::string root = box.path() + "\\root";
    std::string name;
    // Each folder adds 23 characters (24 for 10 and 11). Twelve of them plus "arquivo.txt" make
    // 10·23 + 2·24 + 11 = 289 characters, already past MAX_PATH (260) before the temp root is
    // added.
    for (int i = 0; i < 12; ++i) name += "pasta-com-nome-longo-" + std::to_string(i) + "/";
    name += "arquivo.txt";
    auto r = extract(ZipBuilder().file(name, "deep").build(), root);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.count, 1);
}

}  // namespace
}  // namespace zelvo::install

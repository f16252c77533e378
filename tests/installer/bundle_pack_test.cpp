// The bundle packer (a build step) checked through our own reader: folder entries first, Unix modes,
// made on Unix, stored only when deflate does not shrink, and a faithful round trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>
#include <random>

#include "installer/core/engine_rules.h"
#include "installer/core/extract.h"
#include "installer/core/sha256.h"
#include "installer/core/zip_reader.h"
#include "support/temp_dir.h"

namespace zelvo::install {
namespace {

namespace fs = std::filesystem;
using zelvo::test::read_file;
using zelvo::test::write_file;

// Runs the packer script under python3 with the arguments appended as they are, discards its
// stderr, and returns std::system's status; the tests only compare it with zero, so zero means the
// packer exited successfully.
int pack(const std::string& args) {
    // The script path is built from the source directory taken from the environment.
    std::string packer = std::string(std::getenv("ZELVO_SOURCE_DIR")) + "/installer/setup/pack_bundle.py";
    return std::system(("python3 '" + packer + "' " + args + " 2>/dev/null").c_str());
}

TEST(BundlePack, LayoutModesAndMethods) {
    zelvo::test::TempDir dir("zelvo-pack");
    // Seed 3 makes the noise repeatable. Random bytes do not shrink under deflate, while 20000
    // copies of 'a' shrink a lot, so the two contents lead to one stored entry and one deflated
    // entry.
    std::mt19937 gen(3);
    std::string noise(5000, '\0');
    for (auto& c : noise) c = static_cast<char>(gen());
    std::string text(20000, 'a');
    // Files under "tree" land at the archive root. "extra" is merged under payload/ beside
    // tree/payload, with no name in common. "offline" goes under offline/, and engine.exe is
    // placed under a chosen root name.
    write_file(dir / "tree/LEIA-ME_PRIMEIRO.txt", text);
    write_file(dir / "tree/payload/app.ico", noise);
    write_file(dir / "tree/payload/app/assets/topbar/home.png", noise.substr(0, 100));
    write_file(dir / "extra/VERSION.txt", "v");
    write_file(dir / "offline/wheels/a.whl", noise);
    write_file(dir / "offline/offline_manifest.json", "{}");
    write_file(dir / "engine.exe", text);
    std::string out = (dir / "bundle.zip").string();
    // A --tree with no prefix puts the folder's contents at the archive root, and name=path puts
    // them under that name. --file name=path stores one file under the given archive name.
    ASSERT_EQ(pack(out + " --tree " + (dir / "tree").string() + " --tree payload=" + (dir / "extra").string() +
                   " --tree offline=" + (dir / "offline").string() + " --file INSTALL_FULL_WINDOWS_R41.exe=" +
                   (dir / "engine.exe").string()),
              0);

    std::string bytes = read_file(out);
    // The bundle's bytes are viewed as unsigned chars, without a copy, for both the reader and
    // extract_bundle.
    std::span<const unsigned char> block(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string err;
    auto zip = ZipArchive::open(block, err);
    ASSERT_EQ(err, "");
    std::vector<std::string> names;
    for (const auto& e : zip.entries()) {
        names.push_back(e.name);
        // Host system 3 in the version-made-by field is Unix, which is what makes the upper half
        // of the external attributes a Unix mode.
        EXPECT_EQ(e.host_system(), 3) << e.name;
        // 040755 is a folder with rwxr-xr-x and 0100644 a regular file with rw-r--r--; every entry
        // must carry exactly one of the two.
        EXPECT_EQ(e.unix_mode(), e.is_dir() ? 040755u : 0100644u) << e.name;
        if (e.is_dir()) {
            EXPECT_EQ(e.name.back(), '/');
        }
    }
    // The list is a byte-wise sort of full names, which puts each folder entry right before its
    // contents. Uppercase sorts before lowercase, so VERSION.txt comes before app.ico, and '.'
    // sorts before '/', so app.ico comes before app/.
    std::vector<std::string> expected = {"INSTALL_FULL_WINDOWS_R41.exe",
                                         "LEIA-ME_PRIMEIRO.txt",
                                         "offline/",
                                         "offline/offline_manifest.json",
                                         "offline/wheels/",
                                         "offline/wheels/a.whl",
                                         "payload/",
                                         "payload/VERSION.txt",
                                         "payload/app.ico",
                                         "payload/app/",
                                         "payload/app/assets/",
                                         "payload/app/assets/topbar/",
                                         "payload/app/assets/topbar/home.png"};
    EXPECT_EQ(names, expected);
    // Returns the method of the first entry with that name, or 99, which none of the expectations
    // use, so a missing entry fails rather than matches.
    auto method_of = [&](const std::string& name) {
        for (const auto& e : zip.entries())
            if (e.name == name) return e.method;
        return uint16_t{99};
    };
    // Method 8 is deflate and 0 is stored.
    EXPECT_EQ(method_of("LEIA-ME_PRIMEIRO.txt"), 8);
    EXPECT_EQ(method_of("payload/app.ico"), 0);   // random bytes do not shrink
    EXPECT_EQ(method_of("payload/VERSION.txt"), 0);  // one byte does not shrink either
    // The end-of-central-directory record ends with a two-byte comment length, so two zero bytes
    // at the very end mean the comment is empty.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));  // no archive comment

    auto r = extract_bundle(block, (dir / "out").string());
    EXPECT_EQ(r.error, "");
    // Seven files are counted; the six folder entries are created but not counted.
    EXPECT_EQ(r.count, 7);
    EXPECT_EQ(read_file(dir / "out/payload/app.ico"), noise);
    EXPECT_EQ(read_file(dir / "out/INSTALL_FULL_WINDOWS_R41.exe"), text);
}

// Only .dll files under payload/ are listed, matched without regard to case (qwindows.DLL counts).
// Paths are relative to payload/ and sorted. ZELVO_Start.exe and other.dll, which sits outside
// payload/, are left out.
TEST(BundlePack, DigestListCoversThePayloadLibraries) {
    zelvo::test::TempDir dir("zelvo-pack");
    write_file(dir / "tree/payload/Qt6Core.dll", "core");
    write_file(dir / "tree/payload/platforms/qwindows.DLL", "qpa");
    write_file(dir / "tree/payload/ZELVO_Start.exe", "exe");
    write_file(dir / "tree/other.dll", "not payload");
    std::string out = (dir / "bundle.zip").string();
    // --digest-list gives the archive path where the packer writes the list.
    ASSERT_EQ(pack(out + " --tree " + (dir / "tree").string() + " --digest-list payload/qt_runtime_R41.sha256"), 0);
    std::string bytes = read_file(out);
    auto r = extract_bundle({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, (dir / "out").string());
    ASSERT_EQ(r.error, "");
    // The list is read back with the engine's own parser, so the packer's output must match the
    // format the reader accepts.
    auto list = engine::parse_digest_list(read_file(dir / "out/payload/qt_runtime_R41.sha256"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].path, "Qt6Core.dll");
    EXPECT_EQ((*list)[0].sha256, sha256_hex("core"));
    EXPECT_EQ((*list)[1].path, "platforms/qwindows.DLL");
    EXPECT_EQ((*list)[1].sha256, sha256_hex("qpa"));
}

TEST(BundlePack, ANameFromTwoSourcesIsRefused) {
    zelvo::test::TempDir dir("zelvo-pack");
    write_file(dir / "tree/payload/app.ico", "a");
    write_file(dir / "extra/app.ico", "b");
    std::string out = (dir / "bundle.zip").string();
    // Both trees supply payload/app.ico. The packer must fail rather than pick one, and it must
    // leave no file at the output path.
    EXPECT_NE(pack(out + " --tree " + (dir / "tree").string() + " --tree payload=" + (dir / "extra").string()), 0);
    EXPECT_FALSE(fs::exists(out));
}

// A shipping bundle takes only a real player build: every refusal leaves no bundle behind.
TEST(BundlePack, ShippingBundleRefusesStandInsAndAnEmptyDigestList) {
    // The 28-byte marker holds zero bytes, so the explicit length is needed; a plain C string
    // would stop at the first zero.
    const std::string mark("Z\0E\0L\0V\0O\0_\0S\0T\0A\0N\0D\0_\0I\0N\0", 28);
    struct Case {
        const char* what;
        // Each change sets a payload file's content, or removes the file when the content is
        // empty.
        std::vector<std::pair<std::string, std::string>> changes;  // payload file -> content ("" removes)
        bool accepted;
    };
    // Only the unchanged payload is accepted. Each other case breaks one rule: the validator
    // carries the marker, the checker has the same bytes as the player, the validator is absent,
    // both Qt libraries are gone so the list would be empty, or the Qt core is missing from the
    // list.
    const std::vector<Case> cases = {
        {"real payload", {}, true},
        {"stand-in validator", {{"RUNTIME_VALIDATOR.exe", "MZ validator" + mark}}, false},
        {"two identical programs", {{"ZELVO_QT_CHECK.exe", "MZ player"}}, false},
        {"validator missing", {{"RUNTIME_VALIDATOR.exe", ""}}, false},
        {"no Qt library: empty digest list", {{"Qt6Core.dll", ""}, {"platforms/qwindows.dll", ""}}, false},
        {"digest list without the Qt core", {{"Qt6Core.dll", ""}}, false},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case means an earlier case's bundle cannot satisfy the existence
        // check.
        zelvo::test::TempDir dir("zelvo-pack");
        std::map<std::string, std::string> payload = {{"ZELVO_Start.exe", "MZ player"},
                                                      {"RUNTIME_VALIDATOR.exe", "MZ validator"},
                                                      {"ZELVO_QT_CHECK.exe", "MZ qt check"},
                                                      {"Qt6Core.dll", "core"},
                                                      {"platforms/qwindows.dll", "qpa"}};
        for (const auto& [name, content] : c.changes) {
            if (content.empty())
                payload.erase(name);
            else
                payload[name] = content;
        }
        for (const auto& [name, content] : payload) write_file(dir / "payload" / name, content);
        write_file(dir / "engine.exe", "MZ engine");
        std::string out = (dir / "bundle.zip").string();
        int rc = pack(out + " --tree payload=" + (dir / "payload").string() + " --file INSTALL_FULL_WINDOWS_R41.exe=" +
                      (dir / "engine.exe").string() + " --digest-list payload/qt_runtime_R41.sha256 --shipping");
        // The exit status and the bundle's presence must both match, so a refusal that still
        // leaves a file fails the test.
        EXPECT_EQ(rc == 0, c.accepted) << c.what;
        EXPECT_EQ(fs::exists(out), c.accepted) << c.what;
    }
}

}  // namespace
}  // namespace zelvo::install

// The setup executable run as a user would: its console text, exit code, the extraction folder it
// leaves or removes, what the engine receives, and the resources Windows reads from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/version.h"
#include "installer/core/setup_text.h"
#include "installer/core/win_text.h"
#include "installer/core/zip_reader.h"
#include "windows_test_support.h"

namespace zelvo::install {
namespace {

namespace text = setup_text;
using wintest::folder_entries;
using wintest::read_text;
using wintest::TempFolder;
using wintest::write_text;

// The exact banner the setup prints, built from the shared text constants and the version and
// revision strings.
std::string banner() {
    return std::string(text::kRule) + "  ZELVO STREAM PLAYER " ZELVO_VERSION_STRING " R" ZELVO_REVISION_STRING "  -  INSTALADOR COMPLETO\n" + text::kMakerAddress +
           text::kRule + text::kBannerLines;
}

// Counts only file entries of the built bundle; the setup's "preparing" line must show this
// number. A failed open is not checked here.
int64_t bundle_file_count() {
    std::string zip = read_text(wintest::bin_folder() + "\\bundle.zip");
    std::string err;
    auto archive = ZipArchive::open({reinterpret_cast<const unsigned char*>(zip.data()), zip.size()}, err);
    int64_t n = 0;
    for (const auto& e : archive.entries()) n += e.is_dir() ? 0 : 1;
    return n;
}

// rfind(prefix, 0) == 0 is a starts-with test, picking only the setup's extraction folders in tmp.
std::vector<std::string> extraction_folders(const std::string& tmp) {
    std::vector<std::string> found;
    for (const auto& name : folder_entries(tmp))
        if (name.rfind(text::kFolderPrefix, 0) == 0) found.push_back(tmp + "\\" + name);
    return found;
}

// Each test gets a fresh work folder; its tmp subfolder serves as TMP and TEMP so extraction
// folders land where the test can list them, and the test engine writes its key=value report to
// report.
struct SetupRun : ::testing::Test {
    TempFolder work;
    std::string tmp = work.path() + "\\tmp";
    std::string report = work.path() + "\\report.txt";
    std::string setup = wintest::bin_folder() + "\\ZELVO_Stream_Player_Setup_v" ZELVO_VERSION_STRING "_test.exe";
    void SetUp() override { CreateDirectoryW(widen(tmp).c_str(), nullptr); }
    // Always adds TMP, TEMP and the report path after the caller's variables.
    wintest::RunResult run(std::vector<std::pair<std::string, std::string>> env, const std::string& input = "") {
        env.emplace_back("TMP", tmp);
        env.emplace_back("TEMP", tmp);
        env.emplace_back("ZELVO_TEST_REPORT", report);
        return wintest::run_program(setup, env, input, work.path());
    }
};

TEST_F(SetupRun, SuccessPrintsOneCountLineHandsOverAndLeavesNothing) {
    // An inherited zelvo_setup_dir is set to a stale path; the report must still give the setup's
    // own folder, so the setup sets it itself.
    auto r = run({{"zelvo_setup_dir", "C:\\stale"}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0u);
    std::string expected = banner() + text::kPreparing + std::to_string(bundle_file_count()) + text::kCountSuffix +
                           "MOTOR DE TESTE\n" + text::kSuccess + text::kPausePrompt;
    EXPECT_EQ(r.output, expected);
    // The first and last positions match only if the phrase appears once.
    EXPECT_EQ(r.output.find("arquivos prontos."), r.output.rfind("arquivos prontos."));
    EXPECT_TRUE(extraction_folders(tmp).empty());

    auto lines = wintest::key_values(read_text(report));
    const std::string& cwd = lines["cwd"];
    EXPECT_EQ(cwd.rfind(tmp + "\\" + text::kFolderPrefix, 0), 0u) << cwd;
    // The part of cwd after tmp, a backslash and the prefix: for a folder named prefix + "1234" it
    // is "1234", which must be non-empty and all digits.
    std::string suffix = cwd.substr(tmp.size() + 1 + std::string(text::kFolderPrefix).size());
    EXPECT_FALSE(suffix.empty());
    EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << suffix;
    EXPECT_EQ(lines["exe"], cwd + "\\INSTALL_FULL_WINDOWS_R41.exe");
    EXPECT_EQ(lines["args"], "0");
    EXPECT_EQ(lines["setup_dir"], wintest::bin_folder());
    EXPECT_EQ(lines["setup_dir_entries"], "1");
}

TEST_F(SetupRun, EngineFailureShowsTheFailureScreenAndKeepsTheFolder) {
    auto r = run({{"ZELVO_TEST_ENGINE_EXIT", "1"}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1u);
    std::string screen = std::string("MOTOR DE TESTE\n") + text::kFailureHeading +
                         "A instalacao nao foi concluida: exit status 1\n" + text::kLogHint + text::kPausePrompt;
    ASSERT_GE(r.output.size(), screen.size());
    // Only the tail is compared, since the banner and count line come first.
    EXPECT_EQ(r.output.substr(r.output.size() - screen.size()), screen);
    auto left = extraction_folders(tmp);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(wintest::is_file(left[0] + "\\INSTALL_FULL_WINDOWS_R41.exe"));
    EXPECT_TRUE(wintest::is_file(left[0] + "\\payload\\app.ico"));
}

TEST_F(SetupRun, LargeExitCodesAreShownUnsigned) {
    // 3221225477 is above 2147483647, so a signed print would show a negative number; the setup
    // itself still exits 1.
    auto r = run({{"ZELVO_TEST_ENGINE_EXIT", "3221225477"}});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.output.find("A instalacao nao foi concluida: exit status 3221225477\n"), std::string::npos);
}

TEST_F(SetupRun, FolderThatCannotBeMadeFailsBeforeExtraction) {
    // "plain" is a file, so no folder can be made under plain\sub: the run must fail with the
    // mkdir message before "preparing" text, yet still end with the pause prompt.
    write_text(work.path() + "\\plain", "x");
    std::vector<std::pair<std::string, std::string>> env = {{"TMP", work.path() + "\\plain\\sub"},
                                                           {"TEMP", work.path() + "\\plain\\sub"}};
    auto r = wintest::run_program(setup, env, "", work.path());
    EXPECT_EQ(r.exit_code, 1u);
    std::string head = banner() + text::kFailureHeading + text::kFolderFailed + "mkdir " + work.path() +
                       "\\plain\\sub\\" + text::kFolderPrefix;
    EXPECT_EQ(r.output.substr(0, head.size()), head);
    EXPECT_EQ(r.output.find(text::kPreparing), std::string::npos);
    EXPECT_EQ(r.output.substr(r.output.size() - std::string(text::kPausePrompt).size()), text::kPausePrompt);
}

TEST_F(SetupRun, PauseWaitsForTheLineFeed) {
    auto r = wintest::run_program_waiting_for_enter(setup, {{"TMP", tmp}, {"TEMP", tmp}}, work.path(),
                                                     "INSTALACAO FINALIZADA");
    // True when the setup was still alive at the prompt, so it waited for Enter rather than
    // exiting on its own.
    EXPECT_TRUE(r.still_running_before_enter);
    EXPECT_FALSE(r.run.timed_out);
    EXPECT_EQ(r.run.exit_code, 0u);
    EXPECT_TRUE(extraction_folders(tmp).empty());
}

TEST(SetupResources, VersionResourceReadsBack) {
    std::wstring exe = widen(wintest::bin_folder() + "\\ZELVO_Stream_Player_Setup_v" ZELVO_VERSION_STRING "_test.exe");
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // (2 << 16) | 1 and (50 << 16) | 41 make the fixed version 2.1.50.41.
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 1u);
    EXPECT_EQ(fixed->dwFileVersionLS, (50u << 16) | 41u);
    EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, (50u << 16) | 41u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT));
    // No flag is set among those marked valid.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    // len is in bytes here; 4 bytes hold one pair of WORDs.
    ASSERT_GE(len, 4u);
    EXPECT_EQ(translation[0], 0x0416);
    EXPECT_EQ(translation[1], 0x04B0);
    const std::pair<const wchar_t*, const char*> values[] = {
        {L"FileVersion", ZELVO_VERSION_STRING "." ZELVO_REVISION_STRING},
        {L"ProductVersion", ZELVO_VERSION_STRING " R" ZELVO_REVISION_STRING},
        {L"FileDescription", "Instalador do ZELVO Stream Player"},
        {L"InternalName", "ZELVOStreamPlayerSetup"},
        {L"OriginalFilename", "ZELVO_Stream_Player_Setup_v" ZELVO_VERSION_STRING ".exe"},
        {L"ProductName", "ZELVO Stream Player"},
    };
    for (const auto& [key, expected] : values) {
        wchar_t* value = nullptr;
        std::wstring path = std::wstring(L"\\StringFileInfo\\041604B0\\") + key;
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << narrow(key);
        // len counts characters including the terminator, so len - 1 drops it; a len of 0 gives an
        // empty string.
        EXPECT_EQ(narrow(std::wstring(value, len > 0 ? len - 1 : 0)), expected) << narrow(key);
    }
    for (const wchar_t* key : {L"CompanyName", L"LegalCopyright"}) {
        wchar_t* value = nullptr;
        std::wstring path = std::wstring(L"\\StringFileInfo\\041604B0\\") + key;
        // Only presence and at least one character beyond the terminator are required; the text
        // itself is not checked.
        EXPECT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) && len > 1);
    }
}

TEST(SetupResources, CarriesTheBundleAsBuilt) {
    std::string exe = read_text(wintest::bin_folder() + "\\ZELVO_Stream_Player_Setup_v" ZELVO_VERSION_STRING "_test.exe");
    std::string zip = read_text(wintest::bin_folder() + "\\bundle.zip");
    ASSERT_FALSE(zip.empty());
    // The built zip bytes must appear unchanged somewhere in the executable.
    EXPECT_NE(exe.find(zip), std::string::npos);
}

#pragma pack(push, 2)
// Packed to 2 so each record is 14 bytes (4 + 2 + 2 + 4 + 2), the size of each entry in a group
// icon resource after its 6-byte header.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(SetupResources, ManifestAndIconGroup) {
    std::wstring exe = widen(wintest::bin_folder() + "\\ZELVO_Stream_Player_Setup_v" ZELVO_VERSION_STRING "_test.exe");
    // Loaded as data only, so no code in it runs but its resources can be found.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    // Resource type 24 is RT_MANIFEST, id 1.
    HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(res, nullptr);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, res))), SizeofResource(image, res));
    for (const char* part : {"name=\"ZELVOApps.ZELVOStreamPlayer.Setup\"", "version=\"2.1.42.35\"",
                             "processorArchitecture=\"amd64\"", "level=\"asInvoker\"", "uiAccess=\"false\"",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<description>ZELVO Stream Player Setup</description>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(res, nullptr);
    auto* group = static_cast<const BYTE*>(LockResource(LoadResource(image, res)));
    // The entry count is the WORD at offset 4 of the 6-byte header.
    WORD count = *reinterpret_cast<const WORD*>(group + 4);
    ASSERT_EQ(count, 7);
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        GroupIconEntry e;
        // Entry i starts at 6 + i * 14 bytes; memcpy copies it out instead of reading it in place
        // through a cast pointer.
        std::memcpy(&e, group + 6 + i * sizeof(GroupIconEntry), sizeof e);
        // A width byte of 0 stands for 256.
        EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]);
        EXPECT_EQ(e.bit_count, 32);
        HRSRC icon = FindResourceW(image, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));  // RT_ICON
        ASSERT_NE(icon, nullptr);
        auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(image, icon)));
        // Each icon image must be stored as PNG, checked by its first four bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "\x89PNG");
    }
    FreeLibrary(image);
}

}  // namespace
}  // namespace zelvo::install

// Step 2 and the registration steps of an install, the repair tool and the uninstaller, under Wine.
#include <nlohmann/json.hpp>

#include <set>

#include "core/version.h"
#include "engine_run.h"
#include "installer/core/tools_text.h"
#include "installer/win/win_app.h"

namespace zelvo::install::enginetest {
namespace {

// Read under HKEY_CURRENT_USER; the failed-install test deletes this whole tree first so a
// leftover entry cannot satisfy it.
const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELVOStreamPlayer";

bool is_folder(const std::string& path) {
    DWORD a = GetFileAttributesW(widen(path).c_str());
    // False both for a missing path (INVALID_FILE_ATTRIBUTES) and for a plain file.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Every value of the uninstall key as name -> data; nullopt when the key is missing.
std::optional<std::map<std::string, std::string>> uninstall_values() {
    HKEY key = nullptr;
    // Only a failed open gives nullopt; an existing key with no values gives an empty map.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::map<std::string, std::string> out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_len = 256, type = 0, size = 0;
        // This first call passes no data buffer, only to learn the value's name, type and size in
        // bytes; the loop ends on the first non-success, which at the end of the values is
        // ERROR_NO_MORE_ITEMS.
        if (RegEnumValueW(key, i, name, &name_len, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        // Bytes are halved into wchar_t plus one spare, so stored text without a terminator still
        // ends in one; 12 bytes give 7 characters.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        // The first call overwrote name_len with the name's length, so it is reset to the buffer
        // size.
        name_len = 256;
        RegEnumValueW(key, i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // Cuts at the first NUL, dropping the stored terminator and the spare character.
        data.resize(wcsnlen(data.c_str(), data.size()));
        // Values that are not REG_SZ compare as "<type N>", so a DWORD value shows as "<type 4>"
        // and would fail the exact map check.
        out[narrow(name)] = type == REG_SZ ? narrow(data) : "<type " + std::to_string(type) + ">";
    }
    RegCloseKey(key);
    return out;
}

// Every file below folder with its size, as the test sees them.
void list_files(const std::string& folder, std::set<std::pair<std::string, uint64_t>>& out) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(widen(folder + "\\*").c_str(), &d);
    // A missing folder adds nothing.
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = narrow(d.cFileName);
        if (name == "." || name == "..") continue;
        // Folders are entered but never listed themselves, so only files with their 64-bit sizes
        // end up in the set.
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            list_files(folder + "\\" + name, out);
        else
            out.insert({folder + "\\" + name, (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow});
    } while (FindNextFileW(h, &d));
    FindClose(h);
}

// "a","b" lines of the inventory (no field there holds a quote).
std::set<std::pair<std::string, uint64_t>> csv_rows(const std::vector<std::string>& lines) {
    std::set<std::pair<std::string, uint64_t>> rows;
    // Starts at 1 to skip the header row.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // Splits at the last "\",\"" so a comma inside a path does not split it; for
        // "\"X\",\"12\"", mid is 2, giving "X" and substr(5, 2), "12".
        size_t mid = l.rfind("\",\"");
        rows.insert({l.substr(1, mid - 1), std::stoull(l.substr(mid + 3, l.size() - mid - 4))});
    }
    return rows;
}

std::string desktop_link() { return win::u8(win::known_folder(FOLDERID_Desktop) / L"ZELVO Stream Player.lnk"); }
std::string start_menu_folder() {
    return win::u8(win::known_folder(FOLDERID_StartMenu) / L"Programs" / L"ZELVO Stream Player");
}

class Registration : public EngineRun {
protected:
    // A command file of the install run by cmd.exe from the install folder, as its Start menu shortcut
    // runs it (Wine's cmd cannot take a quoted path holding "&" after /c, so the name goes alone).
    wintest::RunResult run_command_file(const std::string& name, const std::string& input) {
        return wintest::run_program("C:\\windows\\system32\\cmd.exe", {{"LOCALAPPDATA", local}}, input, install,
                                    "/c " + name);
    }
    // Polls every 100 ms, seconds * 10 times, returning true as soon as the folder is gone; 30
    // gives up to 300 checks, about 30 s.
    bool folder_gone_within(const std::string& folder, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (!is_folder(folder)) return true;
            Sleep(100);
        }
        return false;
    }
};

TEST_F(Registration, InstallWritesToolsEntryAndInventoryAndAReinstallStartsClean) {
    auto r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;

    auto values = uninstall_values();
    ASSERT_TRUE(values);
    std::map<std::string, std::string> want = {
        {"DisplayName", "ZELVO Stream Player"},
        {"DisplayVersion", ZELVO_VERSION_STRING},
        {"Publisher", "ZELVO"},
        {"InstallLocation", install},
        {"DisplayIcon", install + "\\ZELVO_Stream_Player_v" ZELVO_VERSION_STRING ".ico"},
        {"UninstallString", "\"" + install + "\\DESINSTALAR_ZELVO_STREAM_PLAYER.bat\""},
    };
    // Comparing whole maps also fails on any extra value in the key, not just a wrong one.
    EXPECT_EQ(*values, want);

    EXPECT_EQ(read_text(install + "\\ZELVO_Stream_Player_v" ZELVO_VERSION_STRING ".ico"), read_text(host(ZELVO_APP_ICON)));
    EXPECT_TRUE(is_folder(install + "\\runtime"));
    EXPECT_EQ(read_text(install + "\\REPARAR_RUNTIME.bat"), "@echo off\r\n\"%~dp0REPARAR_RUNTIME.exe\"\r\npause\r\n");
    EXPECT_EQ(read_text(install + "\\DESINSTALAR_ZELVO_STREAM_PLAYER.bat"),
              "@echo off\r\n\"%~dp0UNINSTALL_ZELVO_STREAM_PLAYER.exe\"\r\n");

    // The key set below is compared exactly, so a missing or added field fails.
    auto info = nlohmann::json::parse(read_text(install + "\\install_info_R41.json"));
    std::set<std::string> keys;
    for (const auto& [k, v] : info.items()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"app", "version", "revision", "installed_at", "install_dir", "runtime", "qt",
                                           "vlc", "cache_dir", "log"}));
    EXPECT_EQ(info["install_dir"], install);
    EXPECT_EQ(info["revision"], "FULL-R41-SONOS");
    EXPECT_EQ(info["qt"], "6.9.2");  // as the stand-in Qt check prints it
    EXPECT_EQ(info["log"], data + "\\portable_windows_setup_R41.log");
    // A local time with seven fractional digits and a UTC offset, such as
    // 2024-01-02T03:04:05.1234567+00:00.
    EXPECT_TRUE(std::regex_match(info["installed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d)")));

    std::string csv = read_text(data + "\\installed_files_R41.csv");
    // The inventory must open with the UTF-8 byte order mark, which is stripped before splitting
    // lines.
    ASSERT_EQ(csv.compare(0, 3, "\xEF\xBB\xBF"), 0);
    auto lines = lines_of(csv.substr(3));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "\"FullName\",\"Length\"");
    std::set<std::pair<std::string, uint64_t>> on_disk;
    list_files(install, on_disk);
    // A set cannot see duplicates, so the line count below is what catches a file listed twice.
    EXPECT_EQ(csv_rows(lines), on_disk);
    EXPECT_EQ(lines.size(), on_disk.size() + 1) << "no file twice";
    EXPECT_GT(on_disk.size(), 10u);

    // The newline answers the command file's pause.
    auto repair = run_command_file("REPARAR_RUNTIME.bat", "\n");
    EXPECT_EQ(lines_of(repair.output).at(0), tools_text::kRepair1) << repair.output;
    EXPECT_TRUE(has(repair.output, std::string(tools_text::kRepair2) + "\r\nLogs: " + data + "\r\n")) << repair.output;

    // A reinstall rebuilds the install folder and leaves the data folder alone.
    write_text(install + "\\minhas notas.txt", "user file");
    // One user file in each folder: only the data folder's should survive the reinstall.
    write_text(data + "\\favorites.json", "[]");
    r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_FALSE(is_file(install + "\\minhas notas.txt"));
    EXPECT_EQ(read_text(data + "\\favorites.json"), "[]");
    // The inventory is rewritten from the rebuilt folder, so the removed user file is not listed.
    EXPECT_FALSE(has(read_text(data + "\\installed_files_R41.csv"), "minhas notas"));
}

// Install through the test setup (its bundle carries the engine's test build, the real generator and
// tools and stand-in player programs), use the player, uninstall.
TEST_F(Registration, FullCycleThroughTheSetup) {
    // The engine download base points at the loopback server, and the other variables supply the
    // free space the engine sees, the player report path and a passing validator.
    auto r = wintest::run_program(host(ZELVO_SETUP_EXE),
                                  {{"LOCALAPPDATA", local}, {"TEMP", temp}, {"TMP", temp},
                                   {"ZELVO_ENGINE_URL_BASE", server->base()},
                                   {"ZELVO_ENGINE_TEST_FREE_BYTES", "1572864000"},
                                   {"ZELVO_TEST_PLAYER_REPORT", player_report}, {"ZELVO_TEST_VALIDATOR", "ok"}},
                                  "\n", work.path());
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(has(r.output, text::kBanner));
    EXPECT_TRUE(has(r.output, "CHECK OK: libVLC portatil"));
    EXPECT_TRUE(has(r.output, "INSTALACAO FINALIZADA"));
    EXPECT_FALSE(has(r.output, "OK: " + desktop_link())) << "the generator runs quietly";
    EXPECT_EQ(step_log(), kNineSteps);
    EXPECT_TRUE(is_file(player_report));

    std::string icon = install + "\\ZELVO_Stream_Player_v" ZELVO_VERSION_STRING ".ico";
    auto link = wintest::read_shortcut(desktop_link());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, install + "\\ZELVO_Start.exe");
    EXPECT_EQ(link->arguments, "");
    EXPECT_EQ(link->working_dir, install);
    EXPECT_EQ(link->icon_path, icon);
    EXPECT_EQ(link->icon_index, 0);
    EXPECT_EQ(link->show_cmd, 3);
    EXPECT_EQ(link->description, "ZELVO Stream Player v" ZELVO_VERSION_STRING);
    std::set<std::string> menu;
    // A set, so the shortcut order on disk does not matter.
    for (const auto& name : wintest::folder_entries(start_menu_folder())) menu.insert(name);
    EXPECT_EQ(menu, (std::set<std::string>{"ZELVO Stream Player.lnk", "ZELVO Stream Player - Diagnostico.lnk",
                                           "ZELVO Stream Player - Reparar Runtime.lnk",
                                           "Desinstalar ZELVO Stream Player.lnk",
                                           "ZELVO Stream Player - Atualizar Atalhos.lnk"}));
    auto uninstall_link = wintest::read_shortcut(start_menu_folder() + "\\Desinstalar ZELVO Stream Player.lnk");
    ASSERT_TRUE(uninstall_link);
    EXPECT_EQ(uninstall_link->target, install + "\\DESINSTALAR_ZELVO_STREAM_PLAYER.bat");
    EXPECT_EQ(uninstall_values().value()["DisplayIcon"], icon);

    // Use: the player started with detailed logging from its diagnostic command file.
    auto diag = run_command_file("ABRIR_COM_DIAGNOSTICO.bat", "\n");
    std::string diag_log = read_text(data + "\\manual_diagnostic.log");
    EXPECT_TRUE(has(diag_log, "==== STARTUP ====")) << diag.output;
    EXPECT_TRUE(has(diag_log, "ZELVO_DEBUG=1")) << diag_log;
    // Gives the data folder user content, so removing it below shows the "S" answer was taken.
    write_text(data + "\\favorites.json", "[]");

    auto u = run_command_file("DESINSTALAR_ZELVO_STREAM_PLAYER.bat", "S\n");
    EXPECT_EQ(u.exit_code, 0u) << u.output;
    EXPECT_FALSE(is_file(desktop_link()));
    EXPECT_FALSE(is_folder(start_menu_folder()));
    EXPECT_FALSE(uninstall_values());
    EXPECT_FALSE(is_folder(data));
    // The install folder goes only after the uninstaller itself ends, so it is polled for up to 30
    // s.
    EXPECT_TRUE(folder_gone_within(install, 30));
}

// Three runs, each with one more payload file deleted; each must exit 1 with its own message.
TEST_F(Registration, PayloadWithoutThePlayerTheIconOrTheGenerator) {
    // The payload here has no icon.png, VERSION.txt or README_NATIVE.txt: the installs above need none.
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    DeleteFileW(widen(bundle + "\\payload\\app.ico").c_str());
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "ERRO AO ATUALIZAR ATALHOS: Icone oficial nao encontrado em " + install)) << r.output;
    EXPECT_TRUE(has(r.output, engine_text::kShortcutsFailed));
    EXPECT_FALSE(uninstall_values()) << "no entry for a failed install";

    DeleteFileW(widen(bundle + "\\payload\\GERAR_ATALHOS_ZELVO.exe").c_str());
    r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, engine_text::kNoShortcutTool)) << r.output;

    DeleteFileW(widen(bundle + "\\payload\\ZELVO_Start.exe").c_str());
    r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "payload\\ZELVO_Start.exe ausente.")) << r.output;
    // With the player program missing the run stops after step 2.
    EXPECT_EQ(step_log(), (std::vector<std::string>{text::kStep1, text::kStep2}));
}

TEST_F(Registration, UninstallRemovesEverythingAndTheDataOnlyOnYes) {
    struct Case {
        std::string answer;
        bool data_deleted;
    };
    // Only "sim" deletes the data folder; "n" and an empty answer keep it.
    for (const Case& c : {Case{"sim", true}, Case{"n", false}, Case{"", false}}) {
        SCOPED_TRACE("answer '" + c.answer + "'");
        auto r = engine();
        ASSERT_EQ(r.exit_code, 0u) << r.output;
        write_text(data + "\\favorites.json", "[]");
        // Placeholder shortcut files, so their removal is checked whatever the generator made.
        CreateDirectoryW(widen(start_menu_folder()).c_str(), nullptr);
        write_text(start_menu_folder() + "\\ZELVO Stream Player.lnk", "x");
        write_text(desktop_link(), "x");
        // A running player from the install folder, which the uninstaller must stop before
        // removing it.
        HANDLE player = start_player(install + "\\ZELVO_Start.exe", "\"" + install + "\\ZELVO_Start.exe\"");
        ASSERT_TRUE(player);

        EXPECT_EQ(uninstall_values().value()["UninstallString"],
                  "\"" + install + "\\DESINSTALAR_ZELVO_STREAM_PLAYER.bat\"");
        auto u = run_command_file("DESINSTALAR_ZELVO_STREAM_PLAYER.bat", c.answer + "\n");
        EXPECT_EQ(u.exit_code, 0u) << u.output;
        EXPECT_TRUE(has(u.output, tools_text::kAskData)) << u.output;
        // A zero timeout only tests whether the process has already ended.
        EXPECT_EQ(WaitForSingleObject(player, 0), WAIT_OBJECT_0) << "the running player was stopped";
        CloseHandle(player);
        EXPECT_FALSE(uninstall_values());
        EXPECT_FALSE(is_file(desktop_link()));
        EXPECT_FALSE(is_folder(start_menu_folder()));
        EXPECT_EQ(is_folder(data), !c.data_deleted);
        EXPECT_TRUE(folder_gone_within(install, 30)) << "the install folder is removed after the uninstaller ends";
        EXPECT_TRUE(is_file(downloads + "\\vlc-3.0.24-win64.zip")) << "the installer cache stays";
    }
    // Each uninstall deletes the finished copies of earlier ones.
    int copies = 0;
    // Counts entries in the temp folder whose names start with the uninstaller's copy prefix;
    // after three uninstalls at most one may remain.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        copies += e.path().filename().wstring().rfind(L"ZELVO_uninstall_", 0) == 0;
    EXPECT_LE(copies, 1);
}

TEST_F(Registration, UninstallerCopiedElsewhereRemovesNoFolder) {
    // A folder outside the install, holding a copy of the uninstaller and a user file.
    std::string elsewhere = user + "\\Desktop copy";
    CreateDirectoryW(widen(elsewhere).c_str(), nullptr);
    copy(host(ZELVO_UNINSTALL_EXE), elsewhere + "\\UNINSTALL_ZELVO_STREAM_PLAYER.exe");
    write_text(elsewhere + "\\documento.txt", "keep me");
    auto u = wintest::run_program(elsewhere + "\\UNINSTALL_ZELVO_STREAM_PLAYER.exe", {{"LOCALAPPDATA", local}}, "n\n",
                                  work.path());
    EXPECT_EQ(u.exit_code, 0u);
    // Gives any removal started when the uninstaller ends time to happen before the user file is
    // checked.
    Sleep(3000);
    EXPECT_TRUE(is_file(elsewhere + "\\documento.txt"));
}

}  // namespace
}  // namespace zelvo::install::enginetest

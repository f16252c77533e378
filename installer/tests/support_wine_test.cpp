// The bundle's command files run by Wine's cmd from an unpacked bundle, with the support program
// SUPORTE_ZELVO_R41.exe. The bundle and the local application data folder sit below a folder whose name
// holds a blank, "&" and "^": a command file that leaves a path unquoted breaks there.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "core/version.h"
#include "installer/core/extract.h"
#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"
#include "installer/core/zip_reader.h"
#include "loopback_server.h"
#include "windows_test_support.h"

namespace zelvo::install {
namespace {

using wintest::host_path;
using wintest::is_file;
using wintest::lines_of;
using wintest::read_text;
using wintest::TempFolder;
using wintest::write_text;

using wintest::has;

void make_dirs_or_fail(const std::string& path) { ASSERT_EQ(make_dirs(path), "") << path; }

void copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) << from << " -> " << to;
}

std::string desktop_folder() {
    PWSTR raw = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &raw))) out = narrow(raw);
    CoTaskMemFree(raw);
    return out;
}

// Entry name -> content of every entry of a ZIP file.
std::map<std::string, std::string> zip_contents(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string bytes = read_text(path);
    std::string error;
    auto zip = ZipArchive::open({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, error);
    EXPECT_EQ(error, "") << path;
    for (const ZipEntry& e : zip.entries()) {
        auto stream = zip.open_entry(e, error);
        std::string data;
        unsigned char buf[4096];
        while (stream)
            if (size_t n = stream->read(buf, sizeof buf, error)) data.append(reinterpret_cast<char*>(buf), n);
            else break;
        EXPECT_EQ(error, "") << e.name;
        out[e.name] = data;
    }
    return out;
}

std::set<std::string> names_of(const std::map<std::string, std::string>& entries) {
    std::set<std::string> out;
    for (const auto& [name, data] : entries) out.insert(name);
    return out;
}

class CommandFiles : public ::testing::Test {
protected:
    TempFolder work;
    std::string root = work.path() + "\\Ana & Bia^s";
    std::string bundle = root + "\\ZELVO R41";
    std::string local = root + "\\Local";
    std::string install = local + "\\Programs\\ZELVO Stream Player";
    std::string data = local + "\\ZELVOStreamPlayerNative";
    std::string desktop = desktop_folder();
    std::string archive = desktop + "\\ZELVO_Stream_Player_LOGS.zip";

    void SetUp() override {
        ASSERT_FALSE(desktop.empty());
        // The prefix's desktop is shared by every case of the run.
        remove_tree(desktop + "\\ZELVO_Stream_Player_LOGS");
        remove_tree(archive);
        make_dirs_or_fail(local);
        std::string zip = read_text(host_path(ZELVO_TEST_BUNDLE));
        ExtractResult r = extract_bundle({reinterpret_cast<const unsigned char*>(zip.data()), zip.size()}, bundle);
        ASSERT_EQ(r.error, "");
    }

    // A command file of the unpacked bundle, run as Explorer runs it, with ENTER for every pause.
    wintest::RunResult run(const std::string& file, std::vector<std::pair<std::string, std::string>> env = {}) {
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        env.insert(env.begin(), {"LOCALAPPDATA", local});
        auto r = wintest::run_program(narrow(system) + "\\cmd.exe", env, "\n\n\n\n", work.path(),
                                      "/c \"\"" + file + "\"\"");
        EXPECT_FALSE(r.timed_out) << file;
        return r;
    }

    // The player's programs as an install leaves them, played by the stand-in program.
    void fake_install() {
        make_dirs_or_fail(install + "\\runtime\\vlc\\plugins");
        for (const char* name : {"ZELVO_Start.exe", "RUNTIME_VALIDATOR.exe", "ZELVO_QT_CHECK.exe"})
            copy(host_path(ZELVO_STAND_IN_PROGRAM), install + "\\" + name);
        copy(bundle + "\\payload\\ABRIR_COM_DIAGNOSTICO.bat", install + "\\ABRIR_COM_DIAGNOSTICO.bat");
        copy(host_path(ZELVO_LIBVLC_CHECK), install + "\\LIBVLC_CHECK_R41.exe");
        copy(host_path(ZELVO_FAKE_LIBVLC), install + "\\runtime\\vlc\\libvlc.dll");
        write_text(install + "\\VERSION.txt", "ZELVO Stream Player 2.1.50\r\n");
    }
};

TEST_F(CommandFiles, LogCollectionTakesOnlyLogsAndASecondRunReplacesTheFirst) {
    make_dirs_or_fail(data + "\\complete_suite");
    make_dirs_or_fail(data + "\\cache");
    make_dirs_or_fail(install);
    const std::pair<const char*, const char*> files[] = {
        {"app.log", "first log"},
        {"app.log.1", "older log"},
        {"notes.txt", "notes"},
        {"installed_files_R41.csv", "\"FullName\",\"Length\""},
        {"runtime_validation_detailed.json", "{\"ok\":true}"},
        {"complete_suite\\epg_error.log", "guide error"},
        // Never collected:
        {"settings.json", "{}"},
        {"playlists.json", "[{\"url\":\"http://user:secret@example.invalid/list.m3u\"}]"},
        {"provider.json", "{\"password\":\"secret\"}"},
        {"x.logx", "not a log"},
        {"cache\\old.log", "subfolder log"},
        {"complete_suite\\other.log", "subfolder log"},
    };
    for (const auto& [name, text] : files) write_text(data + "\\" + name, text);
    write_text(install + "\\install_info_R41.json", "{\"version\":\"2.1.50\"}");

    auto r = run(bundle + "\\COLETAR_LOGS.bat");
    EXPECT_TRUE(has(r.output, "Logs criados em: " + archive + "\r\n")) << r.output;
    EXPECT_TRUE(has(r.output, "(listas, senhas e tokens nao sao incluidos)\r\n"));
    auto first = zip_contents(archive);
    EXPECT_EQ(names_of(first),
              (std::set<std::string>{"app.log", "app.log.1", "notes.txt", "installed_files_R41.csv",
                                     "runtime_validation_detailed.json", "complete_suite/", "complete_suite/epg_error.log",
                                     "install_info_R41.json"}));
    EXPECT_EQ(first["app.log"], "first log");
    EXPECT_EQ(first["complete_suite/epg_error.log"], "guide error");
    EXPECT_EQ(first["install_info_R41.json"], "{\"version\":\"2.1.50\"}");

    // Second collection: what has gone from the data folder is gone from the archive too.
    DeleteFileW(widen(data + "\\notes.txt").c_str());
    DeleteFileW(widen(data + "\\complete_suite\\epg_error.log").c_str());
    write_text(data + "\\app.log", "second log");
    write_text(data + "\\later.LOG", "new");
    r = run(bundle + "\\COLETAR_LOGS.bat");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    auto second = zip_contents(archive);
    EXPECT_EQ(names_of(second), (std::set<std::string>{"app.log", "app.log.1", "later.LOG", "installed_files_R41.csv",
                                                       "runtime_validation_detailed.json", "install_info_R41.json"}));
    EXPECT_EQ(second["app.log"], "second log");
    EXPECT_FALSE(is_file(archive + ".tmp"));
    EXPECT_EQ(read_text(desktop + "\\ZELVO_Stream_Player_LOGS\\app.log"), "second log");
    EXPECT_FALSE(is_file(desktop + "\\ZELVO_Stream_Player_LOGS\\notes.txt"));
}

TEST_F(CommandFiles, LogCollectionWithoutADataFolderAndWhenTheArchiveCannotBeWritten) {
    auto r = run(bundle + "\\COLETAR_LOGS.bat");
    EXPECT_TRUE(has(r.output, "Logs criados em: " + archive)) << r.output;
    EXPECT_TRUE(zip_contents(archive).empty());

    make_dirs_or_fail(install);
    write_text(install + "\\install_info_R41.json", "{}");
    run(bundle + "\\COLETAR_LOGS.bat");
    EXPECT_EQ(names_of(zip_contents(archive)), std::set<std::string>{"install_info_R41.json"});

    // A folder where the archive goes: the run says why and leaves no partial archive behind.
    DeleteFileW(widen(archive).c_str());
    make_dirs_or_fail(archive + "\\kept");
    auto failed = run(bundle + "\\COLETAR_LOGS.bat");
    EXPECT_TRUE(has(failed.output, "ERRO: rename " + archive + ".tmp: ")) << failed.output;
    EXPECT_FALSE(has(failed.output, "Logs criados em:"));
    EXPECT_FALSE(is_file(archive + ".tmp"));
    EXPECT_NE(GetFileAttributesW(widen(archive + "\\kept").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CommandFiles, PreCheckPrintsTheMachineAndProbesEverySite) {
    wintest::LoopbackServer server;
    server.serve("/", "home page");
    const std::string base = server.base();
    auto r = run(bundle + "\\VERIFICAR_AMBIENTE_WINDOWS.bat",
                 {{"ZELVO_ENGINE_URL_BASE", base}, {"USERNAME", "Ana & Bia^s"}, {"COMPUTERNAME", "PC-SALA"}});
    auto lines = lines_of(r.output);
    ASSERT_GE(lines.size(), 16u) << r.output;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{"==== ZELVO WINDOWS PRE-CHECK ====", "Computer: PC-SALA", "User: Ana & Bia^s",
                                        "OS: Windows_NT", "Arch: AMD64", "LocalAppData: " + local, ""}));
    EXPECT_TRUE(lines[7].starts_with("Windows: Microsoft Windows ")) << lines[7];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(".* \\d+\\.\\d+\\.\\d+"))) << lines[7];
    EXPECT_EQ(lines[8], "64-bit OS: True");
    EXPECT_TRUE(std::regex_match(lines[9], std::regex("Free C: \\d+\\.\\d\\d GB"))) << lines[9];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.begin() + 15),
              (std::vector<std::string>{"Testando destinos de download...", "OK " + base + "/ HTTP 200",
                                        "OK " + base + "/ HTTP 200",
                                        "FALHA " + base + "/vs/17/release/vc_redist.x64.exe - HTTP 404 Not Found",
                                        "OK " + base + "/ HTTP 200"}));
    for (const auto& line : server.request_lines()) EXPECT_TRUE(line.starts_with("HEAD ")) << line;
    EXPECT_EQ(server.requests(), 4);

    // Nothing listens on port 1: every site fails with the system's reason.
    r = run(bundle + "\\VERIFICAR_AMBIENTE_WINDOWS.bat", {{"ZELVO_ENGINE_URL_BASE", "http://127.0.0.1:1"}});
    std::smatch m;
    int failures = 0;
    for (const auto& line : lines_of(r.output))
        if (std::regex_match(line, m, std::regex("FALHA http://127\\.0\\.0\\.1:1/\\S* - (.+)"))) ++failures;
    EXPECT_EQ(failures, 4) << r.output;
}

TEST_F(CommandFiles, LibraryTestBeforeAndAfterAnInstall) {
    const std::string log = data + "\\library_test_R41.log";
    auto r = run(bundle + "\\TESTAR_BIBLIOTECAS.bat");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    auto lines = lines_of(read_text(log));
    ASSERT_EQ(lines.size(), 3u) << read_text(log);
    EXPECT_EQ(lines[0], "==== ZELVO LIBRARY TEST R41 ====");
    EXPECT_TRUE(lines[1].starts_with("Date: ")) << lines[1];
    EXPECT_EQ(lines[2], "ERRO: Programa privado nao existe: " + install + "\\ZELVO_Start.exe");
    EXPECT_TRUE(has(r.output, lines[2]));

    fake_install();
    // The Qt check fails this once; the libVLC section still runs.
    const std::string marker = work.path() + "\\qt-fails";
    write_text(marker, "");
    r = run(bundle + "\\TESTAR_BIBLIOTECAS.bat", {{"ZELVO_TEST_QT_FAIL_ONCE", marker}});
    std::string text = read_text(log);
    EXPECT_TRUE(has(r.output, "Resultado salvo em: " + log + "\r\n")) << r.output;
    EXPECT_TRUE(has(r.output, text));
    EXPECT_TRUE(has(text, "\r\n\r\n[Runtime]\r\n" + install + "\\ZELVO_Start.exe\r\nZELVO Stream Player 2.1.50\r\n")) << text;
    EXPECT_TRUE(has(text, "\r\n\r\n[Qt]\r\nQt6Core.dll: VCRUNTIME140.dll nao encontrado")) << text;
    EXPECT_TRUE(has(text, "\r\n\r\n[libVLC]\r\n")) << text;
    EXPECT_TRUE(has(text, "VLC Instance OK")) << text;

    r = run(bundle + "\\TESTAR_BIBLIOTECAS.bat");
    text = read_text(log);
    EXPECT_EQ(text.find("==== ZELVO LIBRARY TEST R41 ===="), 0u) << "a new log on each run";
    EXPECT_EQ(text.rfind("==== ZELVO LIBRARY TEST R41 ===="), 0u);
    EXPECT_TRUE(has(text, "\r\n[Qt]\r\nQt 6.9.2 (programa de teste)\r\n")) << text;
}

TEST_F(CommandFiles, DiagnosticStartLogsTheValidatorAndThePlayerInDebugMode) {
    const std::string log = data + "\\manual_diagnostic.log";
    make_dirs_or_fail(install);
    copy(bundle + "\\payload\\ABRIR_COM_DIAGNOSTICO.bat", install + "\\ABRIR_COM_DIAGNOSTICO.bat");
    auto r = run(install + "\\ABRIR_COM_DIAGNOSTICO.bat");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    EXPECT_EQ(lines_of(read_text(log)).back(), "ERRO: Programa privado ausente: " + install + "\\ZELVO_Start.exe");

    fake_install();
    r = run(install + "\\ABRIR_COM_DIAGNOSTICO.bat");
    auto lines = lines_of(read_text(log));
    ASSERT_GE(lines.size(), 9u) << read_text(log);
    EXPECT_EQ(lines[0], "==== ZELVO MANUAL DIAGNOSTIC ====");
    EXPECT_TRUE(lines[1].starts_with("Date: "));
    EXPECT_EQ(lines[2], "Base: " + install);
    std::vector<std::string> rest(lines.begin() + 3, lines.end());
    std::sort(rest.begin(), rest.begin() + 2);  // standard output and error of the validator
    EXPECT_EQ(rest, (std::vector<std::string>{"[OK] runtime (programa de teste)", "aviso no fluxo de erro (programa de teste)",
                                              "", "==== STARTUP ====", "ZELVO Stream Player (programa de teste)",
                                              "ZELVO_DEBUG=1"}));
    // The log is shown once the player has ended, so it holds the player's own lines.
    EXPECT_TRUE(has(r.output, "==== STARTUP ====\r\nZELVO Stream Player (programa de teste)\r\nZELVO_DEBUG=1\r\n"))
        << r.output;
}

TEST_F(CommandFiles, CacheCleaningRemovesEveryVersionAndInstallStartsTheEngine) {
    const std::string cache = local + "\\ZELVOStreamPlayerInstallerCache";
    make_dirs_or_fail(cache + "\\v" ZELVO_VERSION_STRING "-full-r35\\downloads");
    make_dirs_or_fail(cache + "\\v2.1.40-full-r30\\downloads");
    write_text(cache + "\\v" ZELVO_VERSION_STRING "-full-r35\\downloads\\vlc-3.0.24-win64.zip", "zip");
    write_text(cache + "\\v2.1.40-full-r30\\downloads\\old.zip", "zip");
    auto r = run(bundle + "\\LIMPAR_CACHE_INSTALADOR.bat");
    EXPECT_TRUE(has(r.output, "NAO sao apagados.\r\n\r\n" + cache + "\r\n\r\n")) << r.output;
    EXPECT_TRUE(has(r.output, "Cache do instalador apagado. Rode o instalador novamente."));
    EXPECT_EQ(GetFileAttributesW(widen(cache).c_str()), INVALID_FILE_ATTRIBUTES);

    r = run(bundle + "\\INSTALAR_FULL_R41_DETALHADO.bat", {{"ZELVO_TEST_ENGINE_EXIT", "0"}});
    EXPECT_TRUE(has(r.output, "MOTOR DE TESTE")) << r.output;
}

}  // namespace
}  // namespace zelvo::install

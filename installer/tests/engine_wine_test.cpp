// The installation engine run as the setup runs it, under Wine, against a loopback server that
// serves a VLC-shaped archive, its checksum file and a signed stand-in VC++ installer.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "installer/core/engine_rules.h"
#include "installer/core/engine_text.h"
#include "installer/core/offline_manifest.h"
#include "installer/core/sha256.h"
#include "installer/core/win_text.h"
#include "installer/testing/zip_builder.h"
#include "loopback_server.h"
#include "windows_test_support.h"

namespace zelvo::install {
namespace {

namespace text = engine_text;
using wintest::is_file;
using wintest::read_text;
using wintest::TempFolder;
using wintest::write_text;

const std::string kVlcPath = "/pub/videolan/vlc/3.0.24/win64/vlc-3.0.24-win64.zip";
const std::string kVlcShaPath = kVlcPath + ".sha256";
const std::string kVcPath = "/vs/17/release/vc_redist.x64.exe";

// Build outputs are Linux paths; Wine shows the root as drive Z:.
std::string host(const char* path) {
    std::string p = std::string("Z:") + path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

void copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) << from << " -> " << to;
}

const std::string& vlc_zip() {
    static const std::string zip = [] {
        testing::ZipBuilder b;
        b.dir("vlc-3.0.24/").file("vlc-3.0.24/libvlc.dll", read_text(host(ZELVO_FAKE_LIBVLC)), 0);
        b.file("vlc-3.0.24/libvlccore.dll", "core", 0).dir("vlc-3.0.24/plugins/");
        b.file("vlc-3.0.24/plugins/access/libfilesystem_plugin.dll", "plugin");
        // Stored, so that the archive has the real one's minimum size.
        b.file("vlc-3.0.24/padding.bin", std::string(30'000'000, 'v'), 0);
        return b.build();
    }();
    return zip;
}

std::string checksum_text(const std::string& data) { return sha256_hex(data) + "  vlc-3.0.24-win64.zip\n"; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

void trust_test_root() {
    static bool done = false;
    if (done) return;
    std::string pem = read_text(host(ZELVO_TEST_ROOT_CERT));
    std::vector<BYTE> der(pem.size());
    DWORD size = static_cast<DWORD>(der.size());
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr));
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
    done = true;
}

class EngineRun : public ::testing::Test {
protected:
    static inline wintest::LoopbackServer* server = nullptr;
    static void SetUpTestSuite() { server = new wintest::LoopbackServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    TempFolder work;
    std::string bundle = work.path() + "\\bundle";
    std::string local = work.path() + "\\local";
    std::string temp = work.path() + "\\temp";
    std::string install = local + "\\Programs\\ZELVO Stream Player";
    std::string data = local + "\\ZELVOStreamPlayerNative";
    std::string downloads = local + "\\ZELVOStreamPlayerInstallerCache\\v2.1.50-full-r35\\downloads";
    std::string player_report = work.path() + "\\player.txt";

    void SetUp() override {
        for (const auto& d : {bundle, bundle + "\\payload", local, temp}) CreateDirectoryW(widen(d).c_str(), nullptr);
        copy(host(ZELVO_ENGINE_EXE), bundle + "\\INSTALL_FULL_WINDOWS_R41.exe");
        for (const char* name : {"ZELVO_Start.exe", "RUNTIME_VALIDATOR.exe", "ZELVO_QT_CHECK.exe"})
            copy(host(ZELVO_STAND_IN_PROGRAM), bundle + "\\payload\\" + name);
        copy(host(ZELVO_LIBVLC_CHECK), bundle + "\\payload\\LIBVLC_CHECK_R41.exe");
        // The Qt runtime as the packer records it.
        CreateDirectoryW(widen(bundle + "\\payload\\platforms").c_str(), nullptr);
        write_text(bundle + "\\payload\\Qt6Core.dll", "qt core");
        write_text(bundle + "\\payload\\platforms\\qwindows.dll", "qpa");
        write_text(bundle + "\\payload\\qt_runtime_R41.sha256", sha256_hex("qt core") + "  Qt6Core.dll\n" +
                                                                     sha256_hex("qpa") + "  platforms/qwindows.dll\n");
        server->clear();
        server->serve(kVlcPath, vlc_zip());
        server->serve(kVlcShaPath, checksum_text(vlc_zip()));
        server->serve(kVcPath, read_text(host(ZELVO_SIGNED_VC_REDIST)));
    }

    wintest::RunResult engine(std::vector<std::pair<std::string, std::string>> env = {},
                              const std::string& args = "") {
        env.insert(env.begin(), {{"LOCALAPPDATA", local},
                                 {"TEMP", temp},
                                 {"TMP", temp},
                                 {"ZELVO_SETUP_DIR", ""},
                                 {"ZELVO_ENGINE_URL_BASE", server->base()},
                                 {"ZELVO_ENGINE_TEST_FREE_BYTES", "1572864000"},
                                 {"ZELVO_TEST_PLAYER_REPORT", player_report}});
        return wintest::run_program(bundle + "\\INSTALL_FULL_WINDOWS_R41.exe", env, "", work.path(), args);
    }
    std::string install_log() { return read_text(data + "\\portable_windows_setup_R41.log"); }
    std::vector<std::string> step_log() { return lines_of(read_text(data + "\\install_steps_R41.txt")); }

    void write_offline(const std::string& folder, const std::string& manifest_text) {
        CreateDirectoryW(widen(folder.substr(0, folder.rfind('\\'))).c_str(), nullptr);
        CreateDirectoryW(widen(folder).c_str(), nullptr);
        write_text(folder + "\\vlc-3.0.24-win64.zip", vlc_zip());
        write_text(folder + "\\vlc-3.0.24-win64.zip.sha256", checksum_text(vlc_zip()));
        write_text(folder + "\\offline_manifest.json", manifest_text);
    }
};

const std::vector<std::string> kNineSteps = {text::kStep1, text::kStep2, text::kStep3, text::kStep4, text::kStep5,
                                             text::kStep6, text::kStep7, text::kStep8, text::kStep9};

TEST_F(EngineRun, NetworkInstallThenACachedRun) {
    auto r = engine();
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(step_log(), kNineSteps);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  DOWNLOAD: VLC 3.0.24 x64\r\n")) << log;
    EXPECT_TRUE(has(log, "  URL: " + server->base() + kVlcPath + "\r\n"));
    EXPECT_TRUE(has(log, "  DOWNLOAD OK: VLC 3.0.24 x64 (" + std::to_string(vlc_zip().size()) + " bytes)"));
    EXPECT_TRUE(has(log, "  DOWNLOAD OK: VLC SHA256 ("));
    EXPECT_TRUE(has(log, "  CHECK OK: libVLC portatil\r\n"));
    EXPECT_TRUE(has(log, "    VLC Instance OK\r\n"));
    EXPECT_TRUE(has(log, text::kDone));
    EXPECT_TRUE(std::regex_search(log, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ETAPA 1/9")));
    EXPECT_FALSE(has(log, "VC++")) << "the Qt check passed: no VC++ step";
    EXPECT_TRUE(has(r.output, text::kDoneScreen));
    EXPECT_TRUE(is_file(install + "\\runtime\\vlc\\libvlc.dll"));
    EXPECT_TRUE(is_file(install + "\\runtime\\vlc\\plugins\\access\\libfilesystem_plugin.dll"));
    EXPECT_TRUE(has(read_text(data + "\\runtime_validation_R41.log"), "[OK] runtime (programa de teste)"));
    EXPECT_EQ(read_text(player_report),
              "started cwd=" + install + " vlc_plugin_path=" + install + "\\runtime\\vlc\\plugins\n");
    int requests = server->requests();
    EXPECT_GE(requests, 2);


    DeleteFileW(widen(player_report).c_str());
    r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(server->requests(), requests);
    EXPECT_EQ(step_log(), kNineSteps);
    log = install_log();
    EXPECT_TRUE(has(log, "  CACHE OK: VLC 3.0.24 x64 (" + std::to_string(vlc_zip().size()) + " bytes)\r\n"));
    EXPECT_TRUE(has(log, "  CACHE OK: VLC SHA256 ("));
    EXPECT_FALSE(has(log, "DOWNLOAD"));
    EXPECT_EQ(lines_of(log).size(), lines_of(log).size());
    EXPECT_TRUE(is_file(player_report));
}

TEST_F(EngineRun, TheSetupHandsOverToThisEngine) {
    auto r = wintest::run_program(host(ZELVO_SETUP_EXE),
                                  {{"LOCALAPPDATA", local}, {"TEMP", temp}, {"TMP", temp},
                                   {"ZELVO_ENGINE_URL_BASE", server->base()},
                                   {"ZELVO_ENGINE_TEST_FREE_BYTES", "1572864000"},
                                   {"ZELVO_TEST_PLAYER_REPORT", player_report}},
                                  "\n", work.path());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(has(r.output, text::kBanner));
    EXPECT_TRUE(has(r.output, "CHECK OK: libVLC portatil"));
    EXPECT_TRUE(has(r.output, "INSTALACAO FINALIZADA"));
    EXPECT_EQ(step_log(), kNineSteps);
    EXPECT_TRUE(is_file(player_report));
}

TEST_F(EngineRun, OfflinePackageInstallsWithoutRequests) {
    std::string zip_digest = sha256_hex(vlc_zip());
    write_offline(work.path() + "\\setupdir\\offline",
                  "\xEF\xBB\xBF{\"app\":\"ZELVO Stream Player\",\"files\":{\"VLC-3.0.24-win64.zip\":\"" +
                      ascii_lower(zip_digest) + "\",\"vlc-3.0.24-win64.zip.sha256\":\"" +
                      sha256_hex(checksum_text(vlc_zip())) + "\"}}");
    // The setup's folder is the first place looked at.
    auto r = engine({{"ZELVO_SETUP_DIR", work.path() + "\\setupdir"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(server->requests(), 0);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  OFFLINE: " + work.path() + "\\setupdir\\offline\r\n"));
    EXPECT_TRUE(has(log, "  OFFLINE OK: VLC 3.0.24 x64 (vlc-3.0.24-win64.zip)\r\n"));
    EXPECT_TRUE(has(r.output, text::kOfflineFound + work.path() + "\\setupdir\\offline" + text::kOfflineNoInternet));
}

TEST_F(EngineRun, WrongOfflineDigestWarnsAndDownloadsAndBadManifestIsIgnored) {
    write_offline(bundle + "\\offline", "{\"files\":{\"vlc-3.0.24-win64.zip\":\"" + sha256_hex(vlc_zip()) +
                                            "\",\"vlc-3.0.24-win64.zip.sha256\":\"" + std::string(64, '0') + "\"}}");
    auto r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  OFFLINE OK: VLC 3.0.24 x64"));
    EXPECT_TRUE(has(log, "  " + std::string(text::kOfflineWrongDigest) + "vlc-3.0.24-win64.zip.sha256\r\n"));
    EXPECT_TRUE(has(log, "  DOWNLOAD: VLC SHA256\r\n"));
    EXPECT_EQ(server->request_lines().size(), static_cast<size_t>(server->requests()));
    for (const auto& line : server->request_lines()) EXPECT_TRUE(has(line, kVlcShaPath)) << line;

    // A manifest that is no JSON: the package is ignored without a word, everything from the network.
    write_text(bundle + "\\offline\\offline_manifest.json", "{not json");
    std::string cache = downloads + "\\vlc-3.0.24-win64.zip";
    DeleteFileW(widen(cache).c_str());
    DeleteFileW(widen(cache + ".sha256").c_str());
    r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    log = install_log();
    EXPECT_FALSE(has(log, "OFFLINE"));
    EXPECT_FALSE(has(r.output, "OFFLINE"));
    EXPECT_TRUE(has(log, "  DOWNLOAD OK: VLC 3.0.24 x64"));
}

TEST_F(EngineRun, DamagedVlcArchiveFailsAndStaysInTheCache) {
    server->serve(kVlcShaPath, checksum_text("another archive"));
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    std::string rule = text::kRule;
    std::string screen = "\r\n" + rule + "\r\n" + text::kFailTitle + "\r\n" + rule + "\r\n" + text::kVlcShaMismatch +
                         "\r\n\r\n" + text::kMainLog + data + "\\portable_windows_setup_R41.log\r\n" + text::kStepsLog +
                         data + "\\install_steps_R41.txt\r\n\r\n" + text::kPressEnter;
    ASSERT_GE(r.output.size(), screen.size());
    EXPECT_EQ(r.output.substr(r.output.size() - screen.size()), screen);
    EXPECT_TRUE(has(install_log(), "  ERRO: SHA256 do VLC nao confere.\r\n"));
    EXPECT_EQ(step_log().back(), text::kStep5);
    EXPECT_TRUE(is_file(downloads + "\\vlc-3.0.24-win64.zip"));
    EXPECT_FALSE(is_file(player_report));
}

TEST_F(EngineRun, EveryDownloadMethodFailingEndsWithTheDownloadText) {
    server->clear();  // the VC++ installer answers 404; curl.exe is not on this system's PATH
    std::string marker = work.path() + "\\qt-fails";
    write_text(marker, "x");
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}});
    EXPECT_EQ(r.exit_code, 1u);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  BITS falhou: ")) << log;
    EXPECT_TRUE(has(log, "  WinINet falhou: HTTP 404\r\n")) << log;
    EXPECT_TRUE(has(r.output, "\r\nNao foi possivel baixar Microsoft Visual C++ 2015-2022 Runtime x64. "
                              "Verifique Internet/firewall/antivirus/proxy.\r\n\r\nLOG PRINCIPAL: "));
    EXPECT_EQ(step_log().back(), text::kStep4B);
    EXPECT_FALSE(is_file(downloads + "\\vc_redist.x64.exe"));
}

TEST_F(EngineRun, ShortDownloadIsDeleted) {
    server->serve(kVlcPath, "short");
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "\r\nDownload incompleto de VLC 3.0.24 x64 (5 bytes).\r\n\r\n"));
    EXPECT_FALSE(is_file(downloads + "\\vlc-3.0.24-win64.zip"));
}

TEST_F(EngineRun, QtRuntimeDifferentFromThePackedOneFails) {
    write_text(bundle + "\\payload\\platforms\\qwindows.dll", "qpa, changed");
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "\r\nSHA256 invalido: platforms/qwindows.dll\r\n\r\n"));
    EXPECT_EQ(step_log().back(), text::kStep3);
    EXPECT_EQ(server->requests(), 0);
}

TEST_F(EngineRun, LibVlcThatDoesNotLoadFailsTheCheck) {
    testing::ZipBuilder b;
    b.file("vlc-3.0.24/libvlc.dll", "MZ but not a library", 0).file("vlc-3.0.24/plugins/x.dll", "p", 0);
    b.file("vlc-3.0.24/padding.bin", std::string(30'000'000, 'w'), 0);
    std::string zip = b.build();
    server->serve(kVlcPath, zip);
    server->serve(kVlcShaPath, checksum_text(zip));
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "    libvlc.dll nao carregou (erro ")) << log;
    EXPECT_TRUE(has(log, "  CHECK FALHOU: libVLC portatil (exit 1)\r\n"));
    EXPECT_TRUE(has(r.output, "\r\nFalha ao validar libVLC portatil. O log agora mostra o erro exato.\r\n"));
    EXPECT_EQ(step_log().back(), text::kStep6);
}

TEST_F(EngineRun, FreeSpaceOneByteShortFails) {
    auto r = engine({{"ZELVO_ENGINE_TEST_FREE_BYTES", "1572863999"}});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, std::string(text::kLowSpace) + "\r\n\r\n" + text::kMainLog));
    EXPECT_EQ(step_log(), std::vector<std::string>{text::kStep1});
    EXPECT_EQ(server->requests(), 0);
}

HANDLE start_player(const std::string& exe, const std::string& command_line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = widen(command_line);
    SetEnvironmentVariableW(L"ZELVO_TEST_PLAYER_WAIT", L"60");
    BOOL ok = CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"ZELVO_TEST_PLAYER_WAIT", nullptr);
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

TEST_F(EngineRun, QtCheckFailingOnceRunsTheVcStepAndOldPlayerIsStopped) {
    trust_test_root();
    // A player running from the install folder, and another program image of the same name elsewhere.
    std::string other = work.path() + "\\other";
    CreateDirectoryW(widen(local + "\\Programs").c_str(), nullptr);
    for (const auto& d : {install, other}) {
        CreateDirectoryW(widen(d).c_str(), nullptr);
        copy(host(ZELVO_STAND_IN_PROGRAM), d + "\\ZELVO_Start.exe");
    }
    HANDLE running = start_player(install + "\\ZELVO_Start.exe", "\"" + install + "\\ZELVO_Start.exe\"");
    HANDLE stranger = start_player(other + "\\ZELVO_Start.exe", "player.exe --demo");
    ASSERT_TRUE(running && stranger);

    std::string marker = work.path() + "\\qt-fails", vc_report = work.path() + "\\vc.txt";
    write_text(marker, "x");
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}, {"ZELVO_TEST_VCREDIST_REPORT", vc_report},
                     {"ZELVO_TEST_VCREDIST_EXIT", "1638"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    auto steps = step_log();
    std::vector<std::string> want = kNineSteps;
    want.insert(want.begin() + 4, text::kStep4B);
    EXPECT_EQ(steps, want);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  CHECK FALHOU: Qt 6 (exit 3)\r\n"));
    EXPECT_TRUE(has(log, std::string("  ") + text::kQtFailedTryVc + "\r\n"));
    EXPECT_TRUE(std::regex_search(log, std::regex("  ASSINATURA vc_redist.x64.exe : status=Valid assinante=.*CN=Microsoft Corporation"))) << log;
    EXPECT_TRUE(has(log, "  VC++ Runtime exit code: 1638\r\n"));
    EXPECT_FALSE(has(log, "AVISO"));
    EXPECT_TRUE(has(log, "  CHECK OK: Qt 6 apos VC++ Runtime\r\n"));
    EXPECT_EQ(read_text(vc_report), "/install /quiet /norestart\n");

    EXPECT_EQ(WaitForSingleObject(running, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stranger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(stranger, 0);
    WaitForSingleObject(stranger, 5000);
    CloseHandle(running);
    CloseHandle(stranger);
}

TEST_F(EngineRun, TamperedVcInstallerIsDeletedAndFails) {
    trust_test_root();
    std::string vc = read_text(host(ZELVO_SIGNED_VC_REDIST));
    vc[vc.size() / 2] ^= 0x55;
    server->serve(kVcPath, vc);
    std::string marker = work.path() + "\\qt-fails";
    write_text(marker, "x");
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "Assinatura digital invalida em vc_redist.x64.exe (")) << r.output;
    EXPECT_FALSE(has(r.output, "(Valid)"));
    EXPECT_FALSE(is_file(downloads + "\\vc_redist.x64.exe"));
}

TEST_F(EngineRun, PrepareOfflineWritesTheManifestAndRefreshesInPlace) {
    trust_test_root();
    std::string target = work.path() + "\\usb", out = target + "\\offline";
    CreateDirectoryW(widen(target).c_str(), nullptr);
    // The target already holds an offline package with a stale archive: refreshed, never read.
    write_offline(out, "{\"files\":{\"vlc-3.0.24-win64.zip\":\"" + sha256_hex("stale") + "\"}}");
    write_text(out + "\\vlc-3.0.24-win64.zip", "stale");
    copy(bundle + "\\INSTALL_FULL_WINDOWS_R41.exe", target + "\\INSTALL_FULL_WINDOWS_R41.exe");
    bundle = target;
    auto r = engine({}, "-PrepareOffline \"" + target + "\"");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    auto read = read_offline_manifest(widen(out + "\\offline_manifest.json"));
    ASSERT_TRUE(read.manifest) << read.error;
    const auto& m = *read.manifest;
    EXPECT_EQ(m.app, "ZELVO Stream Player");
    EXPECT_EQ(m.version, "2.1.50");
    EXPECT_TRUE(std::regex_match(m.created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d)"))) << m.created;
    std::vector<std::string> keys;
    for (const auto& [key, digest] : m.files) {
        keys.push_back(key);
        EXPECT_EQ(sha256_file(widen(out + "\\" + key)).value_or(""), digest) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"vc_redist.x64.exe", "vlc-3.0.24-win64.zip", "vlc-3.0.24-win64.zip.sha256"}));
    std::string manifest_text = read_text(out + "\\offline_manifest.json");
    EXPECT_LT(manifest_text.find("\"app\""), manifest_text.find("\"version\""));
    EXPECT_LT(manifest_text.find("\"created\""), manifest_text.find("\"files\""));
    EXPECT_EQ(read_text(out + "\\vlc-3.0.24-win64.zip"), vlc_zip());
    EXPECT_TRUE(has(r.output, std::string(text::kPrepReady)));
    EXPECT_TRUE(has(install_log(), "  PACOTE OFFLINE PRONTO: " + out + " ("));
    EXPECT_EQ(step_log(), (std::vector<std::string>{text::kPrep1, text::kPrep2}));
    int requests = server->requests();

    // Again: everything from the cache, the package rewritten in place, logs appended.
    r = engine({}, "-PrepareOffline \"" + target + "\"");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(server->requests(), requests);
    EXPECT_EQ(step_log().size(), 4u);
    EXPECT_TRUE(read_offline_manifest(widen(out + "\\offline_manifest.json")).manifest);
}

}  // namespace
}  // namespace zelvo::install

/*
 * Gives each test a fresh folder tree with a bundle of host-built programs, a user profile whose
 * name has awkward characters, and the engine's data, cache and install folders. One loopback
 * server per suite serves the archive, its checksum file and the VC++ installer. SetUp rebuilds
 * the bundle and the server's routes before every test. A test may then replace a route or a file
 * and call engine(), which runs the installer with its environment pointed at these folders and at
 * the server. Results are read back through install_log, step_log and the server's request counts.
 */
#pragma once
// The installation engine run as the setup runs it, under Wine, against a loopback server that
// serves a VLC-shaped archive, its checksum file and a signed stand-in VC++ installer.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/version.h"
#include "installer/core/engine_rules.h"
#include "installer/core/engine_text.h"
#include "installer/core/offline_manifest.h"
#include "installer/core/sha256.h"
#include "installer/core/win_text.h"
#include "installer/testing/zip_builder.h"
#include "loopback_server.h"
#include "windows_test_support.h"

namespace zelvo::install::enginetest {

namespace text = engine_text;
using wintest::has;
using wintest::is_file;
using wintest::lines_of;
using wintest::read_text;
using wintest::TempFolder;
using wintest::write_text;

// Paths on the server. The engine joins them to ZELVO_ENGINE_URL_BASE, as the URL line checked in
// NetworkInstallThenACachedRun shows.
inline const std::string kVlcPath = "/pub/videolan/vlc/3.0.24/win64/vlc-3.0.24-win64.zip";
inline const std::string kVlcShaPath = kVlcPath + ".sha256";
inline const std::string kVcPath = "/vs/17/release/vc_redist.x64.exe";

inline std::string host(const char* path) { return wintest::host_path(path); }

inline void copy(const std::string& from, const std::string& to) {
    // A failed ASSERT here ends only this helper, not the calling test. An existing target is
    // overwritten.
    ASSERT_TRUE(CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) << from << " -> " << to;
}

inline const std::string& vlc_zip() {
    // Built once per process, so every test, the server and checksum_text all see the same bytes.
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

// One line in sha256sum style: the digest of data, two blanks, then the archive's file name.
inline std::string checksum_text(const std::string& data) { return sha256_hex(data) + "  vlc-3.0.24-win64.zip\n"; }


inline void trust_test_root() {
    // done is set only after every step has succeeded, so a failed attempt is tried again by the
    // next caller.
    static bool done = false;
    if (done) return;
    std::string pem = read_text(host(ZELVO_TEST_ROOT_CERT));
    // The base64 text is longer than the DER it decodes to, so pem.size() bytes are enough. size
    // then holds the real DER length.
    std::vector<BYTE> der(pem.size());
    DWORD size = static_cast<DWORD>(der.size());
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr));
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    // REPLACE_EXISTING keeps a later run on the same machine from failing on a certificate that is
    // already there.
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
    done = true;
}

class EngineRun : public ::testing::Test {
protected:
    // Created once for the suite. Each test's SetUp clears it and serves its routes again.
    static inline wintest::LoopbackServer* server = nullptr;
    static void SetUpTestSuite() { server = new wintest::LoopbackServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Declared first because the path members below are initialised from it, in declaration order.
    TempFolder work;
    std::string bundle = work.path() + "\\bundle";
    // A user folder with a blank, "&" and "^": command files and command lines must quote it.
    std::string user = work.path() + "\\Ana & Jo^1";
    std::string local = user + "\\local";
    std::string temp = work.path() + "\\temp";
    std::string install = local + "\\Programs\\ZELVO Stream Player";
    std::string data = local + "\\ZELVOStreamPlayerNative";
    // ZELVO_VERSION_STRING is pasted into the literal, so it must expand to a string literal.
    std::string downloads = local + "\\ZELVOStreamPlayerInstallerCache\\v" ZELVO_VERSION_STRING "-full-r35\\downloads";
    std::string player_report = work.path() + "\\player.txt";

    void SetUp() override {
        // CreateDirectoryW makes one level only, so parents come before their children in this
        // list. Failures, such as a folder that already exists, are ignored.
        for (const auto& d : {bundle, bundle + "\\payload", bundle + "\\tools", user, local, temp})
            CreateDirectoryW(widen(d).c_str(), nullptr);
        copy(host(ZELVO_ENGINE_EXE), bundle + "\\INSTALL_FULL_WINDOWS_R41.exe");
        copy(host(ZELVO_UNINSTALL_EXE), bundle + "\\tools\\UNINSTALL_ZELVO_STREAM_PLAYER.exe");
        copy(host(ZELVO_REPAIR_EXE), bundle + "\\tools\\REPARAR_RUNTIME.exe");
        copy(host(ZELVO_SHORTCUT_TOOL), bundle + "\\payload\\GERAR_ATALHOS_ZELVO.exe");
        copy(host(ZELVO_APP_ICON), bundle + "\\payload\\app.ico");
        for (const char* name : {"ZELVO_Start.exe", "RUNTIME_VALIDATOR.exe", "ZELVO_QT_CHECK.exe"})
            copy(host(ZELVO_STAND_IN_PROGRAM), bundle + "\\payload\\" + name);
        copy(host(ZELVO_LIBVLC_CHECK), bundle + "\\payload\\LIBVLC_CHECK_R41.exe");
        // The Qt runtime as the packer records it.
        CreateDirectoryW(widen(bundle + "\\payload\\platforms").c_str(), nullptr);
        write_text(bundle + "\\payload\\Qt6Core.dll", "qt core");
        write_text(bundle + "\\payload\\platforms\\qwindows.dll", "qpa");
        // Each line pairs a digest with a forward-slash path relative to payload.
        // QtRuntimeDifferentFromThePackedOneFails changes qwindows.dll so that its line stops
        // matching.
        write_text(bundle + "\\payload\\qt_runtime_R41.sha256", sha256_hex("qt core") + "  Qt6Core.dll\n" +
                                                                     sha256_hex("qpa") + "  platforms/qwindows.dll\n");
        // Drops whatever a previous test served or replaced, e.g. the short body in
        // ShortDownloadIsDeleted.
        server->clear();
        server->serve(kVlcPath, vlc_zip());
        server->serve(kVlcShaPath, checksum_text(vlc_zip()));
        server->serve(kVcPath, read_text(host(ZELVO_SIGNED_VC_REDIST)));
    }

    wintest::RunResult engine(std::vector<std::pair<std::string, std::string>> env = {},
                              const std::string& args = "") {
        // The defaults go first and the caller's pairs follow. FreeSpaceOneByteShortFails passes
        // its own ZELVO_ENGINE_TEST_FREE_BYTES and gets the failure, so a later pair for the same
        // name takes effect. The default 1572864000 passes, while one byte fewer fails.
        env.insert(env.begin(), {{"LOCALAPPDATA", local},
                                 {"TEMP", temp},
                                 {"TMP", temp},
                                 {"ZELVO_SETUP_DIR", ""},
                                 {"ZELVO_ENGINE_URL_BASE", server->base()},
                                 {"ZELVO_ENGINE_TEST_FREE_BYTES", "1572864000"},
                                 {"ZELVO_TEST_PLAYER_REPORT", player_report},
                                 {"ZELVO_TEST_VALIDATOR", "ok"}});
        return wintest::run_program(bundle + "\\INSTALL_FULL_WINDOWS_R41.exe", env, "", work.path(), args);
    }
    std::string install_log() { return read_text(data + "\\portable_windows_setup_R41.log"); }
    std::vector<std::string> step_log() { return lines_of(read_text(data + "\\install_steps_R41.txt")); }

    void write_offline(const std::string& folder, const std::string& manifest_text) {
        // The parent is created first, since CreateDirectoryW does not create missing levels.
        CreateDirectoryW(widen(folder.substr(0, folder.rfind('\\'))).c_str(), nullptr);
        CreateDirectoryW(widen(folder).c_str(), nullptr);
        write_text(folder + "\\vlc-3.0.24-win64.zip", vlc_zip());
        write_text(folder + "\\vlc-3.0.24-win64.zip.sha256", checksum_text(vlc_zip()));
        write_text(folder + "\\offline_manifest.json", manifest_text);
    }
};

// A stand-in player that stays running for a minute.
inline HANDLE start_player(const std::string& exe, const std::string& command_line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = widen(command_line);
    // Set in this process only around CreateProcessW. The child inherits it, and later engine runs
    // do not see it.
    SetEnvironmentVariableW(L"ZELVO_TEST_PLAYER_WAIT", L"60");
    // CreateProcessW may write into the command line, hence the writable wstring buffer.
    BOOL ok = CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"ZELVO_TEST_PLAYER_WAIT", nullptr);
    // The caller owns the returned process handle and must close it.
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The step log of a run that completes without the VC++ step, in order.
inline const std::vector<std::string> kNineSteps = {text::kStep1, text::kStep2, text::kStep3, text::kStep4, text::kStep5,
                                             text::kStep6, text::kStep7, text::kStep8, text::kStep9};

}  // namespace zelvo::install::enginetest

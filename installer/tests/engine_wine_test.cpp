// The installation engine's steps 1 to 7, its failures and the offline preparation, under Wine.
#include "core/version.h"
#include "engine_run.h"

namespace zelvo::install::enginetest {
namespace {


// The first run downloads the archive and its checksum and installs. The second run must take both
// from the download cache, with no new requests, and start the player again.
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
    // Without multiline mode, ^ matches only the start of the log, so the first line must be a
    // timestamp followed by step 1.
    EXPECT_TRUE(std::regex_search(log, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ETAPA 1/9")));
    EXPECT_FALSE(has(log, "VC++")) << "the Qt check passed: no VC++ step";
    EXPECT_TRUE(has(r.output, text::kDoneScreen));
    EXPECT_TRUE(is_file(install + "\\runtime\\vlc\\libvlc.dll"));
    EXPECT_TRUE(is_file(install + "\\runtime\\vlc\\plugins\\access\\libfilesystem_plugin.dll"));
    EXPECT_TRUE(has(read_text(data + "\\runtime_validation_R41.log"), "[OK] runtime (programa de teste)"));
    // The report written through ZELVO_TEST_PLAYER_REPORT shows the player started in the install
    // folder, with the plugin path under runtime\vlc.
    EXPECT_EQ(read_text(player_report),
              "started cwd=" + install + " vlc_plugin_path=" + install + "\\runtime\\vlc\\plugins\n");
    int requests = server->requests();
    // At least the archive and the checksum were fetched. The count is kept to compare against the
    // second run.
    EXPECT_GE(requests, 2);
    size_t first_lines = lines_of(log).size();


    // Deleted so that the check at the end proves the second run started the player again.
    DeleteFileW(widen(player_report).c_str());
    r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    // The count is unchanged, so the cached run requested nothing from the server.
    EXPECT_EQ(server->requests(), requests);
    EXPECT_EQ(step_log(), kNineSteps);
    log = install_log();
    EXPECT_TRUE(has(log, "  CACHE OK: VLC 3.0.24 x64 (" + std::to_string(vlc_zip().size()) + " bytes)\r\n"));
    EXPECT_TRUE(has(log, "  CACHE OK: VLC SHA256 ("));
    EXPECT_FALSE(has(log, "DOWNLOAD"));
    // The log was emptied at the start: each download's DOWNLOAD, URL and DOWNLOAD OK lines became one CACHE OK.
    EXPECT_EQ(lines_of(log).size(), first_lines - 4) << log;
    // find equals rfind only when step 1 occurs exactly once in the log.
    EXPECT_EQ(log.find(text::kStep1), log.rfind(text::kStep1));
    EXPECT_TRUE(is_file(player_report));
}

TEST_F(EngineRun, OfflinePackageInstallsWithoutRequests) {
    std::string zip_digest = sha256_hex(vlc_zip());
    // The archive's key differs in letter case from the file name, and its digest goes through
    // ascii_lower. The package is still used, so neither difference stops the match. This manifest
    // also has no version field.
    write_offline(work.path() + "\\setupdir\\offline",
                  "\xEF\xBB\xBF{\"app\":\"ZELVO Stream Player\",\"files\":{\"VLC-3.0.24-win64.zip\":\"" +
                      ascii_lower(zip_digest) + "\",\"vlc-3.0.24-win64.zip.sha256\":\"" +
                      sha256_hex(checksum_text(vlc_zip())) + "\"}}");
    // The setup's folder is the first place looked at.
    auto r = engine({{"ZELVO_SETUP_DIR", work.path() + "\\setupdir"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    // Zero requests: the archive and the checksum both came from the package.
    EXPECT_EQ(server->requests(), 0);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  OFFLINE: " + work.path() + "\\setupdir\\offline\r\n"));
    EXPECT_TRUE(has(log, "  OFFLINE OK: VLC 3.0.24 x64 (vlc-3.0.24-win64.zip)\r\n"));
    EXPECT_TRUE(has(r.output, text::kOfflineFound + work.path() + "\\setupdir\\offline" + text::kOfflineNoInternet));
}

TEST_F(EngineRun, WrongOfflineDigestWarnsAndDownloadsAndBadManifestIsIgnored) {
    // The archive entry matches, but the checksum entry names a digest the file does not have. The
    // archive is used, while the checksum file is reported and downloaded.
    write_offline(bundle + "\\offline", "{\"files\":{\"vlc-3.0.24-win64.zip\":\"" + sha256_hex(vlc_zip()) +
                                            "\",\"vlc-3.0.24-win64.zip.sha256\":\"" + std::string(64, '0') + "\"}}");
    auto r = engine();
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  OFFLINE OK: VLC 3.0.24 x64"));
    EXPECT_TRUE(has(log, "  " + std::string(text::kOfflineWrongDigest) + "vlc-3.0.24-win64.zip.sha256\r\n"));
    EXPECT_TRUE(has(log, "  DOWNLOAD: VLC SHA256\r\n"));
    // Every request the server saw was for the checksum file, so the archive never went to the
    // network.
    EXPECT_EQ(server->request_lines().size(), static_cast<size_t>(server->requests()));
    for (const auto& line : server->request_lines()) EXPECT_TRUE(has(line, kVlcShaPath)) << line;

    // A manifest that is no JSON: the package is ignored without a word, everything from the network.
    write_text(bundle + "\\offline\\offline_manifest.json", "{not json");
    // Otherwise the first run's cache would answer with CACHE OK. Deleting both files forces real
    // downloads.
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
    // The served checksum belongs to other data, so the downloaded archive fails its SHA-256 check
    // at step 5.
    server->serve(kVlcShaPath, checksum_text("another archive"));
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    std::string rule = text::kRule;
    // The failure screen is compared as the exact tail of the output: the framed title, the
    // reason, both log paths, then the prompt.
    std::string screen = "\r\n" + rule + "\r\n" + text::kFailTitle + "\r\n" + rule + "\r\n" + text::kVlcShaMismatch +
                         "\r\n\r\n" + text::kMainLog + data + "\\portable_windows_setup_R41.log\r\n" + text::kStepsLog +
                         data + "\\install_steps_R41.txt\r\n\r\n" + text::kPressEnter;
    // Guards the substr below against output that is shorter than the expected screen.
    ASSERT_GE(r.output.size(), screen.size());
    EXPECT_EQ(r.output.substr(r.output.size() - screen.size()), screen);
    EXPECT_TRUE(has(install_log(), "  ERRO: SHA256 do VLC nao confere.\r\n"));
    EXPECT_EQ(step_log().back(), text::kStep5);
    EXPECT_TRUE(is_file(downloads + "\\vlc-3.0.24-win64.zip"));
    // No player report, because the engine stopped before starting the player.
    EXPECT_FALSE(is_file(player_report));
}

TEST_F(EngineRun, EveryDownloadMethodFailingEndsWithTheDownloadText) {
    server->clear();  // the VC++ installer answers 404; curl.exe is not on this system's PATH
    std::string marker = work.path() + "\\qt-fails";
    write_text(marker, "x");
    // The marker makes the Qt check fail, so the first download is the VC++ installer at step 4B.
    // Every method fails on it, and the run stops there.
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}});
    EXPECT_EQ(r.exit_code, 1u);
    std::string log = install_log();
    // Each download method's failure is logged in turn, WinINet's with the server's 404.
    EXPECT_TRUE(has(log, "  BITS falhou: ")) << log;
    EXPECT_TRUE(has(log, "  WinINet falhou: HTTP 404\r\n")) << log;
    EXPECT_TRUE(has(r.output, "\r\nNao foi possivel baixar Microsoft Visual C++ 2015-2022 Runtime x64. "
                              "Verifique Internet/firewall/antivirus/proxy.\r\n\r\nLOG PRINCIPAL: "));
    EXPECT_EQ(step_log().back(), text::kStep4B);
    // No partial installer is left behind.
    EXPECT_FALSE(is_file(downloads + "\\vc_redist.x64.exe"));
}

TEST_F(EngineRun, ShortDownloadIsDeleted) {
    // A 5-byte body: the engine reports the size it received and removes the file from the cache.
    server->serve(kVlcPath, "short");
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "\r\nDownload incompleto de VLC 3.0.24 x64 (5 bytes).\r\n\r\n"));
    EXPECT_FALSE(is_file(downloads + "\\vlc-3.0.24-win64.zip"));
}

// A server that never stops sending: cut at the component's bound, or at the deadline when it trickles.
TEST_F(EngineRun, EndlessDownloadIsCutAndItsPartialFileDeleted) {
    struct Case {
        const char* what;
        size_t chunk;
        unsigned pause_ms;
        bool announce_length;
        std::string reason;
    };
    // The first two cases reach the 65536-byte bound for the checksum file, with or without an
    // announced length. The trickle case sends 1 byte per 200 ms, so within the 4000 ms deadline
    // below it gets about 20 bytes, far from the bound, and the deadline cuts it instead.
    const std::vector<Case> cases = {{"10 GB announced", 16384, 0, true, "mais de 65536 bytes"},
                                     {"no length, fast", 16384, 0, false, "mais de 65536 bytes"},
                                     {"no length, trickle", 1, 200, false, "prazo do download esgotado"}};
    for (const auto& c : cases) {
        server->serve_endless(kVlcShaPath, c.chunk, c.pause_ms, c.announce_length);
        // The same 4000 ms deadline applies to every case. The fast cases reach the byte bound
        // long before it.
        auto r = engine({{"ZELVO_ENGINE_TEST_DOWNLOAD_MS", "4000"}});
        ASSERT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, 1u) << c.what;
        EXPECT_TRUE(has(r.output, "\r\nNao foi possivel baixar VLC SHA256. Verifique Internet/firewall/antivirus/proxy.\r\n"))
            << c.what << "\n" << r.output;
        std::string log = install_log();
        EXPECT_TRUE(has(log, std::string("  ") + text::kDownloadCut + c.reason + "\r\n")) << c.what << "\n" << log;
        // The partial checksum file must be gone after the cut.
        EXPECT_FALSE(is_file(downloads + "\\vlc-3.0.24-win64.zip.sha256")) << c.what;
        EXPECT_EQ(step_log().back(), text::kStep5) << c.what;
        // Whoever was still reading the endless body is cut off before the next case.
        server->clear();
        // Waits up to 100 × 100 ms = 10 s for the server's endless connections to close.
        for (int i = 0; i < 100 && server->endless_open() > 0; ++i) Sleep(100);
        EXPECT_EQ(server->endless_open(), 0) << c.what;
    }
}

TEST_F(EngineRun, QtRuntimeDifferentFromThePackedOneFails) {
    // A payload Qt file that no longer matches qt_runtime_R41.sha256 stops the run at step 3,
    // before anything is downloaded.
    write_text(bundle + "\\payload\\platforms\\qwindows.dll", "qpa, changed");
    auto r = engine();
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, "\r\nSHA256 invalido: platforms/qwindows.dll\r\n\r\n"));
    EXPECT_EQ(step_log().back(), text::kStep3);
    EXPECT_EQ(server->requests(), 0);
}

TEST_F(EngineRun, LibVlcThatDoesNotLoadFailsTheCheck) {
    testing::ZipBuilder b;
    // This libvlc.dll cannot be loaded as a library. The padding lets the archive reach step 6
    // just as the real-sized one does.
    b.file("vlc-3.0.24/libvlc.dll", "MZ but not a library", 0).file("vlc-3.0.24/plugins/x.dll", "p", 0);
    b.file("vlc-3.0.24/padding.bin", std::string(30'000'000, 'w'), 0);
    std::string zip = b.build();
    // Archive and checksum are served together, so the SHA-256 check passes and the failure comes
    // from loading.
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
    // One byte below the default 1572864000. The run fails at step 1 with the low-space text and
    // no requests.
    auto r = engine({{"ZELVO_ENGINE_TEST_FREE_BYTES", "1572863999"}});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(has(r.output, std::string(text::kLowSpace) + "\r\n\r\n" + text::kMainLog));
    EXPECT_EQ(step_log(), std::vector<std::string>{text::kStep1});
    EXPECT_EQ(server->requests(), 0);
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
    // The marker makes the first Qt check fail, which adds step 4B. The VC++ installer writes its
    // arguments to vc_report and exits with 1638.
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}, {"ZELVO_TEST_VCREDIST_REPORT", vc_report},
                     {"ZELVO_TEST_VCREDIST_EXIT", "1638"}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    auto steps = step_log();
    std::vector<std::string> want = kNineSteps;
    // Step 4B goes in after the first four steps, as the fifth line.
    want.insert(want.begin() + 4, text::kStep4B);
    EXPECT_EQ(steps, want);
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  CHECK FALHOU: Qt 6 (exit 3)\r\n"));
    EXPECT_TRUE(has(log, std::string("  ") + text::kQtFailedTryVc + "\r\n"));
    EXPECT_TRUE(std::regex_search(log, std::regex("  ASSINATURA vc_redist.x64.exe : status=Valid assinante=.*CN=Microsoft Corporation"))) << log;
    // Exit code 1638 is logged, and the next check shows it raises no AVISO warning. The Qt check
    // then passes.
    EXPECT_TRUE(has(log, "  VC++ Runtime exit code: 1638\r\n"));
    EXPECT_FALSE(has(log, "AVISO"));
    EXPECT_TRUE(has(log, "  CHECK OK: Qt 6 apos VC++ Runtime\r\n"));
    EXPECT_EQ(read_text(vc_report), "/install /quiet /norestart\n");

    // With a zero timeout, the installed player must already have ended while the other one is
    // still running.
    EXPECT_EQ(WaitForSingleObject(running, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stranger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Ended here so it does not outlive the test.
    TerminateProcess(stranger, 0);
    WaitForSingleObject(stranger, 5000);
    CloseHandle(running);
    CloseHandle(stranger);
}

TEST_F(EngineRun, VcInstallerSwappedAfterItsCheckIsNotRun) {
    trust_test_root();
    std::string marker = work.path() + "\\qt-fails", vc_report = work.path() + "\\vc.txt";
    std::string impostor = work.path() + "\\impostor.exe";
    write_text(marker, "x");
    copy(host(ZELVO_STAND_IN_PROGRAM), impostor);
    // The test engine tries to replace the checked file between its check and its start.
    auto r = engine({{"ZELVO_TEST_QT_FAIL_ONCE", marker}, {"ZELVO_TEST_VCREDIST_REPORT", vc_report},
                     {"ZELVO_ENGINE_TEST_VC_SWAP", impostor}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::string log = install_log();
    EXPECT_TRUE(has(log, "  TESTE: troca do instalador VC++ recusada\r\n")) << log;
    EXPECT_EQ(read_text(vc_report), "/install /quiet /norestart\n");
    EXPECT_EQ(read_text(downloads + "\\vc_redist.x64.exe"), read_text(host(ZELVO_SIGNED_VC_REDIST)));
}

TEST_F(EngineRun, TamperedVcInstallerIsDeletedAndFails) {
    trust_test_root();
    std::string vc = read_text(host(ZELVO_SIGNED_VC_REDIST));
    // One byte in the middle is flipped, so the signature no longer verifies. The engine must
    // report this, never print (Valid), and delete the file.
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

TEST_F(EngineRun, ValidatorWithoutItsOkLineNeverGivesTheFinalScreen) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
    };
    // Each case breaks the validator differently. The hang case shortens the validator deadline to
    // 3000 ms so the run ends without r.timed_out.
    const std::vector<Case> cases = {
        {"exit 0 without the OK line", {{"ZELVO_TEST_VALIDATOR", "silent"}}},
        {"OK line but exit 1", {{"ZELVO_TEST_VALIDATOR_EXIT", "1"}}},
        {"crash", {{"ZELVO_TEST_VALIDATOR", "crash"}}},
        {"hang", {{"ZELVO_TEST_VALIDATOR", "hang"}, {"ZELVO_ENGINE_TEST_VALIDATOR_MS", "3000"}}},
        {"missing", {}},
    };
    for (const auto& c : cases) {
        // "missing" is the last case, so the earlier cases still find the validator.
        if (std::string(c.what) == "missing") DeleteFileW(widen(bundle + "\\payload\\RUNTIME_VALIDATOR.exe").c_str());
        auto r = engine(c.env);
        ASSERT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, 1u) << c.what << "\n" << r.output;
        // Every case must fail at step 7 and name the validator log, without the final screen and
        // without starting the player.
        EXPECT_TRUE(has(r.output, std::string(text::kValidatorFailed) + data + "\\runtime_validation_R41.log\r\n"))
            << c.what << "\n" << r.output;
        EXPECT_FALSE(has(r.output, text::kDoneScreen)) << c.what;
        EXPECT_EQ(step_log().back(), text::kStep7) << c.what;
        EXPECT_FALSE(is_file(player_report)) << c.what;
    }
}

TEST_F(EngineRun, PrepareOfflineWithoutAFolderChangesNothing) {
    // True for any existing file or folder.
    auto exists = [](const std::string& p) { return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES; };
    // Four ways of giving no folder: absent, slash form, empty after a colon, and an empty quoted
    // argument.
    for (const std::string args : {"-PrepareOffline", "/PrepareOffline", "-PrepareOffline:", "-PrepareOffline \"\""}) {
        auto r = engine({}, args);
        // Each form must print the usage and exit 1 before any folder is created or any request is
        // made.
        EXPECT_EQ(r.exit_code, 1u) << args;
        EXPECT_TRUE(has(r.output, std::string(text::kUsage) + "\r\n")) << args << "\n" << r.output;
        EXPECT_FALSE(exists(local + "\\ZELVOStreamPlayerNative")) << args;
        EXPECT_FALSE(exists(local + "\\ZELVOStreamPlayerInstallerCache")) << args;
        EXPECT_FALSE(exists(local + "\\Programs")) << args;
        EXPECT_EQ(server->requests(), 0) << args;
    }
}

TEST_F(EngineRun, PrepareOfflineWritesTheManifestAndRefreshesInPlace) {
    trust_test_root();
    std::string target = work.path() + "\\usb", out = target + "\\offline";
    CreateDirectoryW(widen(target).c_str(), nullptr);
    // The target already holds an offline package with a stale archive: refreshed, never read.
    write_offline(out, "{\"files\":{\"vlc-3.0.24-win64.zip\":\"" + sha256_hex("stale") + "\"}}");
    // The stale archive is written over the good one and matches the old manifest's digest.
    write_text(out + "\\vlc-3.0.24-win64.zip", "stale");
    copy(bundle + "\\INSTALL_FULL_WINDOWS_R41.exe", target + "\\INSTALL_FULL_WINDOWS_R41.exe");
    // engine() starts the installer from bundle, so from here the engine runs from the target
    // folder, beside the offline folder.
    bundle = target;
    auto r = engine({}, "-PrepareOffline \"" + target + "\"");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    auto read = read_offline_manifest(widen(out + "\\offline_manifest.json"));
    ASSERT_TRUE(read.manifest) << read.error;
    const auto& m = *read.manifest;
    EXPECT_EQ(m.app, "ZELVO Stream Player");
    EXPECT_EQ(m.version, ZELVO_VERSION_STRING);
    // The creation time has seven fractional digits and a signed hh:mm offset.
    EXPECT_TRUE(std::regex_match(m.created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d)"))) << m.created;
    std::vector<std::string> keys;
    // The SHA-256 of each listed file on disk must equal its manifest digest.
    for (const auto& [key, digest] : m.files) {
        keys.push_back(key);
        EXPECT_EQ(sha256_file(widen(out + "\\" + key)).value_or(""), digest) << key;
    }
    // The keys come back in alphabetical order, with the VC++ installer first.
    EXPECT_EQ(keys, (std::vector<std::string>{"vc_redist.x64.exe", "vlc-3.0.24-win64.zip", "vlc-3.0.24-win64.zip.sha256"}));
    std::string manifest_text = read_text(out + "\\offline_manifest.json");
    // The manifest text keeps app before version and created before files.
    EXPECT_LT(manifest_text.find("\"app\""), manifest_text.find("\"version\""));
    EXPECT_LT(manifest_text.find("\"created\""), manifest_text.find("\"files\""));
    // The stale archive was replaced with the served one.
    EXPECT_EQ(read_text(out + "\\vlc-3.0.24-win64.zip"), vlc_zip());
    EXPECT_TRUE(has(r.output, std::string(text::kPrepReady)));
    EXPECT_TRUE(has(install_log(), "  PACOTE OFFLINE PRONTO: " + out + " ("));
    // Preparation writes its own two steps in place of the install steps.
    EXPECT_EQ(step_log(), (std::vector<std::string>{text::kPrep1, text::kPrep2}));
    int requests = server->requests();

    // Again: everything from the cache, the package rewritten in place, logs appended.
    r = engine({}, "-PrepareOffline \"" + target + "\"");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(server->requests(), requests);
    // Four lines: the second run's two steps follow the first run's two.
    EXPECT_EQ(step_log().size(), 4u);
    EXPECT_TRUE(read_offline_manifest(widen(out + "\\offline_manifest.json")).manifest);
}

}  // namespace
}  // namespace zelvo::install::enginetest

#pragma once
// The validator's own checks, in the order they run: the required files, libcurl and the TLS
// certificates, the media engine, Qt; and after the window, LAME and the secret protection.
#include <QApplication>
#include <filesystem>
#include <memory>

#include "features/feature.h"
#include "validator/runner.h"

namespace zelvo::validator {

// "Arquivo " + name for every file of platform::required_runtime_files, full path as detail.
void check_files(Runner& runner, const std::filesystem::path& base);
// "libcurl" (version; fails without https) and "Certificados TLS" (where libcurl takes its CA
// certificates; fails when that place is missing or holds none).
void check_http(Runner& runner);
// Prepares the private engine as the player does, then "libVLC carregado" with its version.
void check_libvlc(Runner& runner);
// "Qt 6": the running application object or a new one (kept in `owned`), with the Qt version and
// the platform plugin it loaded.
void check_qt(Runner& runner, int* argc, char** argv, std::unique_ptr<QApplication>& owned);

// Encodes one silent frame at 320 kbps; detail: LAME's version.
Feature::Check lame_check();
// Protects "zelvo" and reads it back.
Feature::Check secrets_check();

}  // namespace zelvo::validator

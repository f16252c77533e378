/*
 * Fixed console strings and two numbers of the setup program. kTitleFormat is a printf-style
 * format that takes the version text through %s. The other strings are shown as they stand, line
 * breaks included.
 */
#pragma once
// Console texts of the setup executable (ASCII Portuguese without accents, printed as they stand).
#include "core/version.h"

namespace zelvo::install::setup_text {

inline constexpr const char* kRule = "============================================================\n";
inline constexpr const char* kTitleFormat = "  ZELVO STREAM PLAYER %s  -  INSTALADOR COMPLETO\n";
inline constexpr const char* kVersionText = ZELVO_VERSION_STRING " R" ZELVO_REVISION_STRING;
inline constexpr const char* kMakerAddress = "  https://zelvo.app\n";
inline constexpr const char* kBannerLines =
    "Este instalador ja contem tudo o que o app precisa (Qt, VLC e\n"
    "bibliotecas). Nao e necessario Internet nem outros programas.\n"
    "Destino: %LOCALAPPDATA%\\Programs\\ZELVO Stream Player\n"
    "\n";
inline constexpr const char* kFolderPrefix = "ZELVOStreamPlayerSetup-";
inline constexpr int kFolderTries = 10000;
inline constexpr const char* kPreparing = "Preparando arquivos de instalacao...\n";
// Printed after a count that is written separately; the second line break leaves a blank line.
inline constexpr const char* kCountSuffix = " arquivos prontos.\n\n";  // after the count
inline constexpr const char* kEngineFile = "INSTALL_FULL_WINDOWS_R41.exe";
inline constexpr const char* kSetupDirVariable = "ZELVO_SETUP_DIR";
inline constexpr const char* kSuccess =
    "\nINSTALACAO FINALIZADA. O ZELVO Stream Player foi aberto e ha atalhos\n"
    "na Area de Trabalho e no Menu Iniciar.\n";
inline constexpr const char* kFailureHeading = "\n================ ERRO ================\n";
// Shown literally, like the banner; the variable is not expanded here.
inline constexpr const char* kLogHint = "Logs: %LOCALAPPDATA%\\ZELVOStreamPlayerNative\n";
inline constexpr const char* kPausePrompt = "\nPressione ENTER para fechar...";
inline constexpr const char* kFolderFailed = "Nao foi possivel criar a pasta temporaria: ";
inline constexpr const char* kExtractFailed = "Falha ao extrair o pacote: ";
// Starts with a line break, so the hint stands on a line of its own after whatever precedes it.
inline constexpr const char* kExtractHint = "\nVerifique o espaco livre em disco e o antivirus.";
inline constexpr const char* kInstallFailed = "A instalacao nao foi concluida: ";

}  // namespace zelvo::install::setup_text

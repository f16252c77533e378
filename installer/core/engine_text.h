/*
 * Holds every fixed message the installer engine prints or logs, as compile-time C strings. They
 * cover the banner and version, the step titles, failures and warnings for application files and
 * downloads, the Qt, C++ runtime and VLC stages, and offline-package preparation. Several texts
 * are halves meant to be joined around a value the caller supplies.
 */
#pragma once
// Texts of the installation engine (ASCII Portuguese without accents, printed and logged as they stand).
#include "core/version.h"

namespace zelvo::install::engine_text {

// Same macro as in kBanner, so the version shown and the banner agree.
inline constexpr const char* kVersion = ZELVO_VERSION_STRING;
inline constexpr const char* kRevision = "FULL-R41-SONOS";
inline constexpr const char* kRule = "============================================================";
// Built by adjacent-literal concatenation, so both macros must expand to string literals.
inline constexpr const char* kBanner =
    " ZELVO STREAM PLAYER v" ZELVO_VERSION_STRING " - FULL WINDOWS R" ZELVO_REVISION_STRING;
inline constexpr const char* kIntro = "Instalador detalhado com cache, verificacao e logs.";
inline constexpr const char* kOfflineFound = "Pacote OFFLINE encontrado: ";
inline constexpr const char* kOfflineNoInternet = " (Internet nao necessaria)";

inline constexpr const char* kStep1 = "ETAPA 1/9 - Pre-flight Windows x64 / espaco / estrutura";
inline constexpr const char* kStep2 = "ETAPA 2/9 - Copiando arquivos do aplicativo";
inline constexpr const char* kStep3 = "ETAPA 3/9 - Runtime Qt 6 privado";
inline constexpr const char* kStep4 = "ETAPA 4/9 - Qt 6 e bibliotecas";
// A sub-step between 4 and 5, outside the count of nine.
inline constexpr const char* kStep4B = "ETAPA 4B/9 - Microsoft Visual C++ Runtime x64";
inline constexpr const char* kStep5 = "ETAPA 5/9 - VLC/libVLC/codecs/plugins";
inline constexpr const char* kStep6 = "ETAPA 6/9 - Validacao Qt + libVLC";
inline constexpr const char* kStep7 = "ETAPA 7/9 - Validacao completa do runtime";
inline constexpr const char* kStep8 = "ETAPA 8/9 - Criando atalhos, reparo e desinstalador";
inline constexpr const char* kStep9 = "ETAPA 9/9 - Salvando inventario da instalacao";

inline constexpr const char* kNeed64 = "Windows 64-bit necessario.";
// Speaks of 1,5 GB with a decimal comma; the check behind it is enough_free_space against
// kMinFreeBytes, which is 1500 MiB.
inline constexpr const char* kLowSpace = "Espaco livre insuficiente. Deixe pelo menos 1,5 GB livres no disco do Windows.";
inline constexpr const char* kNoPayload = "Pasta payload ausente. Extraia o pacote completo.";
inline constexpr const char* kDone = "INSTALACAO R41 CONCLUIDA";
inline constexpr const char* kDoneScreen = "INSTALACAO CONCLUIDA E VALIDADA";
inline constexpr const char* kFailTitle = " INSTALACAO INTERROMPIDA";
// Prefixes that a log path follows.
inline constexpr const char* kMainLog = "LOG PRINCIPAL: ";
inline constexpr const char* kStepsLog = "PASSOS: ";
inline constexpr const char* kPressEnter = "Pressione ENTER para fechar: ";

// Application files and registration.
inline constexpr const char* kNoApp = "payload\\ZELVO_Start.exe ausente.";
inline constexpr const char* kNoShortcutTool = "Gerador de atalhos nao foi instalado.";
inline constexpr const char* kShortcutsFailed = "Falha ao criar/atualizar atalhos do ZELVO Stream Player.";
inline constexpr const char* kProduct = "ZELVO Stream Player";
inline constexpr const char* kPublisher = "ZELVO";
inline constexpr const char* kVlcVersion = "3.0.24";
inline constexpr const char* kRuntime = "C++ nativo (Qt 6 + libVLC 3)";
// File names carrying the same R41 revision as kDone and kUsage.
inline constexpr const char* kInstallInfo = "install_info_R41.json";
inline constexpr const char* kInstalledFiles = "installed_files_R41.csv";

// Acquisition.
inline constexpr const char* kOfflineWrongDigest = "AVISO: arquivo offline com SHA256 diferente, ignorado: ";
inline constexpr const char* kBitsFailed = "BITS falhou: ";
inline constexpr const char* kWebFailed = "WinINet falhou: ";
inline constexpr const char* kWinHttpFailed = "WinHTTP falhou: ";
// kDownloadFailedA and kDownloadFailedB go on either side of a component name: "could not download
// <name>. Check Internet/firewall/antivirus/proxy."
inline constexpr const char* kDownloadFailedA = "Nao foi possivel baixar ";
inline constexpr const char* kDownloadFailedB = ". Verifique Internet/firewall/antivirus/proxy.";
inline constexpr const char* kShortDownload = "Download incompleto de ";
// Completed by kBadSignatureB, which begins with ")", so whatever goes between the two must open
// that parenthesis to keep it balanced.
inline constexpr const char* kBadSignatureA = "Assinatura digital invalida em ";
inline constexpr const char* kBadSignatureB =
    "). O arquivo pode ter sido adulterado ou corrompido. Rode LIMPAR_CACHE_INSTALADOR.bat e tente novamente.";

// Runtime.
inline constexpr const char* kQtMissing = "Runtime Qt ausente no pacote: ";
inline constexpr const char* kQtDigest = "SHA256 invalido: ";
inline constexpr const char* kQtLabel = "Qt 6";
inline constexpr const char* kQtLabelAfterVc = "Qt 6 apos VC++ Runtime";
// Says the Qt check failed and that the C++ runtime will be installed or repaired next.
inline constexpr const char* kQtFailedTryVc = "Qt 6 falhou. Tentando instalar/reparar Microsoft VC++ Runtime x64.";
inline constexpr const char* kVcDetected = "Microsoft VC++ Runtime detectado: ";
inline constexpr const char* kVcInstalling = "Instalando Microsoft VC++ Runtime x64...";
inline constexpr const char* kVcExit = "VC++ Runtime exit code: ";
// Warns that an unexpected runtime installer exit code is not fatal by itself; the following Qt
// test decides.
inline constexpr const char* kVcUnexpected =
    "AVISO: instalador VC++ retornou codigo inesperado. O teste Qt 6 decidira se e critico.";
inline constexpr const char* kVlcChecksumBad = "Checksum oficial do VLC invalido.";
inline constexpr const char* kVlcShaMismatch = "SHA256 do VLC nao confere.";
inline constexpr const char* kVlcNoLib = "libvlc.dll nao encontrado no ZIP.";
inline constexpr const char* kVlcNoPlugins = "Plugins VLC ausentes.";
inline constexpr const char* kVlcLibGone = "libvlc.dll ausente antes da validacao.";
inline constexpr const char* kVlcPluginsGone = "pasta plugins VLC ausente antes da validacao.";
inline constexpr const char* kLibVlcLabel = "libVLC portatil";
inline constexpr const char* kValidatorFailed = "Validador falhou. Envie ";
inline constexpr const char* kDownloadCut = "Download interrompido: ";
inline constexpr const char* kValidatorOk = "ZELVO FULL R41 VALIDATION: OK";
// The only option shown is -PrepareOffline followed by a folder.
inline constexpr const char* kUsage = "Uso: INSTALL_FULL_WINDOWS_R41.exe [-PrepareOffline <pasta>]";
inline constexpr const char* kValidationLog = "runtime_validation_R41.log";

// Offline preparation.
inline constexpr const char* kPrepTitle = "Criando pacote OFFLINE em: ";
// Two offline steps, the C++ runtime then VLC, in the order offline_components lists those files.
inline constexpr const char* kPrep1 = "OFFLINE 1/2 - VC++ Runtime";
inline constexpr const char* kPrep2 = "OFFLINE 2/2 - VLC 3.0.24";
inline constexpr const char* kPrepReadyLog = "PACOTE OFFLINE PRONTO: ";
// Ends with "(", so the value written after it needs its closing ")".
inline constexpr const char* kPrepReady = "PACOTE OFFLINE PRONTO (";
// Tells the user to copy the whole folder to a USB stick, after which the setup installs without
// Internet.
inline constexpr const char* kPrepCopy = "Copie a pasta inteira para o pendrive: o SETUP.exe instala sem Internet.";

}  // namespace zelvo::install::engine_text

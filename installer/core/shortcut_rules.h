#pragma once
// The shortcut generator's portable rules: its command line, where it looks for the install, which
// existing shortcuts it replaces, the shortcuts it makes and its texts.
#include <string>
#include <string_view>
#include <vector>

#include "core/version.h"

namespace zelvo::install::shortcuts {

inline constexpr const char* kVersion = ZELVO_VERSION_STRING;
inline constexpr const char* kProduct = "ZELVO Stream Player";
inline constexpr const char* kPlayerExe = "ZELVO_Start.exe";
inline constexpr const char* kRuntimeProbe = "runtime\\vlc\\libvlc.dll";  // the private runtime is in place
inline constexpr const char* kVersionedIcon = "ZELVO_Stream_Player_v" ZELVO_VERSION_STRING ".ico";
inline constexpr const char* kPlainIcon = "app.ico";
inline constexpr const char* kStartMenuSub = "Programs\\ZELVO Stream Player";
inline constexpr const char* kPinnedSub = "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
inline constexpr const char* kDefaultInstallSub = "Programs\\ZELVO Stream Player";  // below %LOCALAPPDATA%

namespace text {
inline constexpr const char* kRule = "============================================================";
inline constexpr const char* kTitle = " ZELVO STREAM PLAYER - GERADOR / REPARADOR DE ATALHOS";
inline constexpr const char* kNotFound = "ZELVO Stream Player nao foi localizado. Instale o aplicativo primeiro.";
inline constexpr const char* kNoIcon = "Icone oficial nao encontrado em ";
inline constexpr const char* kCreateFailed = "Falha ao criar atalho: ";
inline constexpr const char* kOk = "OK: ";
inline constexpr const char* kPinUpdated = "Barra de tarefas existente atualizada: ";
inline constexpr const char* kError = "ERRO AO ATUALIZAR ATALHOS: ";
inline constexpr const char* kUnknownArg = "parametro desconhecido: ";
inline constexpr const char* kDone = "Atalhos atualizados com sucesso.";
inline constexpr const char* kDoneDesktop = "Area de Trabalho: ZELVO Stream Player";
inline constexpr const char* kDoneStartMenu = "Menu Iniciar: ZELVO Stream Player + ferramentas de suporte";
inline constexpr const char* kIconLine = "Icone oficial: ";
inline constexpr const char* kPinHint1 =
    "Se um icone antigo continuar VISUALMENTE na barra de tarefas, desfixe e fixe novamente";
inline constexpr const char* kPinHint2 = "o novo atalho. O Windows 10/11 mantem cache proprio para pins da barra.";
}  // namespace text

struct Options {
    bool quiet = false;
    std::string unknown;  // the first argument not understood; empty when all were
};
// "-Quiet" or "/Quiet" in any letter case.
Options parse_options(const std::vector<std::string>& args);

// Windows paths naming the same folder: compared without letter case and without trailing backslashes.
bool same_folder(std::string_view a, std::string_view b);

// The folders to test for an install, in order, without repeats and without empty ones: the uninstall
// key's InstallLocation, %LOCALAPPDATA%\Programs\ZELVO Stream Player (only when LOCALAPPDATA is set),
// the generator's own folder.
std::vector<std::string> install_candidates(const std::string& key_location, const std::string& local_app_data,
                                            const std::string& own_folder);

// A file the generator replaces: "ZELVO Stream Player" + anything + ".lnk", without letter case,
// judged on the long name only.
bool is_player_shortcut_name(std::string_view file_name);

enum class Place { desktop, start_menu };

struct ShortcutEntry {
    Place place;
    std::string file;         // file name of the .lnk
    std::string tool;         // command file in the install folder; empty: the player itself
    std::string description;
};
// Every shortcut the generator makes, in the order it makes them. Tool shortcuts are made only when
// their command file exists.
const std::vector<ShortcutEntry>& shortcut_table();
std::string player_description();  // "ZELVO Stream Player v" and the version

}  // namespace zelvo::install::shortcuts

// The shortcut generator under Wine against a fake install; shortcuts are read back through the shell.
// The prefix's desktop, Start menu, pinned folder and uninstall key are shared by every case of a run,
// so each case starts from a clean state.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "core/version.h"
#include "installer/core/fs_ops.h"
#include "installer/core/win_text.h"
#include "installer/win/win_app.h"
#include "windows_test_support.h"

namespace zelvo::install {
namespace {

using wintest::has;
using wintest::is_file;
using wintest::lines_of;
using wintest::read_shortcut;
using wintest::read_text;
using wintest::RunResult;
using wintest::TempFolder;
using wintest::write_text;

const std::string kDescription = "ZELVO Stream Player v" ZELVO_VERSION_STRING;
const std::string kVersionedIcon = "ZELVO_Stream_Player_v" ZELVO_VERSION_STRING ".ico";
const char* const kTools[] = {"ABRIR_COM_DIAGNOSTICO.bat", "REPARAR_RUNTIME.bat",
                              "DESINSTALAR_ZELVO_STREAM_PLAYER.bat", "GERAR_ATALHOS_ZELVO.bat"};

std::string folder(REFKNOWNFOLDERID id) { return win::u8(win::known_folder(id)); }
std::string desktop() { return folder(FOLDERID_Desktop); }
std::string start_menu() { return folder(FOLDERID_StartMenu) + "\\Programs\\ZELVO Stream Player"; }
std::string pinned() {
    return folder(FOLDERID_RoamingAppData) + "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
}

void make_dirs_or_fail(const std::string& dir) { ASSERT_EQ(make_dirs(dir), "") << dir; }

void copy(const std::string& from, const std::string& to) {
    ASSERT_TRUE(CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) << from << " -> " << to;
}

void set_key(const std::vector<std::pair<std::wstring, std::string>>& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, win::kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : values) {
        std::wstring w = widen(value);
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                       static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

bool key_exists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, win::kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class Generator : public ::testing::Test {
protected:
    TempFolder root;
    std::string local = root.path() + "\\Local";
    std::string install = local + "\\Programs\\ZELVO Stream Player";

    void SetUp() override {
        for (const auto& name : wintest::folder_entries(desktop())) DeleteFileW(widen(desktop() + "\\" + name).c_str());
        remove_tree(start_menu());
        remove_tree(pinned());
        RegDeleteTreeW(HKEY_CURRENT_USER, win::kUninstallKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, win::kUninstallKey);
        make_dirs_or_fail(local);
    }

    // An install as the engine leaves it: the player, the private runtime, both icons, the command files.
    void make_install(const std::string& dir) {
        make_dirs_or_fail(dir + "\\runtime\\vlc");
        copy(wintest::host_path(ZELVO_STAND_IN_PROGRAM), dir + "\\ZELVO_Start.exe");
        write_text(dir + "\\runtime\\vlc\\libvlc.dll", "MZ");
        write_text(dir + "\\app.ico", "plain icon");
        write_text(dir + "\\" + kVersionedIcon, "versioned icon");
        for (const char* tool : kTools) write_text(dir + "\\" + tool, "@echo off\r\n");
    }

    RunResult generate(const std::string& args, const std::string& exe = wintest::host_path(ZELVO_SHORTCUTS_EXE)) {
        return wintest::run_program(exe, {{"LOCALAPPDATA", local}}, "", root.path(), args);
    }

    // A shortcut of the player (tool empty) or of a command file, as the generator makes them.
    static void expect_shortcut(const std::string& lnk, const std::string& dir, const std::string& icon,
                                const std::string& tool = "", const std::string& description = kDescription) {
        SCOPED_TRACE(lnk);
        auto s = read_shortcut(lnk);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->target, dir + "\\" + (tool.empty() ? "ZELVO_Start.exe" : tool));
        EXPECT_EQ(s->arguments, "");
        EXPECT_EQ(s->working_dir, dir);
        EXPECT_EQ(s->icon_path, dir + "\\" + icon);
        EXPECT_EQ(s->icon_index, 0);
        EXPECT_EQ(s->show_cmd, SW_SHOWMAXIMIZED);
        EXPECT_EQ(s->description, description);
    }
};

TEST_F(Generator, FirstInstallMakesTheWholeTableAndReplacesOlderShortcuts) {
    make_install(install);
    const std::string d = desktop(), m = start_menu();
    write_text(d + "\\ZELVO Stream Player (old).lnk", "older build");
    write_text(d + "\\zelvo stream player copia.LNK", "user's copy");
    write_text(d + "\\ZELVO Stream Player notes.lnkx", "not a shortcut");
    write_text(d + "\\Outro programa.lnk", "someone else's");
    make_dirs_or_fail(m);
    write_text(m + "\\ZELVO Stream Player - Antigo.lnk", "older build");

    RunResult r = generate("");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    const std::string rule(60, '=');
    std::vector<std::string> want{rule, " ZELVO STREAM PLAYER - GERADOR / REPARADOR DE ATALHOS", rule,
                                  "OK: " + d + "\\ZELVO Stream Player.lnk",
                                  "OK: " + m + "\\ZELVO Stream Player.lnk",
                                  "OK: " + m + "\\ZELVO Stream Player - Diagnostico.lnk",
                                  "OK: " + m + "\\ZELVO Stream Player - Reparar Runtime.lnk",
                                  "OK: " + m + "\\Desinstalar ZELVO Stream Player.lnk",
                                  "OK: " + m + "\\ZELVO Stream Player - Atualizar Atalhos.lnk",
                                  "",
                                  "Atalhos atualizados com sucesso.",
                                  "Area de Trabalho: ZELVO Stream Player",
                                  "Menu Iniciar: ZELVO Stream Player + ferramentas de suporte",
                                  "Icone oficial: " + install + "\\" + kVersionedIcon,
                                  "",
                                  "Se um icone antigo continuar VISUALMENTE na barra de tarefas, desfixe e fixe novamente",
                                  "o novo atalho. O Windows 10/11 mantem cache proprio para pins da barra."};
    EXPECT_EQ(lines_of(r.output), want);

    expect_shortcut(d + "\\ZELVO Stream Player.lnk", install, kVersionedIcon);
    expect_shortcut(m + "\\ZELVO Stream Player.lnk", install, kVersionedIcon);
    expect_shortcut(m + "\\ZELVO Stream Player - Diagnostico.lnk", install, kVersionedIcon, kTools[0],
                    "Abrir ZELVO Stream Player com diagnostico");
    expect_shortcut(m + "\\ZELVO Stream Player - Reparar Runtime.lnk", install, kVersionedIcon, kTools[1],
                    "Reparar runtime do ZELVO Stream Player");
    expect_shortcut(m + "\\Desinstalar ZELVO Stream Player.lnk", install, kVersionedIcon, kTools[2],
                    "Desinstalar ZELVO Stream Player");
    expect_shortcut(m + "\\ZELVO Stream Player - Atualizar Atalhos.lnk", install, kVersionedIcon, kTools[3],
                    "Atualizar atalhos e icones do ZELVO Stream Player");

    EXPECT_FALSE(is_file(d + "\\ZELVO Stream Player (old).lnk"));
    EXPECT_FALSE(is_file(d + "\\zelvo stream player copia.LNK"));
    EXPECT_FALSE(is_file(m + "\\ZELVO Stream Player - Antigo.lnk"));
    EXPECT_EQ(read_text(d + "\\ZELVO Stream Player notes.lnkx"), "not a shortcut");
    EXPECT_EQ(read_text(d + "\\Outro programa.lnk"), "someone else's");
    // Never pinned: no pin appears; no key yet: the engine writes it afterwards.
    EXPECT_EQ(GetFileAttributesW(widen(pinned()).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(key_exists());
}

TEST_F(Generator, RepairsPinsFollowsTheKeyAndUpdatesIt) {
    make_install(install);
    DeleteFileW(widen(install + "\\" + kVersionedIcon).c_str());
    set_key({{L"InstallLocation", root.path() + "\\apagada"}, {L"DisplayIcon", "C:\\old.ico"}});
    make_dirs_or_fail(pinned());
    write_text(pinned() + "\\ZELVO Stream Player x.lnk", "points at an old build");
    write_text(pinned() + "\\Outro programa.lnk", "someone else's pin");
    // A tool the install lacks gets no shortcut.
    DeleteFileW(widen(install + "\\REPARAR_RUNTIME.bat").c_str());

    RunResult r = generate("-Quiet");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(r.output, "");
    // The key's folder is gone: the default location wins; without the versioned icon, app.ico.
    expect_shortcut(desktop() + "\\ZELVO Stream Player.lnk", install, "app.ico");
    expect_shortcut(pinned() + "\\ZELVO Stream Player x.lnk", install, "app.ico");
    EXPECT_FALSE(is_file(start_menu() + "\\ZELVO Stream Player - Reparar Runtime.lnk"));
    EXPECT_TRUE(is_file(start_menu() + "\\ZELVO Stream Player - Diagnostico.lnk"));
    EXPECT_EQ(read_text(pinned() + "\\Outro programa.lnk"), "someone else's pin");
    auto pins = wintest::folder_entries(pinned());
    EXPECT_EQ(pins.size(), 2u);
    EXPECT_EQ(win::uninstall_value(L"InstallLocation"), install);
    EXPECT_EQ(win::uninstall_value(L"DisplayIcon"), install + "\\app.ico");

    // The install moved and the key says where: the key's folder comes before the default one.
    const std::string moved = root.path() + "\\Movido";
    make_install(moved);
    set_key({{L"InstallLocation", moved}});
    r = generate("/QUIET");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    r = generate("");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(has(r.output, "Barra de tarefas existente atualizada: ZELVO Stream Player x.lnk\r\n")) << r.output;
    expect_shortcut(pinned() + "\\ZELVO Stream Player x.lnk", moved, kVersionedIcon);
    expect_shortcut(start_menu() + "\\ZELVO Stream Player.lnk", moved, kVersionedIcon);
    expect_shortcut(start_menu() + "\\ZELVO Stream Player - Reparar Runtime.lnk", moved, kVersionedIcon, kTools[1],
                    "Reparar runtime do ZELVO Stream Player");
    EXPECT_EQ(win::uninstall_value(L"InstallLocation"), moved);
    EXPECT_EQ(win::uninstall_value(L"DisplayIcon"), moved + "\\" + kVersionedIcon);
}

TEST_F(Generator, FailuresPrintOneRedLineEvenWhenQuietAndChangeNothing) {
    const std::string err = "ERRO AO ATUALIZAR ATALHOS: ";
    struct Case {
        const char* name;
        std::string args;
        void (*prepare)(const std::string& install);
        std::string want;
    } cases[] = {
        {"nothing installed", "-Quiet", [](const std::string&) {},
         err + "ZELVO Stream Player nao foi localizado. Instale o aplicativo primeiro.\r\n"},
        {"runtime missing", "-Quiet",
         [](const std::string& dir) { DeleteFileW(widen(dir + "\\runtime\\vlc\\libvlc.dll").c_str()); },
         err + "ZELVO Stream Player nao foi localizado. Instale o aplicativo primeiro.\r\n"},
        {"no icon", "-Quiet",
         [](const std::string& dir) {
             DeleteFileW(widen(dir + "\\app.ico").c_str());
             DeleteFileW(widen(dir + "\\" + kVersionedIcon).c_str());
         },
         err + "Icone oficial nao encontrado em " + install + "\r\n"},
        {"unknown argument", "-Force", [](const std::string&) {}, err + "parametro desconhecido: -Force\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(install);
        if (std::string(c.name) != "nothing installed") make_install(install);
        c.prepare(install);
        write_text(desktop() + "\\ZELVO Stream Player (old).lnk", "older build");
        RunResult r = generate(c.args);
        EXPECT_EQ(r.exit_code, 1u);
        EXPECT_EQ(r.output, c.want);
        EXPECT_EQ(read_text(desktop() + "\\ZELVO Stream Player (old).lnk"), "older build");
        EXPECT_FALSE(is_file(desktop() + "\\ZELVO Stream Player.lnk"));
    }
}

TEST_F(Generator, CommandFileRunsTheGeneratorBesideItInAFolderWithBlanksAndAmpersand) {
    // A copy of the install elsewhere; the key names a folder that is gone and the default is empty.
    const std::string copy_dir = root.path() + "\\A & B ^x\\ZELVO Stream Player";
    make_install(copy_dir);
    copy(wintest::host_path(ZELVO_SHORTCUTS_EXE), copy_dir + "\\GERAR_ATALHOS_ZELVO.exe");
    copy(wintest::host_path(ZELVO_SHORTCUTS_BAT), copy_dir + "\\GERAR_ATALHOS_ZELVO.bat");
    set_key({{L"InstallLocation", install}});

    std::string cmd = folder(FOLDERID_System) + "\\cmd.exe";
    // As Windows starts a command file: the outer quotes go, the inner ones keep "&" and "^" literal.
    RunResult r = wintest::run_program(cmd, {{"LOCALAPPDATA", local}}, "\n", root.path(),
                                       "/s /c \"\"" + copy_dir + "\\GERAR_ATALHOS_ZELVO.bat\"\"");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(has(r.output, " ZELVO STREAM PLAYER - GERADOR / REPARADOR DE ATALHOS")) << r.output;
    EXPECT_TRUE(has(r.output, "Atalhos atualizados com sucesso.")) << r.output;
    expect_shortcut(desktop() + "\\ZELVO Stream Player.lnk", copy_dir, kVersionedIcon);
    expect_shortcut(start_menu() + "\\ZELVO Stream Player - Atualizar Atalhos.lnk", copy_dir, kVersionedIcon,
                    "GERAR_ATALHOS_ZELVO.bat", "Atualizar atalhos e icones do ZELVO Stream Player");
    EXPECT_EQ(win::uninstall_value(L"InstallLocation"), copy_dir);
}

}  // namespace
}  // namespace zelvo::install

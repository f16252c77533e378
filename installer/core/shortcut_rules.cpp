/*
 * Platform-independent rules of the shortcut generator: option parsing, folder comparison, the
 * ordered list of install folders to probe, recognising shortcuts to replace, and the fixed table
 * of shortcuts to create. Every comparison folds only ASCII letters through lower and
 * equal_nocase. same_folder also ignores trailing "/" and "\", so paths written with or without a
 * final separator agree.
 */
#include "installer/core/shortcut_rules.h"

namespace zelvo::install::shortcuts {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view without_trailing_slashes(std::string_view p) {
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
    return p;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    for (const auto& a : args) {
        // The option needs at least one character after its sign, so "-" alone and "-quiet2" are
        // unknown. Only the first unknown argument is kept, and an empty one is shown as a pair of
        // quotes so the message is not blank.
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && equal_nocase(std::string_view(a).substr(1), "quiet"))
            o.quiet = true;
        else if (o.unknown.empty())
            o.unknown = a.empty() ? "\"\"" : a;
    }
    return o;
}

bool same_folder(std::string_view a, std::string_view b) {
    return equal_nocase(without_trailing_slashes(a), without_trailing_slashes(b));
}

std::vector<std::string> install_candidates(const std::string& key_location, const std::string& local_app_data,
                                            const std::string& own_folder) {
    std::vector<std::string> out;
    // Skips empty folders and any folder already listed under another spelling, keeping the first
    // spelling seen.
    auto add = [&](const std::string& folder) {
        if (folder.empty()) return;
        for (const auto& f : out)
            if (same_folder(f, folder)) return;
        out.push_back(folder);
    };
    add(key_location);
    if (!local_app_data.empty()) {
        std::string base(without_trailing_slashes(local_app_data));
        // A trailing backslash on LOCALAPPDATA is removed first, so the joined path has a single
        // separator before "Programs".
        add(base + "\\" + kDefaultInstallSub);
    }
    add(own_folder);
    return out;
}

bool is_player_shortcut_name(std::string_view name) {
    std::string_view prefix = kProduct, suffix = ".lnk";
    // The size check stops prefix and suffix from overlapping, so the product name followed
    // directly by ".lnk" is the shortest match.
    return name.size() >= prefix.size() + suffix.size() && equal_nocase(name.substr(0, prefix.size()), prefix) &&
           equal_nocase(name.substr(name.size() - suffix.size()), suffix);
}

std::string player_description() { return std::string(kProduct) + " v" + kVersion; }

const std::vector<ShortcutEntry>& shortcut_table() {
    // Built on the first call and then shared; initialising a function-local static is thread-safe
    // in C++11 and later.
    static const std::vector<ShortcutEntry> table{
        {Place::desktop, "ZELVO Stream Player.lnk", "", player_description()},
        {Place::start_menu, "ZELVO Stream Player.lnk", "", player_description()},
        {Place::start_menu, "ZELVO Stream Player - Diagnostico.lnk", "ABRIR_COM_DIAGNOSTICO.bat",
         "Abrir ZELVO Stream Player com diagnostico"},
        {Place::start_menu, "ZELVO Stream Player - Reparar Runtime.lnk", "REPARAR_RUNTIME.bat",
         "Reparar runtime do ZELVO Stream Player"},
        {Place::start_menu, "Desinstalar ZELVO Stream Player.lnk", "DESINSTALAR_ZELVO_STREAM_PLAYER.bat",
         "Desinstalar ZELVO Stream Player"},
        {Place::start_menu, "ZELVO Stream Player - Atualizar Atalhos.lnk", "GERAR_ATALHOS_ZELVO.bat",
         "Atualizar atalhos e icones do ZELVO Stream Player"},
    };
    return table;
}

}  // namespace zelvo::install::shortcuts

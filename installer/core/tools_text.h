#pragma once
// Texts of the installed repair and uninstall tools (ASCII Portuguese, printed as they stand).
namespace zelvo::install::tools_text {

inline constexpr const char* kRepair1 = "O reparo usa o pacote de instalacao FULL R41 original.";
inline constexpr const char* kRepair2 = "Se o instalador original ainda estiver disponivel, execute-o novamente.";
inline constexpr const char* kRepairLogs = "Logs: ";
inline constexpr const char* kAskData = "Apagar tambem listas, favoritos, cache e configuracoes? (S/N): ";

// An answer that starts with S, s, Y or y deletes the application data folder.
inline bool answer_is_yes(const char* answer) {
    char c = answer ? answer[0] : '\0';
    return c == 'S' || c == 's' || c == 'Y' || c == 'y';
}

}  // namespace zelvo::install::tools_text

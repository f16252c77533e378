/*
 * Builds the netsh line that deletes the speakers' firewall rule by name and then re-adds inbound
 * rules for each program. The rule name and port range come from the live_stream.h constants.
 */
#include "core/sonos/firewall_command.h"

#include <algorithm>

#include "core/sonos/live_stream.h"

namespace zelvo::sonos {

namespace {

bool safe_for_cmd(const std::string& path) {
    if (path.empty()) return false;
    // Rejects the characters cmd.exe treats specially inside quotes, plus control bytes. The
    // unsigned cast keeps bytes above 0x7f from reading as negative and failing the control-byte
    // test.
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '%' || c == '!' || u < 0x20 || u == 0x7f;
    });
}

}  // namespace

std::optional<std::string> firewall_command(const std::vector<std::string>& programs) {
    if (programs.empty()) return std::nullopt;
    const std::string rule = std::string("name=\"") + FW_RULE + "\"";
    const std::string ports = std::to_string(FIRST_PORT) + "-" + std::to_string(LAST_PORT);
    std::string line = "netsh advfirewall firewall delete rule " + rule;
    for (const auto& program : programs) {
        // One rejected path voids the whole line, so no command with some programs' rules left out
        // is returned.
        if (!safe_for_cmd(program)) return std::nullopt;
        const std::string prog = "program=\"" + program + "\"";
        line += " & netsh advfirewall firewall add rule " + rule + " dir=in action=allow " + prog +
                " protocol=TCP localport=" + ports + " profile=any enable=yes";
        line += " & netsh advfirewall firewall add rule " + rule + " dir=in action=allow " + prog +
                " protocol=UDP profile=private,domain enable=yes";
    }
    return line;
}

}  // namespace zelvo::sonos

#pragma once
// The one cmd.exe line that replaces the speakers' firewall rules, built apart from running it so
// that its quoting is tested everywhere.
#include <optional>
#include <string>
#include <vector>

namespace zelvo::sonos {

// "netsh ... delete rule" then, for each program, an inbound TCP rule for 8765-8789 (all profiles)
// and an inbound UDP rule (private and domain), joined with " & ". Every path is quoted; nullopt
// when a path is empty or holds '"', '%', '!' or a control character, which cmd.exe would expand
// or end the quotes at.
std::optional<std::string> firewall_command(const std::vector<std::string>& programs);

}  // namespace zelvo::sonos

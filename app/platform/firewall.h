#pragma once
// The Windows firewall rule that lets the speakers reach the stream. Elsewhere there is nothing
// to open: the rule "exists" and creating one does nothing.
namespace zelvo::platform {

// Windows: netsh shows the rule (hidden, at most 8 s). Elsewhere true.
bool firewall_rule_exists();
// Windows: one elevated run (one prompt) that replaces the rules for the running program; true
// when the prompt was shown. Elsewhere false.
bool firewall_allow();

}  // namespace zelvo::platform

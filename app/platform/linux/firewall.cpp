/*
 * No firewall rule is needed here; both answers are constant.
 */
#include "platform/firewall.h"

namespace zelvo::platform {

bool firewall_rule_exists() { return true; }

bool firewall_allow() { return false; }

}  // namespace zelvo::platform

#pragma once
// Portable rules of the support program SUPORTE_ZELVO_R41.exe: which files of the data folder go into a
// log collection, and the texts of the environment pre-check.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::install::support {

// "*" (any run, also empty) and "?" (one character), ASCII letters compared without case. Used on long
// names: the system's own wildcards also match 8.3 short names, so "*.log" would take "x.logx".
bool wildcard_match(std::string_view pattern, std::string_view name);

// A top-level file of the data folder that a log collection copies: "*.log", "*.log.*", "*.txt", "*.csv".
bool is_collected_log(std::string_view file_name);

// Files besides those, relative to the data folder, copied when present.
inline constexpr const char* kValidationReport = "runtime_validation_detailed.json";
inline constexpr const char* kGuideErrorLog = "complete_suite\\epg_error.log";

// Bytes as GB of 1024^3 with two decimals: "12.34 GB".
std::string free_gb_text(uint64_t bytes);

// "Microsoft Windows 11 Pro 10.0.22631" from the registry's product name and the kernel's numbers.
// Windows 11 still records "Windows 10 ..." as its product name; build 22000 and later is Windows 11.
std::string windows_text(std::string_view product_name, unsigned major, unsigned minor, unsigned build);

// The publishers' sites of what the installer downloads, probed by the pre-check.
std::vector<std::string> precheck_urls();

}  // namespace zelvo::install::support

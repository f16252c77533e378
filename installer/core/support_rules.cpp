/*
 * Pure helpers of the support program. A case-blind wildcard matcher picks the log files to
 * collect, two formatters produce text for free disk space and for the Windows version, and a
 * fixed list holds the sites that the pre-check probes.
 */
#include "installer/core/support_rules.h"

#include <cstdio>

#include "installer/core/engine_rules.h"

namespace zelvo::install::support {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Greedy matcher with one backtrack point: star holds the last "*" seen, and resume holds the
    // name position from which that star's run is retried.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a "*", that star takes one more character and matching restarts
            // just past it. For "*.log" on "a.log", the "." fails against "a", then matching
            // resumes at position 1 and succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_collected_log(std::string_view file_name) {
    for (const char* pattern : {"*.log", "*.log.*", "*.txt", "*.csv"})
        if (wildcard_match(pattern, file_name)) return true;
    return false;
}

std::string free_gb_text(uint64_t bytes) {
    char buf[64];
    // Example: 1610612736 bytes is 1.5 times 1024^3 and prints "1.50 GB".
    std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return buf;
}

std::string windows_text(std::string_view product_name, unsigned major, unsigned minor, unsigned build) {
    std::string name(product_name);
    if (name.empty()) name = "Windows";
    // Only the first ten characters are replaced, so "Windows 10 Pro" with build 22631 becomes
    // "Windows 11 Pro".
    if (build >= 22000 && name.starts_with("Windows 10")) name.replace(0, 10, "Windows 11");
    if (!name.starts_with("Microsoft ")) name.insert(0, "Microsoft ");
    return name + " " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

std::vector<std::string> precheck_urls() {
    // The third address is whatever engine::vc_redist() records, so it follows that table.
    return {"https://www.videolan.org/", "https://get.videolan.org/", engine::vc_redist().url,
            "https://www.microsoft.com/"};
}

}  // namespace zelvo::install::support

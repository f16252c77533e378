#pragma once
// Shell shortcuts (.lnk) through IShellLinkW, and the shell's icon refresh.
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::install::shortcuts {

namespace fs = std::filesystem;

// COM for this thread for the object's lifetime. Throws when COM cannot start.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool owned_ = false;
};

struct LinkSpec {
    fs::path target;
    std::wstring arguments;
    fs::path working_dir;
    fs::path icon;  // index 0
    std::string description;
};

// Replaces whatever is at `lnk` with a shortcut opening its target maximised; creates the parent
// folder. Throws "Falha ao criar atalho: <path>" when no shortcut file results.
void write_shortcut(const fs::path& lnk, const LinkSpec& spec);

// The player's shortcut files directly in `folder` (long names only); none when it cannot be read.
std::vector<fs::path> player_shortcuts_in(const fs::path& folder);

// Tells the shell that icons may have changed and starts ie4uinit -show when the system has it.
// Never fails.
void refresh_icon_cache();

}  // namespace zelvo::install::shortcuts

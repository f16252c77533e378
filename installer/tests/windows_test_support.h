#pragma once
// Helpers of the Windows tests: temporary folders, files, and running a program with a chosen
// environment, standard input and captured output.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::install::wintest {

// A fresh folder under the temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string bin_folder();  // the folder of this test executable (the setup is built beside it)
// A build output's Linux path as Wine shows it (drive Z:, backslashes).
std::string host_path(const std::string& linux_path);
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& data);
bool is_file(const std::string& path);
std::vector<std::string> folder_entries(const std::string& folder);
std::vector<std::string> lines_of(const std::string& text);  // without their CR LF or LF
bool has(const std::string& haystack, const std::string& needle);
std::map<std::string, std::string> key_values(const std::string& text);  // "key=value" lines

// A shell shortcut (.lnk) as IShellLinkW reads it back.
struct Shortcut {
    std::string target, arguments, working_dir, icon_path, description;
    int icon_index = 0;
    int show_cmd = 0;
};
// nullopt when the file is missing or not a shortcut.
std::optional<Shortcut> read_shortcut(const std::string& lnk_path);

struct RunResult {
    unsigned long exit_code = 0;
    std::string output;  // standard output and error
    bool timed_out = false;
};

// Runs program with this process's environment plus `env` (replacing same names), `input` as its
// standard input (then end of file), in folder `cwd`; `args` is appended to the quoted program name.
RunResult run_program(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& input, const std::string& cwd, const std::string& args = "");

struct InteractiveResult {
    RunResult run;
    bool still_running_before_enter = false;
};

// Runs program with an open pipe as standard input; once `marker` shows in its output, checks that
// it keeps waiting, then sends a line feed.
InteractiveResult run_program_waiting_for_enter(const std::string& program,
                                                const std::vector<std::pair<std::string, std::string>>& env,
                                                const std::string& cwd, const std::string& marker);

}  // namespace zelvo::install::wintest

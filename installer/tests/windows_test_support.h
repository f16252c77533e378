#pragma once
// Helpers of the Windows tests: temporary folders, files, and running a program with a chosen
// environment, standard input and captured output.
#include <map>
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
// A build output's Linux path as Wine shows it (the root is drive Z:).
std::string host_path(const char* unix_path);
// Lines without their CR LF or LF.
std::vector<std::string> lines_of(const std::string& text);
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& data);
bool is_file(const std::string& path);
std::vector<std::string> folder_entries(const std::string& folder);
std::map<std::string, std::string> key_values(const std::string& text);  // "key=value" lines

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

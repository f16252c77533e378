#pragma once
// The installation engine's shared state and operations (Windows).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer/core/engine_rules.h"
#include "installer/win/win_app.h"

namespace zelvo::install::engine {

namespace fs = std::filesystem;

// Thrown by fail() after the failure screen: unwinds to wmain, which exits with the code.
struct EngineExit {
    int code;
};

struct Paths {
    fs::path engine_dir, payload_dir, install_dir, runtime_dir, vlc_dir, data_dir, cache_dir, download_dir,
        stage_dir, log_file, step_log;
};

struct Offline {
    std::optional<fs::path> dir;
    std::map<std::string, std::string> hashes;  // lower-case key -> lower-case digest
};

extern Paths g_paths;
extern Offline g_offline;
extern std::string g_qt_version;  // as the Qt load check printed it, empty when unknown

std::string u8(const fs::path& p);
std::string env_text(const wchar_t* name);  // empty when unset

// Test switches exist only in the test build of the engine: in the shipped one even their names are
// absent, so nobody can steer an install through the environment.
#ifdef ZELVO_ENGINE_TEST_SWITCHES
#define ZELVO_TEST_SWITCH(name) ::zelvo::install::engine::env_text(L"" name)
#else
#define ZELVO_TEST_SWITCH(name) std::string()
#endif

// Console and logs.
using Colour = win::Colour;
void say(const std::string& text, Colour colour = Colour::normal);
void log(const std::string& text);
void step(const std::string& text);
[[noreturn]] void fail(const std::string& text);
void empty_logs();
LocalTime local_now();

// Files.
void copy_tree(const fs::path& from, const fs::path& to);  // overwrites; throws on error
void copy_file_over(const fs::path& from, const fs::path& to);  // overwrites; throws on error
std::string read_file(const fs::path& file);                // throws on error
uint64_t file_size_or_zero(const fs::path& file);
void delete_quietly(const fs::path& file);

// Processes.
struct Captured {
    unsigned long exit_code = 0;
    std::vector<std::string> lines;  // standard output and error together
    bool timed_out = false;
};
// timeout_ms 0 waits for ever; past the deadline the child is ended and timed_out set.
Captured run_captured(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                      DWORD timeout_ms = 0);
unsigned long run_waiting(const fs::path& program, const std::vector<std::string>& args);
void launch_detached(const fs::path& program, const fs::path& cwd);
void stop_old_app();
std::optional<fs::path> find_on_path(const wchar_t* name);

// Acquisition.
void discover_offline(bool load_manifest);
void download_file(const Component& c, const fs::path& destination);
void assert_signed_by(const fs::path& file, const std::string& publisher_pattern, const std::string& label);
// The failure text, or nothing when `file` is validly signed by the publisher. `held`, when given, is
// an open handle on `file`: the signature is read through it.
std::optional<std::string> signature_problem(const fs::path& file, const std::string& publisher_pattern,
                                             const std::string& label, HANDLE held);
// False when every method failed, or at once when the transfer passed max_bytes or the deadline (the
// partial file is then deleted: another method would meet the same server).
bool network_download(const std::string& url, const fs::path& destination, uint64_t max_bytes);

// Step 2 and the registration steps 8 and 9.
void install_app_files();
void create_tools();
void save_install_info();

// Runtime steps 3 to 7.
void install_qt_runtime();
void install_libraries();
void install_vlc();
void validate_vlc();
void validate_runtime();
std::string vlc_checksum_of(const fs::path& checksum_file);

// Offline preparation.
void prepare_offline(const fs::path& target);

}  // namespace zelvo::install::engine

#pragma once
// Subcommands of zelvo-tool. Each lives in its own file and registers itself:
//   ZELVO_TOOL_COMMAND(m3u, "m3u FILE [BASE_URL] | m3u --stats FILE", run_m3u)
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::tool {

using Args = std::vector<std::string>;  // the arguments after the subcommand's name
using CommandFn = int (*)(const Args& args);

struct Command {
    const char* name;
    const char* usage;
    CommandFn run;
};

std::vector<Command>& commands();

struct Registrar {
    Registrar(const char* name, const char* usage, CommandFn fn) { commands().push_back({name, usage, fn}); }
};

// Whole file as bytes; throws std::runtime_error with the file's name.
std::string read_file_bytes(const std::filesystem::path& path);
// Peak resident memory of this process so far, in bytes.
std::uint64_t peak_rss_bytes();
double now_ms();  // monotonic clock
double cpu_ms();  // CPU time of this process

}  // namespace zelvo::tool

#define ZELVO_TOOL_COMMAND(name, usage, fn) \
    static const ::zelvo::tool::Registrar zelvo_tool_registrar_##name(#name, usage, fn)

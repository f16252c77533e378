#pragma once
// zelvo-tool xmltv FILE [--stats]: parses a guide file the way the player does and prints the
// index as the cache's JSON, or counts and times with --stats.
namespace zelvo::tool {

// argv[0] is the subcommand's name ("xmltv"); returns the process exit code.
int run_xmltv_command(int argc, char** argv);

}  // namespace zelvo::tool

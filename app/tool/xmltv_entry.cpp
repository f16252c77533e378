// Registers the guide subcommand (xmltv_command.cpp) with zelvo-tool's dispatcher.
#include <string>
#include <vector>

#include "command.h"
#include "tool/xmltv_command.h"

namespace zelvo::tool {
namespace {

// Puts "xmltv" in front so argv[0] is the subcommand name, and ends the list with a null like
// main's argv. The pointers point into words, which is not changed before the call.
int run_xmltv(const Args& args) {
    std::vector<std::string> words{"xmltv"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return run_xmltv_command(static_cast<int>(words.size()), argv.data());
}

}  // namespace

ZELVO_TOOL_COMMAND(xmltv, "xmltv FILE [--stats]", run_xmltv);

}  // namespace zelvo::tool

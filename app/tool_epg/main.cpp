// Stand-alone runner of the guide subcommand until it joins zelvo-tool:
// zelvo_epg_tool xmltv FILE [--stats]
#include <cstdio>
#include <string_view>

#include "tool/xmltv_command.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "xmltv") {
        std::fputs("uso: zelvo_epg_tool xmltv ARQUIVO [--stats]\n", stderr);
        return 2;
    }
    return zelvo::tool::run_xmltv_command(argc - 1, argv + 1);
}

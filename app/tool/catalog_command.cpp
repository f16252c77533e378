// zelvo-tool catalog: what the film and series catalogue makes of each record of a list.
#include <cstdio>
#include <iostream>

#include "command.h"
#include "core/catalog/catalog.h"
#include "core/channel.h"
#include "core/json_text.h"
#include "core/m3u_parser.h"

namespace zelvo::tool {
namespace {

// Writes the number in decimal, or JSON null when the value is absent.
void append_number_or_null(std::string& out, const std::optional<int>& v) {
    out += v ? std::to_string(*v) : std::string("null");
}

int run_catalog(const Args& args) {
    // Refuses no arguments, more than two, or a first argument starting with "--" (rfind at
    // position 0 is a prefix test).
    if (args.empty() || args.size() > 2 || args[0].rfind("--", 0) == 0) {
        std::cerr << "uso: zelvo-tool catalog FILE [BASE_URL]\n";
        return 2;
    }
    const std::string text = read_file_bytes(args[0]);
    // An empty base URL is passed when none was given.
    const auto records = parse_m3u_records(text, args.size() == 2 ? args[1] : std::string());
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        out += i ? ",\n" : "\n";
        const auto kind = catalog::classify(records[i]);
        out += "{\"index\":" + std::to_string(i) + ",\"kind\":\"";
        out += catalog::kind_name(kind);
        out += '"';
        // Only Series records get title, season and episode; a season or episode that
        // split_episode did not find prints as null.
        if (kind == catalog::Kind::Series) {
            const auto split = catalog::split_episode(records[i].name());
            out += ",\"title\":";
            append_json_string(out, split.title);
            out += ",\"season\":";
            append_number_or_null(out, split.season);
            out += ",\"episode\":";
            append_number_or_null(out, split.episode);
        }
        out += '}';
        // Past 1 MiB the buffer goes to stdout and is cleared, which bounds memory on large lists.
        // The separator depends on the index, not on the buffer, so the output stays one valid
        // JSON array.
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // An empty list prints "[]".
    out += records.empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Exits with 1 when stdout cannot be flushed, for example when the pipe was closed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

ZELVO_TOOL_COMMAND(catalog, "catalog FILE [BASE_URL]", run_catalog);

}  // namespace zelvo::tool

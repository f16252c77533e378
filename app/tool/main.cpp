// zelvo-tool: a command-line companion for support staff and benchmarks.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "core/version.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace zelvo::tool {

// A function-local static exists before the first registrar pushes into it, whichever translation
// unit's static initializer runs first.
std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

// The size comes from seeking to the end, then the file is read in one call. An empty file returns
// an empty string; a read that fails on a non-empty file throws.
std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("nao foi possivel abrir " + path.string());
    std::string data;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // tellg returns -1 on failure, which leaves data empty.
    if (size > 0) data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (!in && !data.empty()) throw std::runtime_error("erro ao ler " + path.string());
    return data;
}

// On Windows this is the peak working set in bytes, or 0 if the query fails. getrusage gives
// ru_maxrss in kilobytes here, hence the × 1024.
std::uint64_t peak_rss_bytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS pmc{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return pmc.PeakWorkingSetSize;
    return 0;
#else
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;
#endif
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Converts std::clock ticks to milliseconds through CLOCKS_PER_SEC.
double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace zelvo::tool

namespace {

// Prints the version and the usage line of each registered command.
void usage() {
    std::cerr << "zelvo-tool " << zelvo::APP_VERSION << "\nuso: zelvo-tool COMANDO ... | zelvo-tool --version\n";
    for (const auto& c : zelvo::tool::commands()) std::cerr << "  zelvo-tool " << c.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    // argv[1] picks the command and the remaining arguments become its Args.
    const std::string name = argv[1];
    if (name == "--version") {
        std::cout << "zelvo-tool " << zelvo::APP_VERSION << "\n";
        return 0;
    }
    for (const auto& c : zelvo::tool::commands()) {
        if (name != c.name) continue;
        try {
            // An exception from a command prints "erro:" and exits with 1; an unknown or missing
            // command exits with 2.
            return c.run(zelvo::tool::Args(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::cerr << "erro: " << e.what() << "\n";
            return 1;
        }
    }
    usage();
    return 2;
}

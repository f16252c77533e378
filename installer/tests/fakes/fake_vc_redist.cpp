// Stand-in for Microsoft's VC++ installer: as large as the real one must be, it records its
// arguments (ZELVO_TEST_VCREDIST_REPORT) and exits with ZELVO_TEST_VCREDIST_EXIT.
#include <cstdio>
#include <cstdlib>

namespace {
// Initialised data, so the image really carries it.
volatile const unsigned char kPadding[10'500'000] = {1, 2, 3};
}

int main(int argc, char** argv) {
    if (const char* report = std::getenv("ZELVO_TEST_VCREDIST_REPORT")) {
        if (FILE* f = std::fopen(report, "ab")) {
            for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    const char* code = std::getenv("ZELVO_TEST_VCREDIST_EXIT");
    return code ? std::atoi(code) : kPadding[0] - 1;
}

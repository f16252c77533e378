// Dot-segment removal on a 100 KB address full of "../" (a hostile or broken list entry): the
// one-pass uri::remove_dot_segments against the step-by-step buffer cutting of RFC 3986 5.2.4
// as the text reads, side by side. Prints medians in microseconds and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/uri.h"
#include "support/uri_reference.h"

namespace {

template <typename Fn>
double median_us(int runs, Fn&& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    // Segments going down and back up, then a long climb of "../" past the root.
    std::string path = "/live";
    while (path.size() < 60 * 1024) path += "/canal/../x";
    while (path.size() < 100 * 1024) path += "/..";
    path += "/fim.ts";
    const std::string expected = zelvo::test::remove_dots_by_the_letter(path);
    if (zelvo::uri::remove_dot_segments(path) != expected) {
        std::fprintf(stderr, "results differ\n");
        return 1;
    }
    std::size_t sink = 0;
    const double one_pass =
        median_us(runs, [&] { sink += zelvo::uri::remove_dot_segments(path).size(); });
    const double letter = median_us(std::min(runs, 5), [&] { sink += zelvo::test::remove_dots_by_the_letter(path).size(); });
    const double resolve =
        median_us(runs, [&] { sink += zelvo::uri::resolve("http://h/a/b", path).size(); });
    std::printf("address_bytes %zu\n", path.size());
    std::printf("remove_dot_segments_us_median %.1f\n", one_pass);
    std::printf("resolve_us_median %.1f\n", resolve);
    std::printf("by_the_letter_us_median %.1f\n", letter);
    std::printf("ratio_by_the_letter_to_one_pass %.0f\n", letter / one_pass);
    return sink == 0;  // keeps the work from being optimised away
}

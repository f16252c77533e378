// Random mutations of a valid bundle: extraction must end with a count and an error text, never a
// crash, and nothing may appear outside the destination. ZELVO_FUZZ_ITERATIONS and ZELVO_FUZZ_SEED
// make long local runs; with ZELVO_FUZZ_LAST set, each input is written there first, so a crash
// leaves its input behind to be kept as a fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "installer/core/extract.h"
#include "installer/testing/zip_builder.h"
#include "support/temp_dir.h"

namespace zelvo::install {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;
using testing::ZipItem;

// A valid bundle that mixes stored and deflated files with folder entries. It includes one entry
// with host 0 and attribute 0x10, which marks a folder only by its DOS directory bit. Fixed seeds
// make the bytes the same on every run.
std::string seed_archive() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "linha " + std::to_string(i) + " do leia-me\n";
    std::string noise;
    std::mt19937 gen(7);
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>(gen());
    ZipItem fat_dir{"dosdir", "", 0, 0, 0x10};
    return ZipBuilder()
        .file("INSTALL_FULL_WINDOWS_R41.exe", noise, 0)
        .file("LEIA-ME_PRIMEIRO.txt", text)
        .dir("payload/")
        .file("payload/app.ico", noise.substr(0, 700), 0)
        .dir("payload/app/")
        .file("payload/app/main", text.substr(0, 900))
        .add(fat_dir)
        .file("offline/offline_manifest.json", "{\"files\": {}}")
        .build();
}

// Picks one of ten kinds. Kind 0 cuts the data at a random length, and kind 1 copies up to 32
// bytes from one spot to another. The other eight, and kinds 0 and 1 when their size condition
// fails, make one to eight edits; each edit writes a token with chance 1/4 or else one random
// byte.
std::string mutate(std::string data, std::mt19937& gen) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(gen); };
    int kind = static_cast<int>(pick(10));
    if (kind == 0 && !data.empty()) {
        data.resize(pick(data.size()));
        return data;
    }
    if (kind == 1 && data.size() > 8) {  // copy a run over another place (headers onto data, names...)
        size_t from = pick(data.size()), to = pick(data.size()), len = 1 + pick(32);
        // The copy stops at whichever end of the buffer comes first, so the size never changes.
        for (size_t i = 0; i < len && from + i < data.size() && to + i < data.size(); ++i) data[to + i] = data[from + i];
        return data;
    }
    static const std::string tokens[] = {"../", "..\\", "/", "\\", "\xff\xff\xff\xff", std::string(2, '\0'),
                                         "PK\x05\x06", ".."};
    int edits = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < edits && !data.empty(); ++i) {
        size_t at = pick(data.size());
        if (pick(4) == 0) {
            const std::string& t = tokens[pick(8)];
            // Tokens overwrite in place and are cut off at the end of the data, so edits never
            // grow the input.
            for (size_t k = 0; k < t.size() && at + k < data.size(); ++k) data[at + k] = t[k];
        } else {
            data[at] = static_cast<char>(gen());
        }
    }
    return data;
}

// Everything below sandbox other than the chain a/b/root is a write outside the destination.
void expect_nothing_outside(const fs::path& sandbox, const std::string& label) {
    for (const auto& e : fs::recursive_directory_iterator(sandbox)) {
        auto rel = fs::relative(e.path(), sandbox).string();
        // rfind with position 0 is a prefix test, so everything under a/b/root is allowed, along
        // with the two parent folders themselves.
        if (rel == "a" || rel == "a/b" || rel.rfind("a/b/root", 0) == 0) continue;
        ADD_FAILURE() << label << ": written outside the destination: " << rel;
    }
}

void run_one(const std::string& input, const fs::path& sandbox, const std::string& label) {
    // The root sits two folders deep, so an entry that climbs out one or two levels still lands
    // inside the sandbox, where the check sees it.
    fs::path root = sandbox / "a" / "b" / "root";
    std::vector<unsigned char> bytes(input.begin(), input.end());
    ExtractResult r = extract_bundle(bytes, root.string());
    EXPECT_GE(r.count, 0) << label;
    // With no error reported, the root must exist unless nothing was written.
    if (r.error.empty()) {
        EXPECT_TRUE(fs::is_directory(root) || r.count == 0) << label;
    }
    expect_nothing_outside(sandbox, label);
    // Removing "a" clears all output, so the next input starts from an empty sandbox.
    fs::remove_all(sandbox / "a");
}

long env_number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback; strtol reads decimal digits.
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

TEST(ExtractFuzz, MutatedBundlesNeverCrashOrEscape) {
    zelvo::test::TempDir sandbox("zelvo-fuzz");
    const std::string seed = seed_archive();
    const long iterations = env_number("ZELVO_FUZZ_ITERATIONS", 1500);
    std::mt19937 gen(static_cast<unsigned>(env_number("ZELVO_FUZZ_SEED", 20260101)));
    const char* last = std::getenv("ZELVO_FUZZ_LAST");
    for (long i = 0; i < iterations; ++i) {
        std::string input = mutate(seed, gen);
        // About a third of the inputs get a second mutation on top of the first.
        if (gen() % 3 == 0) input = mutate(input, gen);
        // The input is written before extraction, so a crash leaves it on disk.
        if (last && *last) zelvo::test::write_file(last, input);
        run_one(input, sandbox.path(), "iteration " + std::to_string(i));
        // Stops at the first failing iteration, which keeps that input in the last-input file and
        // stops one defect from flooding the log.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(ExtractFuzz, KeptCrashersAndHostileArchives) {
    // Every file in the fixture folder goes through the same checks; the seen count makes an empty
    // folder fail instead of pass.
    fs::path dir = fs::path(ZELVO_FIXTURES_DIR) / "installer" / "zip";
    ASSERT_TRUE(fs::is_directory(dir));
    zelvo::test::TempDir sandbox("zelvo-fuzz-fixtures");
    int seen = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        run_one(zelvo::test::read_file(e.path()), sandbox.path(), e.path().filename().string());
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace zelvo::install

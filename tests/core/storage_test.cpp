/*
 * Exercises the storage layer: the app directory chosen from environment variables, its fixed
 * subfolders, the cache paths derived from a playlist id, and how load_json and save_json read and
 * write files. A save goes through a ".tmp" file beside the target, and that file is gone once the
 * save succeeds. The tests check the exact bytes written, the text form of doubles, the
 * replacement of invalid UTF-8, that key order is kept, that an unreadable file is copied aside as
 * ".corrupt", and that a writer killed mid-save leaves either the old content or the new. Most
 * tests work inside a TempDir.
 */
#include "core/storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/json_text.h"
#include "support/temp_dir.h"

using namespace zelvo;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::write_file;
namespace fs = std::filesystem;

TEST(Storage, AppDirFollowsLocalAppDataOrHome) {
    {
        // A non-empty LOCALAPPDATA is used as the base, with the app folder name appended.
        zelvo::test::ScopedEnv env("LOCALAPPDATA", "/data/x");
        EXPECT_EQ(storage::resolve_app_dir(), fs::path("/data/x/ZELVOStreamPlayerNative"));
    }
    // nullptr unsets the variable and "" sets it empty, and in both cases the base falls back to
    // HOME.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        zelvo::test::ScopedEnv env("LOCALAPPDATA", value);
        zelvo::test::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(storage::resolve_app_dir(), fs::path("/home/someone/ZELVOStreamPlayerNative"));
    }
}

TEST(Storage, EnsureAppDirsCreatesFolderAndCacheFolders) {
    storage::ensure_app_dirs();
    auto dir = storage::app_dir();
    // The expected directory is the test data root plus the same folder name that resolve_app_dir
    // appends.
    EXPECT_EQ(dir, zelvo::test::process_data_root() / "ZELVOStreamPlayerNative");
    for (const char* sub : {"playlists", "parsed_playlists", "snapshots"})
        EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
}

// Files written by earlier installs must come back byte for byte.
TEST(Storage, SaveJsonReproducesEarlierFilesByteForByte) {
    const char* source = std::getenv("ZELVO_SOURCE_DIR");  // set by CTest
    // Stops the test before a path is built from a null pointer when the variable is absent.
    ASSERT_NE(source, nullptr);
    fs::path fixture = fs::path(source) / "tests/fixtures/golden_settings.json";
    std::string golden = read_file(fixture);
    json data = storage::load_json(fixture, json::object());
    ASSERT_TRUE(data.is_object());
    TempDir tmp;
    // The parent folders do not exist yet, so save_json has to create them.
    auto out = tmp / "sub/dir/settings.json";
    storage::save_json(out, data);
    EXPECT_EQ(read_file(out), golden);
    // The temporary file used during the write must not be left behind.
    EXPECT_FALSE(fs::exists(tmp / "sub/dir/settings.json.tmp"));
}

TEST(Storage, FloatTextMatchesStoredForm) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{1.0, "1.0"},       {0.1, "0.1"},        {1e-05, "1e-05"},   {0.0001, "0.0001"},
                 {1e16, "1e+16"},    {1e15, "1000000000000000.0"}, {-0.0, "-0.0"}, {123.456, "123.456"},
                 {1.5e300, "1.5e+300"}, {2.5e-7, "2.5e-07"}, {1e22, "1e+22"}};
    for (const auto& c : cases) {
        std::string s;
        append_json_double(s, c.v);
        EXPECT_EQ(s, c.text);
    }
}

TEST(Storage, InvalidUtf8IsWrittenReplacedNotThrown) {
    TempDir tmp;
    json data = json::object();
    // Two invalid bytes, followed by a lead byte with no continuation at the end of the string.
    data["name"] = std::string("Canal \xff\xfe ok \xc3");
    ASSERT_NO_THROW(storage::save_json(tmp / "f.json", data));
    json back = storage::load_json(tmp / "f.json");
    // Each of the three bad spots is read back as one UTF-8 replacement character.
    EXPECT_EQ(back["name"], "Canal \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD");
}

TEST(Storage, LoadJsonDefaultsAndTypes) {
    TempDir tmp;
    // A missing file returns the given default unchanged.
    EXPECT_EQ(storage::load_json(tmp / "missing.json", json::object({{"a", 1}})), json::object({{"a", 1}}));
    write_file(tmp / "list.json", "[]");
    json v = storage::load_json(tmp / "list.json", json::object());
    // The default's type is not enforced: a parsable array comes back even though the default is
    // an object.
    EXPECT_TRUE(v.is_array());  // callers check the type they expect
    write_file(tmp / "order.json", R"({"z":1,"a":2,"m":3})");
    json o = storage::load_json(tmp / "order.json");
    std::vector<std::string> keys;
    for (auto& [k, val] : o.items()) keys.push_back(k);
    // Keys come back in file order, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
}

TEST(Storage, UnreadableFileIsKeptAsideBeforeItCanBeOverwritten) {
    TempDir tmp;
    auto file = tmp / "settings.json";
    std::string hand_edited = "{\"volume\": 80, oops";
    write_file(file, hand_edited);
    json v = storage::load_json(file, json::object());
    EXPECT_EQ(v, json::object());
    // Loading returns the default and copies the unparsable bytes unchanged to "<name>.corrupt".
    ASSERT_TRUE(fs::exists(tmp / "settings.json.corrupt"));
    EXPECT_EQ(read_file(tmp / "settings.json.corrupt"), hand_edited);
    storage::save_json(file, json::object({{"volume", 50}}));
    // Saving over the main file leaves the kept copy as it was.
    EXPECT_EQ(read_file(tmp / "settings.json.corrupt"), hand_edited);
}

TEST(Storage, FailedSaveRaisesAndKeepsOldFile) {
    TempDir tmp;
    write_file(tmp / "blocker", "a regular file");
    // A regular file stands where a parent directory is needed, so the save cannot create its
    // folder and throws instead of returning.
    EXPECT_ANY_THROW(storage::save_json(tmp / "blocker" / "x.json", json::object()));
    // A leftover temporary file from a crash is simply overwritten.
    write_file(tmp / "s.json", R"({"old": true})");
    write_file(tmp / "s.json.tmp", "garbage from a crash");
    storage::save_json(tmp / "s.json", json::object({{"new", true}}));
    // Two-space indentation and no trailing newline; the stale ".tmp" content does not leak into
    // the result.
    EXPECT_EQ(read_file(tmp / "s.json"), "{\n  \"new\": true\n}");
    EXPECT_FALSE(fs::exists(tmp / "s.json.tmp"));
}

TEST(Storage, CachePathsOnlyForValidIds) {
    // A valid id is exactly 32 lowercase hexadecimal characters.
    std::string id = "0123456789abcdef0123456789abcdef";
    auto base = storage::app_dir();
    EXPECT_EQ(storage::playlist_cache_path(id), base / "playlists" / (id + ".m3u"));
    EXPECT_EQ(storage::playlist_parsed_cache_path(id), base / "parsed_playlists" / (id + ".json"));
    EXPECT_EQ(storage::playlist_snapshot_path(id), base / "snapshots" / (id + ".json.gz"));
    EXPECT_EQ(storage::legacy_playlist_snapshot_path(id), base / "snapshots" / (id + ".pkl"));
    // "pip_dedicated" is accepted by playlist_snapshot_path besides hex ids.
    EXPECT_EQ(storage::playlist_snapshot_path("pip_dedicated"), base / "snapshots" / "pip_dedicated.json.gz");
    // Rejected: path traversal, uppercase hex, empty, too short, 33 characters, a trailing slash,
    // an absolute path and an embedded newline; each makes both path functions throw
    // std::invalid_argument.
    for (std::string bad : {"../../x", "0123456789ABCDEF0123456789ABCDEF", "", "abc",
                            "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcde/",
                            "/etc/passwd", "0123456789abcdef012345678\n9abcdef"}) {
        EXPECT_THROW(storage::playlist_cache_path(bad), std::invalid_argument) << bad;
        EXPECT_THROW(storage::playlist_snapshot_path(bad), std::invalid_argument) << bad;
    }
}

// A process killed in the middle of large writes leaves the old or the new file, never a partial one.
TEST(Storage, KilledWriterLeavesOldOrNew) {
    TempDir tmp;
    auto file = tmp / "big.json";
    // 20000 items make each save long enough that a kill is likely to land in the middle of one.
    auto make = [](int tag) {
        json d = json::object();
        d["tag"] = tag;
        json items = json::array();
        for (int i = 0; i < 20000; ++i) items.push_back({{"name", "Canal " + std::to_string(i)}, {"tag", tag}});
        d["items"] = items;
        return d;
    };
    json a = make(1), b = make(2);
    storage::save_json(file, a);
    // A fixed seed makes the kill times repeat from run to run.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child alternates between saving b and a until it is killed, so it never returns into
        // the test body.
        if (pid == 0) {
            for (int i = 0;; ++i) storage::save_json(file, i % 2 ? a : b);
        }
        // Waits 20 to 99 ms before killing, so kills fall at different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // With a nullptr default, a failed load can match neither a nor b, so the assertion
        // catches it.
        json back = storage::load_json(file, nullptr);
        ASSERT_TRUE(back == a || back == b) << "round " << round;
    }
    // No round left a file that load_json had to set aside as corrupt.
    EXPECT_FALSE(fs::exists(tmp / "big.json.corrupt"));
}

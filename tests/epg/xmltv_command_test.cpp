/*
 * Drives the xmltv command-line entry the way a process would, with an argv built from strings.
 * Its output is checked through gtest's stdout and stderr capture. The tests cover the index
 * printed as the cache JSON, the figures printed by --stats, the message and exit code 1 for a
 * missing file, and exit code 2 for no argument or a network address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/epg/epg_cache.h"
#include "epg_test_util.h"
#include "support/temp_dir.h"
#include "tool/xmltv_command.h"

using namespace zelvo::epg::test;

namespace {

// argv points into the strings held by args, which live until the call returns. No terminating
// null pointer is appended, so the command can only go by argc.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return zelvo::tool::run_xmltv_command(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(XmltvCommand, PrintsTheIndexAsTheCacheJsonOrItsFigures) {
    zelvo::test::TempDir dir;
    const std::string doc = "<tv><channel id=\"c\"><display-name>C</display-name></channel>" +
                            programme("c", "20240101120000", "T\xC3\xADtulo") + "</tv>";
    zelvo::test::write_file(dir / "g.xml", doc);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"xmltv", (dir / "g.xml").string()}), 0);
    const std::string json = testing::internal::GetCapturedStdout();
    // The start 20240101120000 reads as 1704110400, 2024-01-01 12:00 UTC. The missing stop is
    // printed as 0.0, and the channel id maps to its display names. loaded_at varies with the run,
    // so only the prefix is compared.
    EXPECT_TRUE(json.starts_with("{\"programs\":{\"c\":[{\"start\":1704110400.0,\"stop\":0.0,\"title\":"
                                 "\"T\xC3\xADtulo\",\"desc\":\"\"}]},\"aliases\":{\"c\":[\"C\"]},"
                                 "\"loaded_at\":"))
        << json;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"xmltv", (dir / "g.xml").string(), "--stats"}), 0);
    const std::string stats = testing::internal::GetCapturedStdout();
    EXPECT_NE(stats.find("programs 1\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("aliases 1\n"), std::string::npos) << stats;
    // The parse time varies, so only the key's presence is checked.
    EXPECT_NE(stats.find("parse_ms "), std::string::npos) << stats;

    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"xmltv", (dir / "none.xml").string()}), 1);
    // The message is printed alone, followed by a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(zelvo::epg::msg::FILE_NOT_FOUND) + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"xmltv"}), 2);
    EXPECT_EQ(run({"xmltv", "http://127.0.0.1:9/g.xml"}), 2);  // files only, never the network
    // Reading the capture ends it, so later tests do not lose their stderr.
    testing::internal::GetCapturedStderr();
}

/*
 * Checks where the libVLC start-up helpers look and what they change. app_root and
 * portable_vlc_dir are derived from the running executable. prepare edits VLC_PLUGIN_PATH and PATH
 * only when the folder it is given contains a plugins directory. When no private folder exists,
 * ensure returns false and the system libVLC 3.x still starts.
 */
#include "media/vlc_bootstrap.h"

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <cstdlib>

#include "support/temp_dir.h"

using namespace zelvo;
namespace fs = std::filesystem;

TEST(VlcBootstrap, AppRootIsTheExecutableFolder) {
    EXPECT_EQ(vlc_bootstrap::app_root(), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(vlc_bootstrap::portable_vlc_dir(), vlc_bootstrap::app_root() / "runtime" / "vlc");
}

TEST(VlcBootstrap, PrivateFolderIsPreparedOnlyWhenPresent) {
    zelvo::test::TempDir root;
    zelvo::test::ScopedEnv plugins("VLC_PLUGIN_PATH", nullptr);
    zelvo::test::ScopedEnv path("PATH", "/usr/bin");
    // There is no plugins folder yet, so prepare returns false and both variables keep the values
    // the ScopedEnv guards gave them.
    EXPECT_FALSE(vlc_bootstrap::prepare(root / "runtime" / "vlc"));
    EXPECT_EQ(std::getenv("VLC_PLUGIN_PATH"), nullptr);
    EXPECT_STREQ(std::getenv("PATH"), "/usr/bin");

    fs::create_directories(root / "runtime" / "vlc" / "plugins");
    EXPECT_TRUE(vlc_bootstrap::prepare(root / "runtime" / "vlc"));
    EXPECT_EQ(fs::path(std::getenv("VLC_PLUGIN_PATH")), root / "runtime" / "vlc" / "plugins");
    // The folder is put in front of the existing PATH with a colon, giving
    // "<root>/runtime/vlc:/usr/bin".
    EXPECT_EQ(std::string(std::getenv("PATH")), (root / "runtime" / "vlc").string() + ":/usr/bin");
}

// Outside an install the system engine is used, and it starts.
TEST(VlcBootstrap, SystemEngineStartsWithoutPrivateFolder) {
    EXPECT_FALSE(vlc_bootstrap::ensure());
    const char* args[] = {"--aout=adummy", "--vout=dummy", "--no-xlib", "--quiet"};
    libvlc_instance_t* vlc = libvlc_new(4, args);
    ASSERT_NE(vlc, nullptr);
    EXPECT_EQ(std::string(libvlc_get_version()).substr(0, 2), "3.");
    libvlc_release(vlc);
}

/*
 * Follows one EpgStore over its directory through a whole life. It starts empty, sets a panel
 * address that is saved normalised, and reopens with a foreign key kept in the shared config file.
 * It then loads a local file into the index and the on-disk cache. A failed load must leave
 * memory, the cache and the status untouched while writing the error log. A restart then reads the
 * cache without loading, and clearing the source removes the cache. The inner block and each fresh
 * EpgStore on the same path stand for restarts of the program.
 */
#include <gtest/gtest.h>

#include "core/epg/epg_cache.h"
#include "core/epg/epg_store.h"
#include "epg_test_util.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo::epg;
using namespace zelvo::epg::test;
using zelvo::test::TempDir;

namespace {
// One programme starting 20240101120000 with no offset, which reads as 1704110400, that is
// 2024-01-01 12:00 UTC. The first load job below is given a clock returning that same instant.
const std::string kGuide = "<tv>" + programme("c", "20240101120000", "T") + "</tv>";
}

TEST(EpgStore, KeepsSourceIndexAndCacheInStep) {
    TempDir dir;
    zelvo::test::write_file(dir / "guia.xml", kGuide);
    {
        EpgStore store(dir.path());
        EXPECT_EQ(store.source(), "");
        // load_job returns something testable as a bool. It is empty when there is no source, so a
        // caller can skip scheduling any work.
        EXPECT_FALSE(store.load_job());  // nothing configured: no task at all
        store.set_source("  http://h/a/GET.PHP?username=u&password=p&type=m3u ");
        EXPECT_EQ(store.source(), "http://h/a/xmltv.php?username=u&password=p");
        // The config is edited behind the store's back, to show that set_source merges into the
        // file instead of rewriting only its own keys.
        zelvo::json cfg = zelvo::storage::load_json(dir / EPG_CONFIG_FILE);
        cfg["guide_one_hd"] = false;  // written by the guide view; must survive our saves
        zelvo::storage::save_json(dir / EPG_CONFIG_FILE, cfg);
    }
    EpgStore store(dir.path());
    // A reopened store exposes the foreign key through config().
    EXPECT_EQ(store.config()["guide_one_hd"], false);
    store.set_source((dir / "guia.xml").string());
    // set_source saved again, and the foreign key is still in the file.
    EXPECT_EQ(zelvo::storage::load_json(dir / EPG_CONFIG_FILE)["guide_one_hd"], false);
    EXPECT_EQ(store.status_text(), "EPG não carregado");
    // load_job builds the work as a callable and apply takes its result. Here the two steps are
    // joined by calling the callable directly. The clock argument is optional; it is omitted
    // below.
    store.apply(store.load_job([] { return 1704110400.0; })());
    EXPECT_EQ(store.status_text(), "1 programas");
    EXPECT_TRUE(std::filesystem::exists(dir / EPG_CACHE_FILE));

    // a failed load changes nothing in memory or on disk and explains itself
    const std::string cached = zelvo::test::read_file(dir / EPG_CACHE_FILE);
    // Snapshot taken so the failed load can be compared against it afterwards.
    const auto before = store.index();
    // A well-formed XML document without a tv root, so the failure comes from the parser and not
    // from reading the file.
    zelvo::test::write_file(dir / "guia.xml", "<rss/>");
    try {
        store.apply(store.load_job()());
        ADD_FAILURE() << "load of <rss> succeeded";
    } catch (...) {
        // failure_message turns the in-flight exception into the user-facing text for a missing tv
        // root.
        EXPECT_EQ(store.failure_message(std::current_exception()), msg::NO_TV_ROOT);
    }
    EXPECT_EQ(store.index(), before);
    EXPECT_EQ(zelvo::test::read_file(dir / EPG_CACHE_FILE), cached);
    // The error log receives the exception type name, while the status keeps its last good text.
    EXPECT_NE(zelvo::test::read_file(dir / EPG_ERROR_LOG).find("EPGLoadError"), std::string::npos);

    // the next start uses the cache whatever its age, without loading
    EXPECT_EQ(EpgStore(dir.path()).status_text(), "1 programas");
    // Clearing resets the source, the status and the cache file in one call, so a later restart
    // also starts unloaded.
    store.clear_source();
    EXPECT_EQ(store.source(), "");
    EXPECT_EQ(store.status_text(), "EPG não carregado");
    EXPECT_FALSE(std::filesystem::exists(dir / EPG_CACHE_FILE));
    EXPECT_EQ(EpgStore(dir.path()).status_text(), "EPG não carregado");
}

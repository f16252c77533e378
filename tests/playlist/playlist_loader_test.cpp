/*
 * Tests list decoding and the playlist loader. The list_text tests fix the charset rule's order: a
 * byte-order mark wins, then a declared charset, then a UTF-8 check, then a Windows-1252 fallback.
 * They also check that cache reads drop undecodable bytes. Each LoaderTest resets cache files, the
 * PiP cache and the download limits, then drives load_playlist and load_pip_playlist against a
 * local test server. It checks the reported source, which cache files remain, progress reports and
 * failure messages. The last test covers migrating the single-list layout into the library.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "core/channel_cache.h"
#include "core/list_text.h"
#include "core/playlist_loader.h"
#include "core/storage.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// --- character sets -------------------------------------------------------------------------

TEST(ListText, CharsetRuleInOrder) {
    // bytes are raw input, charset is the declared name (possibly empty or unknown), and expected
    // is the UTF-8 result.
    struct Case {
        const char* what;
        std::string bytes;
        std::string charset;
        std::string expected;
    };
    // The two UTF-16 inputs are built with an explicit length of 6 because they contain NUL bytes,
    // at which the const char* constructor would stop. In "declared latin1 beats valid utf-8", two
    // bytes that are valid UTF-8 are still read as two Latin-1 characters and re-encoded as four
    // bytes.
    const Case cases[] = {
        {"utf-8 mark wins over a declared latin1", "\xEF\xBB\xBF" "Caf\xC3\xA9", "iso-8859-1", "Caf\xC3\xA9"},
        {"utf-16le mark", std::string("\xFF\xFE" "C\0\xE9\0", 6), "", "C\xC3\xA9"},
        {"utf-16be mark", std::string("\xFE\xFF\0C\0\xE9", 6), "utf-8", "C\xC3\xA9"},
        {"declared latin1", "Caf\xE9", "iso-8859-1", "Caf\xC3\xA9"},
        {"declared windows-1252 euro", "\x80 \x93x\x94", "windows-1252", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"declared latin1 beats valid utf-8", "\xC3\xA9", "ISO-8859-1", "\xC3\x83\xC2\xA9"},
        {"declared utf-8 that is not falls to 1252", "Caf\xE9", "utf-8", "Caf\xC3\xA9"},
        {"unknown charset, valid utf-8", "Caf\xC3\xA9", "x-nonsense", "Caf\xC3\xA9"},
        {"nothing declared, valid utf-8", "Caf\xC3\xA9", "", "Caf\xC3\xA9"},
        {"nothing declared, not utf-8", "S\xE3o Paulo \x96 TV", "", "S\xC3\xA3o Paulo \xE2\x80\x93 TV"},
        {"declared iso-8859-15 through the converter", "\xA4", "iso-8859-15", "\xE2\x82\xAC"},
    };
    // The case label identifies which rule broke.
    for (const auto& c : cases) EXPECT_EQ(list_text::decode_list_bytes(c.bytes, c.charset), c.expected) << c.what;
}

TEST(ListText, DeclaredCharsetFromContentType) {
    // Lower-cases the value and strips its quotes. When there is no charset parameter the result
    // is empty.
    EXPECT_EQ(list_text::declared_charset("audio/x-mpegurl; charset=ISO-8859-1"), "iso-8859-1");
    EXPECT_EQ(list_text::declared_charset("text/plain;charset=\"utf-8\""), "utf-8");
    EXPECT_EQ(list_text::declared_charset("text/plain"), "");
}

TEST(ListText, CacheReadsDropUndecodableBytes) {
    test::TempDir dir;
    // The invalid byte is dropped while the valid two-byte sequence after it is kept.
    write_file(dir / "a.m3u", "ok\xFF\xC3\xA9!");
    EXPECT_EQ(list_text::read_text_file(dir / "a.m3u"), "ok\xC3\xA9!");
}

// --- loading --------------------------------------------------------------------------------

const char* kList =
    "#EXTM3U\n"
    "#EXTINF:-1 group-title=\"Esportes\",Canal Um\nhttp://127.0.0.1:9/1\n"
    "#EXTINF:-1 group-title=\"\",Sem Grupo A\nhttp://127.0.0.1:9/2\n"
    "#EXTINF:-1,Sem Grupo B\nhttp://127.0.0.1:9/3\n";

// Each test starts from the fixed id set below, with no cache files on disk.
class LoaderTest : public ::testing::Test {
protected:
    // The limits are reset because tests shrink max_bytes and total_timeout through a shared
    // object. The cache files and the PiP cache are cleared so each test controls what is on disk.
    void SetUp() override {
        storage::ensure_app_dirs();
        // 32 lower-case hex digits, the form is_playlist_id accepts; the playlists tests show that
        // upper case and 31 digits are rejected.
        entry.id = "0123456789abcdef0123456789abcdef";
        entry.name = "Minha";
        for (const auto& p : {storage::playlist_cache_path(entry.id), storage::playlist_parsed_cache_path(entry.id),
                              storage::playlist_snapshot_path(entry.id)})
            fs::remove(p);
        playlist_loader::clear_pip_playlist_cache();
        playlist_loader::download_limits() = {};
    }
    playlists::PlaylistEntry entry;
};

// Three loads cost one request. The first comes from the URL and writes the raw and parsed caches,
// the second is served from the snapshot, and once the snapshot is deleted the parsed cache is
// used and the snapshot is written again.
TEST_F(LoaderTest, FirstLoadDownloadsThenCachesServeWithoutNetwork) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, kList, {{"Content-Type", "audio/x-mpegurl"}}));
    });
    entry.url = server.url("/lista.m3u");
    auto first = playlist_loader::load_playlist(entry, false);
    EXPECT_EQ(first->source, "url");
    ASSERT_EQ(first->channels->size(), 3u);
    // kList has "Esportes" plus two channels with an empty or missing group-title, which are
    // counted together in the second group, so that count is 2.
    ASSERT_EQ(first->group_counts.size(), 2u);
    EXPECT_EQ(first->group_counts[1].second, 2);
    EXPECT_TRUE(fs::exists(storage::playlist_cache_path(entry.id)));
    EXPECT_TRUE(fs::exists(storage::playlist_parsed_cache_path(entry.id)));

    EXPECT_EQ(playlist_loader::load_playlist(entry, false)->source, "snapshot");
    fs::remove(storage::playlist_snapshot_path(entry.id));
    EXPECT_EQ(playlist_loader::load_playlist(entry, false)->source, "parsed_cache");
    EXPECT_TRUE(fs::exists(storage::playlist_snapshot_path(entry.id)));  // written back
    EXPECT_EQ(server.requests().size(), 1u);
}

// The handler signals asked and then blocks until removed is set. This way the files are removed
// while the download is in flight, and the load must still return its channels without writing any
// cache file afterwards.
TEST_F(LoaderTest, ListRemovedWhileItDownloadsGetsNoCacheFiles) {
    std::promise<void> asked, removed;
    auto removed_future = removed.get_future().share();
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        asked.set_value();
        removed_future.wait();
        c.send(test::http_response(200, kList, {{"Content-Type", "audio/x-mpegurl"}}));
    });
    entry.id = "fedcba9876543210fedcba9876543210";  // removed ids stay retired for the process
    entry.url = server.url("/lista.m3u");
    std::thread load([&] { EXPECT_EQ(playlist_loader::load_playlist(entry, false)->channels->size(), 3u); });
    asked.get_future().wait();
    playlist_loader::remove_playlist_files(entry.id);
    removed.set_value();
    load.join();
    for (const auto& p : {storage::playlist_cache_path(entry.id), storage::playlist_parsed_cache_path(entry.id),
                          storage::playlist_snapshot_path(entry.id)})
        EXPECT_FALSE(fs::exists(p)) << p;
}

// A parsed cache with cache_version 2 is rejected, so the loader parses the raw cache instead: the
// source is local_m3u and the 3 channels come from kList rather than "Velho".
TEST_F(LoaderTest, ParsedCacheOfAnotherVersionIsIgnored) {
    entry.url = "http://127.0.0.1:9/none.m3u";
    write_file(storage::playlist_cache_path(entry.id), kList);
    write_file(storage::playlist_parsed_cache_path(entry.id),
               R"({"cache_version":2,"channels":[{"name":"Velho","url":"x"}],"group_counts":{}})");
    auto r = playlist_loader::load_playlist(entry, false);
    EXPECT_EQ(r->source, "local_m3u");
    EXPECT_EQ(r->channels->size(), 3u);
}

// With refresh set and the server answering 503, the loader falls back to the raw cache and sets
// kRefreshWarning.
TEST_F(LoaderTest, RefreshWithServerDownUsesSavedCopyWithWarning) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(503, "fora"));
    });
    entry.url = server.url("/l.m3u");
    write_file(storage::playlist_cache_path(entry.id), kList);
    auto r = playlist_loader::load_playlist(entry, true);
    EXPECT_EQ(r->source, "local_m3u");
    EXPECT_EQ(r->warning, playlist_loader::kRefreshWarning);
    EXPECT_EQ(r->channels->size(), 3u);
}

// With a 404 and no cache, the error message starts with the list's name in quotes and must not
// contain the password query value. No raw cache is left behind.
TEST_F(LoaderTest, FailureWithoutCacheNamesTheListAndHidesCredentials) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(404, "x"));
    });
    entry.url = server.url("/get.php?username=joao&password=segredo123");
    try {
        playlist_loader::load_playlist(entry, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("Não foi possível acessar a URL da lista \"Minha\".\n\n")) << text;
        EXPECT_EQ(text.find("segredo123"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(storage::playlist_cache_path(entry.id)));
}

// The server sends 64 KiB blocks until send fails. With a 1 MiB bound, the download is cut after
// about 16 blocks, and no partial cache remains.
TEST_F(LoaderTest, EndlessBodyHitsTheSizeBoundAndLeavesNoCache) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        const std::string block(64 * 1024, 'G');
        while (c.send(block)) {
        }
    });
    playlist_loader::download_limits().max_bytes = 1 << 20;
    entry.url = server.url("/live.ts");
    EXPECT_THROW(playlist_loader::load_playlist(entry, false), std::runtime_error);
    EXPECT_FALSE(fs::exists(storage::playlist_cache_path(entry.id)));
}

// Two bytes every 50 ms keep the connection active, so only the 600 ms total deadline can end the
// download.
TEST_F(LoaderTest, TrickleHitsTheTotalDeadline) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n#EXTM3U\n");
        while (c.send("#\n") && c.pause_ms(50)) {
        }
    });
    playlist_loader::download_limits().total_timeout = std::chrono::milliseconds(600);
    entry.url = server.url("/slow.m3u");
    EXPECT_THROW(playlist_loader::load_playlist(entry, false), std::runtime_error);
}

// There is no charset header, and the body contains single bytes that are not valid UTF-8, so the
// fallback decodes it. The cache then holds the UTF-8 text.
TEST_F(LoaderTest, WindowsListDecodedBeforeTheCacheIsWritten) {
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& c) {
        c.send(test::http_response(200, "#EXTM3U\n#EXTINF:-1,Cora\xE7\xE3o TV\nhttp://127.0.0.1:9/c\n"));
    });
    entry.url = server.url("/l.m3u");
    auto r = playlist_loader::load_playlist(entry, false);
    EXPECT_EQ(r->channels->at(0).name(), "Cora\xC3\xA7\xC3\xA3o TV");
    EXPECT_NE(read_file(storage::playlist_cache_path(entry.id)).find("Cora\xC3\xA7\xC3\xA3o"), std::string::npos);
}

// The body is grown past 700 KiB so that the download spans several 256 KiB chunks, as the count
// of download reports checks.
TEST_F(LoaderTest, PipDownloadReportsProgressAndInterruptedOneLeavesNoCache) {
    std::atomic<bool> cut{true};
    std::string body = "#EXTM3U\n";
    while (body.size() < 700 * 1024) body += "#EXTINF:-1 group-title=\"G\",Canal\nhttp://127.0.0.1:9/x\n";
    test::TestHttpServer server([&](const test::TestRequest&, test::TestConnection& c) {
        if (cut) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            // Only half of the declared Content-Length is sent before the handler returns and the
            // connection closes, so the download must be rejected.
            c.send(std::string_view(body).substr(0, body.size() / 2));
            return;  // connection closed early
        }
        c.send(test::http_response(200, body));
    });
    // The PiP cache id is used in place of a library id.
    playlists::PlaylistEntry pip{storage::PIP_CACHE_ID, "Lista PiP", server.url("/pip.m3u")};
    std::vector<std::pair<double, std::string>> reports;
    auto report = [&](double v, const std::string& t) { reports.emplace_back(v, t); };
    try {
        playlist_loader::load_pip_playlist(pip, report);
        FAIL() << "cut download accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Não foi possível baixar a lista exclusiva do PiP.\n\n"));
    }
    EXPECT_FALSE(fs::exists(storage::playlist_cache_path(storage::PIP_CACHE_ID)));

    cut = false;
    reports.clear();
    auto r = playlist_loader::load_pip_playlist(pip, report);
    EXPECT_EQ(r->source, "url");
    EXPECT_TRUE(fs::exists(storage::playlist_cache_path(storage::PIP_CACHE_ID)));
    // The PiP load writes the raw cache but not the parsed cache.
    EXPECT_FALSE(fs::exists(storage::playlist_parsed_cache_path(storage::PIP_CACHE_ID)));
    ASSERT_GE(reports.size(), 8u);
    EXPECT_EQ(reports[0], (std::pair<double, std::string>{8, "Verificando snapshot local..."}));
    EXPECT_EQ(reports[1], (std::pair<double, std::string>{15, "Conectando à lista PiP..."}));
    EXPECT_TRUE(reports[2].second.starts_with("Baixando lista PiP... 0.")) << reports[2].second;
    // In integer arithmetic the bound is 18 + 8192 / 720 = 18 + 11 = 29.
    EXPECT_GE(reports[2].first, 18 + 32 * 256 / 720);
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{96, "Finalizando lista PiP..."}));
    int downloads = 0;
    for (const auto& [v, t] : reports) {
        if (!t.starts_with("Baixando")) continue;
        ++downloads;
        // Every download report stays at or below 50, which equals 18 + 32.
        EXPECT_LE(v, 50);
    }
    EXPECT_GE(downloads, 3);  // two full 256 KiB chunks and the rest
    // Two requests: the cut download and the full one. The next load is served from the snapshot
    // and makes no request.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(playlist_loader::load_pip_playlist(pip, report)->source, "snapshot");
    EXPECT_EQ(server.requests().size(), 2u);
}

// From a settings URL plus the old single cache file, migration creates one entry with a fresh
// valid id and the default name, sets it active, copies the cache to the per-id path and saves the
// library.
TEST_F(LoaderTest, MigrationOfTheSingleListLayout) {
    json settings = {{"last_playlist_source", "HTTPS://provedor.example/lista.m3u"}};
    json pls = json::array();
    write_file(storage::app_path(storage::PLAYLIST_CACHE_FILE), kList);
    ASSERT_TRUE(playlist_loader::migrate_legacy_playlist(pls, settings));
    ASSERT_EQ(pls.size(), 1u);
    const std::string id = pls[0]["id"];
    EXPECT_TRUE(storage::is_playlist_id(id));
    EXPECT_EQ(pls[0]["name"], "Lista anterior");
    EXPECT_EQ(settings["active_playlist_id"], id);
    EXPECT_EQ(read_file(storage::playlist_cache_path(id)), kList);
    EXPECT_EQ(storage::load_json(storage::app_path(storage::PLAYLISTS_FILE)), pls);
    EXPECT_FALSE(playlist_loader::migrate_legacy_playlist(pls, settings));  // library not empty

    // A source that is a local path rather than an http(s) URL is not migrated, and the library
    // stays empty.
    json other = {{"last_playlist_source", "C:/listas/a.m3u"}};
    json empty = json::array();
    EXPECT_FALSE(playlist_loader::migrate_legacy_playlist(empty, other));
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace zelvo

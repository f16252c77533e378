/*
 * Tests the playlist library. It reads entries from JSON with defaults, replaces invalid or
 * repeated ids with fresh ones that are written back, saves only id, name and url while leaving
 * out the PiP entry, and covers the helpers for ids, default names, URL checks and the playlist
 * keys in the settings document.
 */
#include <gtest/gtest.h>

#include "core/playlists.h"
#include "core/storage.h"
#include "support/temp_dir.h"

namespace zelvo::playlists {
namespace {

using ojson = nlohmann::ordered_json;
// Two ids in the valid form: 32 lower-case hex digits.
const std::string kId1 = "0123456789abcdef0123456789abcdef";
const std::string kId2 = "fedcba9876543210fedcba9876543210";

TEST(Playlists, ReadsEntriesWithDefaults) {
    // The input is a full entry, an id-only entry, a non-object 42 that is skipped, and a repeat
    // of kId1 with a numeric name and a null url. That yields 3 entries.
    const auto entries = entries_from_json(ojson::parse(R"([{"id":")" + kId1 + R"(","name":"A","url":"http://a"},
        {"id":")" + kId2 + R"("}, 42, {"id":")" + kId1 + R"(","name":7,"url":null}])"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (PlaylistEntry{kId1, "A", "http://a"}));
    EXPECT_EQ(entries[1].display_name(), "Lista sem nome");
    EXPECT_EQ(entries[1].url, "");
    // A numeric name is turned into its text.
    EXPECT_EQ(entries[2].name, "7");
    EXPECT_NE(entries[2].id, kId1);  // a repeated id would share the first entry's caches
    EXPECT_TRUE(storage::is_playlist_id(entries[2].id));
    // Neither a single object instead of an array nor null yields any entries.
    EXPECT_TRUE(entries_from_json(ojson::parse(R"({"id":"x"})")).empty());
    EXPECT_TRUE(entries_from_json(nullptr).empty());
}

TEST(Playlists, InvalidIdsGetAFreshIdThatIsSavedBack) {
    // Each id is rejected: a relative path, upper-case hex, the PiP id, empty, and 31 digits.
    const std::vector<std::string> bad{"../../settings", "ABCDEF0123456789ABCDEF0123456789", "pip_dedicated", "",
                                       "0123456789abcdef0123456789abcde"};
    ojson doc = ojson::array();
    for (const auto& id : bad) doc.push_back(ojson{{"id", id}, {"name", "n"}, {"url", "http://x"}});
    doc.push_back(ojson{{"id", kId1}, {"name", "ok"}, {"url", "http://y"}});
    // Written to PLAYLISTS_FILE so that load_playlists reads it from disk.
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE), doc);

    const auto first = load_playlists();
    ASSERT_EQ(first.size(), bad.size() + 1);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_TRUE(storage::is_playlist_id(first[i].id)) << first[i].id;
        EXPECT_NE(first[i].id, bad[i]);
    }
    EXPECT_EQ(first.back().id, kId1);
    EXPECT_EQ(load_playlists(), first);  // the new ids were written, so they last
}

TEST(Playlists, SaveWritesOnlyTheThreeKeysAndNeverThePipId) {
    // The PiP entry is dropped on save, so find_playlist later returns nullptr for its id.
    save_playlists({{kId1, "A", "http://a"}, {"pip_dedicated", "Lista PiP", "http://p"}});
    const ojson doc = storage::load_json(storage::app_path(storage::PLAYLISTS_FILE));
    EXPECT_EQ(doc, ojson::parse(R"([{"id":")" + kId1 + R"(","name":"A","url":"http://a"}])"));
    EXPECT_EQ(find_playlist(load_playlists(), kId1)->name, "A");
    EXPECT_EQ(find_playlist(load_playlists(), "pip_dedicated"), nullptr);
}

TEST(Playlists, HelpersAndSettingsKeys) {
    EXPECT_TRUE(storage::is_playlist_id(new_playlist_id()));
    EXPECT_NE(new_playlist_id(), new_playlist_id());
    // Takes a zero-based count, so 2 gives the third list's name.
    EXPECT_EQ(default_playlist_name(2), "Lista 3");
    // The scheme check ignores case, and only http(s)-style schemes pass.
    EXPECT_TRUE(is_playlist_url("HTTPS://x"));
    EXPECT_FALSE(is_playlist_url("ftp://x"));

    // An empty settings object gives the defaults, including the PiP list name.
    const PlaylistSettings d = read_playlist_settings(ojson::object());
    EXPECT_EQ(d.active_playlist_id, "");
    EXPECT_FALSE(d.pip_use_dedicated);
    EXPECT_EQ(d.pip_playlist_name, "Lista PiP");

    ojson settings = {{"other", 1}};
    set_active_playlist(settings, kId1, "A");
    // An empty PiP name falls back to the default name, and unrelated keys such as "other" stay
    // untouched.
    set_pip_playlist(settings, true, "", "http://p");
    const PlaylistSettings s = read_playlist_settings(settings);
    EXPECT_EQ(s.active_playlist_id, kId1);
    EXPECT_EQ(s.active_playlist_name, "A");
    EXPECT_TRUE(s.pip_use_dedicated);
    EXPECT_EQ(s.pip_playlist_name, "Lista PiP");
    EXPECT_EQ(s.pip_playlist_url, "http://p");
    EXPECT_EQ(settings["other"], 1);
}

}  // namespace
}  // namespace zelvo::playlists

/*
 * Tests the three JSON-backed stores, SettingsStore, FavoritesStore and PlaylistStore, through the
 * JsonFileStore base they share, with its changed, saved and save_failed signals and its dirty and
 * flush calls. A real change marks the store dirty, emits changed and schedules a delayed write,
 * so a burst of changes gives one save. flush writes at once, and a save that fails leaves the
 * store dirty and is tried again on the next change or flush. The tests check what each store
 * reads from good, missing and malformed files, the exact text it writes, and that opening a file
 * never rewrites it unless a playlist carries the reserved id. QTest::qWaitFor runs the Qt event
 * loop so the delayed writes can happen.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/playlist_store.h"
#include "core/settings_store.h"
#include "core/storage.h"
#include "support/temp_dir.h"

using namespace zelvo;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::write_file;
namespace fs = std::filesystem;

namespace {

// Two distinct well-formed playlist ids of 32 lowercase hex characters each.
constexpr const char* kId1 = "0123456789abcdef0123456789abcdef";
constexpr const char* kId2 = "fedcba9876543210fedcba9876543210";

// Parses the file, so checks compare content rather than layout.
json file_json(const fs::path& p) {
    return json::parse(read_file(p));
}

// Waits for the coalesced write of a store that was just changed.
bool wait_saved(QSignalSpy& spy, int count = 1) {
    // Runs events for up to 5000 ms until the spy has seen count emissions; on a timeout it
    // returns false, so the caller's ASSERT fails instead of the test hanging.
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 5000);
}

}  // namespace

TEST(SettingsStore, KeyOrderSurvivesARoundTripAndNewKeysGoLast) {
    TempDir dir;
    const auto file = dir / "settings.json";
    // Keys out of alphabetical order at both levels, so any sorting on save would show.
    write_file(file, R"({"zeta": 1, "volume": 30, "alpha": {"b": 1, "a": 2}})");
    SettingsStore store(file);
    EXPECT_EQ(store.volume(), 30);
    store.set_volume(45);
    store.set("new_key", "x");
    ASSERT_TRUE(store.flush());
    // Existing keys keep their places, nested order included; volume is changed in place and the
    // new key is appended last.
    EXPECT_EQ(
        read_file(file),
        "{\n  \"zeta\": 1,\n  \"volume\": 45,\n  \"alpha\": {\n    \"b\": 1,\n    \"a\": 2\n  },\n"
        "  \"new_key\": \"x\"\n}");
    SettingsStore again(file);
    // A reload reproduces the same dump, key order included.
    EXPECT_EQ(again.map().dump(), store.map().dump());
}

TEST(SettingsStore, MissingFileGivesTheDefaultsAndWritesNothing) {
    TempDir dir;
    const auto file = dir / "settings.json";
    // No file: the store starts from the defaults in memory.
    SettingsStore store(file);
    EXPECT_EQ(store.map(), settings_model::defaults());
    EXPECT_EQ(store.volume(), 80);
    EXPECT_FALSE(store.muted());
    EXPECT_EQ(store.language(), "pt");
    EXPECT_EQ(store.video_display_mode(), "auto");
    EXPECT_EQ(store.active_playlist_id(), "");
    EXPECT_EQ(store.active_playlist_name(), "");
    EXPECT_FALSE(store.pip_use_dedicated());
    EXPECT_EQ(store.pip_playlist_name(), "Lista PiP");
    EXPECT_EQ(store.pip_playlist_url(), "");
    EXPECT_FALSE(store.main_video_adjust_enabled());
    EXPECT_EQ(store.main_video_preset(), "Padrão");
    EXPECT_EQ(store.main_video_adjust(), settings_model::VideoAdjust{});
    // value() returns the given fallback for an absent key.
    EXPECT_EQ(store.value("nao_existe", 7), 7);
    EXPECT_FALSE(store.dirty());
    // With nothing pending, flush succeeds without creating the file.
    EXPECT_TRUE(store.flush());
    EXPECT_FALSE(fs::exists(file));
}

TEST(SettingsStore, TypedSettersStoreNormalisedValuesAndSignalOnlyRealChanges) {
    TempDir dir;
    SettingsStore store(dir / "settings.json");
    QSignalSpy changed(&store, &SettingsStore::changed);
    // Each of these writes a value equal to the one already held, so none emits changed or marks
    // the store dirty.
    store.set("volume", 80);  // the default already stored
    store.set_muted(false);
    store.set_language("pt");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store.dirty());

    // 250 is stored clamped as 100, a real change from the default 80.
    store.set_volume(250);
    store.set_language("es");  // already "pt": nothing changes
    store.set_language("en");
    store.set_video_display_mode("zoom");  // already "auto"
    store.set_video_display_mode("cinema_235");
    // The double 100.0 is a different JSON value from the stored integer 100, so this counts as a
    // change, giving 4 in all.
    store.set("volume", 100.0);  // written differently from 100
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed[0][0].toString(), "volume");
    EXPECT_EQ(changed[1][0].toString(), "language");
    EXPECT_EQ(changed[2][0].toString(), "video_display_mode");
    EXPECT_EQ(changed[3][0].toString(), "volume");
    EXPECT_EQ(store.volume(), 100);
    EXPECT_EQ(store.language(), "en");
    EXPECT_EQ(store.video_display_mode(), "cinema_235");

    // Playlist, PiP and picture settings are each checked after a reload from the same file.
    store.set_active_playlist(kId1, "Esportes");
    store.set_pip_playlist(true, "Segunda", "http://pip.example/l.m3u");
    store.set_main_video_adjust(true, {110, 95, 120.5, 100, -10}, "Personalizado");
    ASSERT_TRUE(store.flush());
    SettingsStore again(dir / "settings.json");
    EXPECT_EQ(again.active_playlist_id(), kId1);
    EXPECT_EQ(again.active_playlist_name(), "Esportes");
    EXPECT_TRUE(again.pip_use_dedicated());
    EXPECT_EQ(again.pip_playlist_name(), "Segunda");
    EXPECT_EQ(again.pip_playlist_url(), "http://pip.example/l.m3u");
    EXPECT_TRUE(again.main_video_adjust_enabled());
    EXPECT_EQ(again.main_video_preset(), "Personalizado");
    EXPECT_EQ(again.main_video_adjust(), (settings_model::VideoAdjust{110, 95, 120.5, 100, -10}));
    // The picture settings are stored as an object with keys in fixed field order.
    EXPECT_EQ(again.value("main_video_adjust").dump(),
              R"({"brightness":110,"contrast":95,"saturation":120.5,"gamma":100,"hue":-10})");
}

TEST(FavoritesStore, WrittenSortedByCodePointAndReadBack) {
    TempDir dir;
    const auto file = dir / "favorites.json";
    FavoritesStore store(file);
    QSignalSpy changed(&store, &FavoritesStore::changed);
    // Four new URLs, each added; the duplicate add and the removal of an absent URL change
    // nothing, so changed fires four times.
    for (const char* url : {"é", "a", "http://x/1", "B"}) EXPECT_TRUE(store.add(url));
    EXPECT_FALSE(store.add("a"));
    EXPECT_FALSE(store.remove("nao esta"));
    EXPECT_EQ(changed.count(), 4);
    // Sorted by code point: uppercase "B" comes before lowercase "a", and the non-ASCII "é" comes
    // last.
    EXPECT_EQ(store.urls(), (std::vector<std::string>{"B", "a", "http://x/1", "é"}));
    // toggle returns whether the URL is present afterwards: first it removes "a", then it adds it
    // back.
    EXPECT_FALSE(store.toggle("a"));
    EXPECT_TRUE(store.toggle("a"));
    EXPECT_TRUE(store.contains("a"));
    ASSERT_TRUE(store.flush());
    // The file is a JSON array in that same order, with two-space indentation.
    EXPECT_EQ(read_file(file), "[\n  \"B\",\n  \"a\",\n  \"http://x/1\",\n  \"é\"\n]");

    FavoritesStore again(file);
    EXPECT_EQ(again.urls(), store.urls());
    // replace_all compares as a set after removing duplicates; the same set returns false and
    // leaves the store clean.
    EXPECT_FALSE(again.replace_all({"é", "B", "a", "http://x/1", "a"}));  // same set: no change
    EXPECT_FALSE(again.dirty());
    // The duplicate "z" collapses, leaving two URLs.
    EXPECT_TRUE(again.replace_all({"z", "y", "z"}));
    EXPECT_EQ(again.size(), 2u);
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(file_json(file), json::array({"y", "z"}));

    // The PiP favourites live in a file of their own.
    FavoritesStore pip(dir / "pip_favorites.json");
    EXPECT_EQ(pip.size(), 0u);
    pip.add("http://pip/1");
    ASSERT_TRUE(pip.flush());
    // Saving the PiP store leaves the main favourites file unchanged.
    EXPECT_EQ(file_json(file), json::array({"y", "z"}));
    EXPECT_EQ(file_json(dir / "pip_favorites.json"), json::array({"http://pip/1"}));
}

TEST(PlaylistStore, AddUpdateRemoveAndRoundTripInFileOrder) {
    TempDir dir;
    const auto file = dir / "playlists.json";
    PlaylistStore store(file);
    QSignalSpy changed(&store, &PlaylistStore::changed);
    const auto first = store.add("", "http://a/1.m3u");
    const auto second = store.add("", "http://a/2.m3u");
    const auto third = store.add("Filmes", "https://b/3.m3u");
    // Entries added without a name get "Lista " plus a number.
    EXPECT_EQ(first.name, "Lista 1");
    EXPECT_EQ(second.name, "Lista 2");
    // Each generated id is a valid playlist id, and the ids differ.
    for (const auto& e : {first, second, third}) EXPECT_TRUE(storage::is_playlist_id(e.id)) << e.id;
    EXPECT_NE(first.id, second.id);

    EXPECT_TRUE(store.update(second.id, "Esportes", "http://a/2b.m3u"));
    // update returns true for an existing id even when the values are equal, but only the first
    // call emits changed: 3 adds + 1 update + 1 remove = 5 emissions.
    EXPECT_TRUE(store.update(second.id, "Esportes", "http://a/2b.m3u"));  // same values: no change
    // The reserved id never matches a stored entry, so update reports false.
    EXPECT_FALSE(store.update("pip_dedicated", "x", "http://x"));
    EXPECT_TRUE(store.remove(first.id));
    EXPECT_FALSE(store.remove(first.id));
    EXPECT_EQ(changed.count(), 5);
    ASSERT_NE(store.find(second.id), nullptr);
    EXPECT_EQ(store.find(second.id)->url, "http://a/2b.m3u");
    EXPECT_EQ(store.find(first.id), nullptr);
    EXPECT_EQ(store.add("", "http://c").name, "Lista 3");

    ASSERT_TRUE(store.flush());
    const json doc = file_json(file);
    ASSERT_EQ(doc.size(), 3u);
    // Entries are written as objects with keys in the order id, name, url; the file keeps
    // insertion order minus removed entries.
    EXPECT_EQ(doc[0].dump(),
              json({{"id", second.id}, {"name", "Esportes"}, {"url", "http://a/2b.m3u"}}).dump());
    EXPECT_EQ(doc[1]["name"], "Filmes");
    PlaylistStore again(file);
    // The reloaded entries equal the saved ones, and reading alone leaves the store clean.
    EXPECT_EQ(again.entries(), store.entries());
    EXPECT_FALSE(again.dirty());
}

TEST(PlaylistStore, MissingKeysReadAsTheDefaultsAndTheReservedIdIsNeverStored) {
    TempDir dir;
    const auto file = dir / "playlists.json";
    // The first entry has only an id; the second uses the reserved id.
    write_file(file, std::string(R"([{"id": ")") + kId1 +
                         R"("}, {"id": "pip_dedicated", "name": "PiP", "url": "http://p"}])");
    PlaylistStore store(file);
    QSignalSpy saved(&store, &PlaylistStore::saved);
    ASSERT_EQ(store.entries().size(), 2u);
    // A missing name shows as "Lista sem nome" and a missing url reads as "".
    EXPECT_EQ(store.entries()[0].display_name(), "Lista sem nome");
    EXPECT_EQ(store.entries()[0].url, "");
    // On load, the reserved id is replaced by a newly generated valid id.
    const auto renamed = store.entries()[1].id;
    EXPECT_TRUE(storage::is_playlist_id(renamed));
    // The new id names the entry's caches from now on, so it is saved without any other change.
    ASSERT_TRUE(wait_saved(saved));
    const std::string text = read_file(file);
    // The reserved id no longer appears anywhere in the written text.
    EXPECT_EQ(text.find("pip_dedicated"), std::string::npos) << text;
    EXPECT_EQ(file_json(file)[1]["id"], renamed);
}

// Files of the wrong shape read as specified and stay untouched until the user changes something.
TEST(Stores, BadFilesReadAsEmptyAndAreKeptUntilAChange) {
    TempDir dir;
    struct Case {
        const char* file;
        std::string content;
        // Opens a store on the path and renders what it holds as a string.
        std::function<std::string(const fs::path&)> open_and_describe;  // what the store holds
        std::string expected;
        // Makes one change through a fresh store and flushes it.
        std::function<void(const fs::path&)> change;
    };
    const auto favorites = [](const fs::path& p) {
        std::string out;
        for (const auto& u : FavoritesStore(p).urls()) out += u + ";";
        return out;
    };
    const auto add_favorite = [](const fs::path& p) {
        FavoritesStore s(p);
        s.add("novo");
        // The ASSERT inside a void lambda returns only from the lambda.
        ASSERT_TRUE(s.flush());
    };
    const auto playlists = [](const fs::path& p) {
        std::string out;
        for (const auto& e : PlaylistStore(p).entries())
            out += e.display_name() + "|" + e.url + ";";
        return out;
    };
    const auto add_playlist = [](const fs::path& p) {
        PlaylistStore s(p);
        s.add("Nova", "http://n");
        ASSERT_TRUE(s.flush());
    };
    const auto settings = [](const fs::path& p) {
        SettingsStore s(p);
        // Reports "defaults" when the map equals the defaults, and the full dump otherwise.
        return s.map() == settings_model::defaults() ? std::string("defaults") : s.map().dump();
    };
    const auto set_volume = [](const fs::path& p) {
        SettingsStore s(p);
        s.set_volume(10);
        ASSERT_TRUE(s.flush());
    };
    const std::string entry = std::string(R"({"id": ")") + kId1 + R"(", "name": "Uma"})";
    // Favourites keep only string items, in sorted order, and anything other than a parsable array
    // reads as empty. Playlists keep only object items, so a bare object gives nothing and the
    // array gives just "Uma" with an empty url. Settings that are not an object, or are
    // unparsable, read as the defaults.
    const Case cases[] = {
        {"favorites.json", R"({"a": "http://x"})", favorites, "", add_favorite},
        {"favorites.json", R"(["b", 1, null, "a", {"u": "c"}, ["d"]])", favorites, "a;b;",
         add_favorite},
        {"favorites.json", R"(["a", "b")", favorites, "", add_favorite},
        {"pip_favorites.json", "\"texto\"", favorites, "", add_favorite},
        {"playlists.json", entry, playlists, "", add_playlist},
        {"playlists.json", "[1, \"x\", null, " + entry + "]", playlists, "Uma|;", add_playlist},
        {"playlists.json", "[{", playlists, "", add_playlist},
        {"settings.json", R"([{"volume": 5}])", settings, "defaults", set_volume},
        {"settings.json", "42", settings, "defaults", set_volume},
        {"settings.json", "{\"volume\": ", settings, "defaults", set_volume},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own numbered subfolder, so cases sharing a file name do not see each
        // other's writes.
        const auto file = dir / (std::to_string(n++) + "/" + c.file);
        write_file(file, c.content);
        SCOPED_TRACE(c.file + (" " + c.content));
        EXPECT_EQ(c.open_and_describe(file), c.expected);
        EXPECT_EQ(read_file(file), c.content);  // reading alone never rewrites
        c.change(file);
        // The change replaces the original text with valid JSON.
        EXPECT_NE(read_file(file), c.content);
        EXPECT_NO_THROW(file_json(file));
    }
}

TEST(Stores, ABurstOfChangesGivesOneWrite) {
    TempDir dir;
    const auto file = dir / "favorites.json";
    FavoritesStore store(file);
    QSignalSpy saved(&store, &FavoritesStore::saved);
    // Ten adds land within the delay, so they are written together.
    for (int i = 0; i < 10; ++i) store.add("http://c/" + std::to_string(i));
    EXPECT_FALSE(fs::exists(file));  // nothing written before the delay
    EXPECT_TRUE(store.dirty());
    ASSERT_TRUE(wait_saved(saved));
    // The burst produced exactly one save, holding all ten URLs.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(file_json(file).size(), 10u);
    EXPECT_FALSE(store.dirty());
    EXPECT_TRUE(store.flush());  // nothing pending: no second write
    EXPECT_EQ(saved.count(), 1);

    SettingsStore settings(dir / "settings.json");
    QSignalSpy settings_saved(&settings, &SettingsStore::saved);
    // Ten volume changes also coalesce into one save, which holds the last value.
    for (int v = 1; v <= 10; ++v) settings.set_volume(v);
    ASSERT_TRUE(wait_saved(settings_saved));
    EXPECT_EQ(settings_saved.count(), 1);
    EXPECT_EQ(file_json(dir / "settings.json")["volume"], 10);
}

TEST(Stores, FlushWritesAtOnceAndCancelsThePendingWrite) {
    TempDir dir;
    const auto file = dir / "playlists.json";
    PlaylistStore store(file);
    QSignalSpy saved(&store, &PlaylistStore::saved);
    const auto e = store.add("Agora", "http://agora");
    // flush writes at once and emits saved a single time.
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(file_json(file)[0]["id"], e.id);
    EXPECT_FALSE(store.dirty());
    // A change after the flush is written by the timer as usual.
    store.remove(e.id);
    ASSERT_TRUE(wait_saved(saved, 2));
    // Removing the only entry writes an empty array.
    EXPECT_EQ(file_json(file), json::array());
}

// A write that fails is reported, keeps the data and is retried by the next change or flush.
TEST(Stores, FailedSaveIsReportedKeptAndRetried) {
    TempDir dir;
    // Sends the log to a file inside the temp dir, so the warnings can be read back at the end.
    app_log::reopen_for_tests(dir / "app.log", false);
    const auto blocker = dir / "blocker";
    // The blocker is a regular file where the data folder's parent should be, so every save under
    // data fails.
    const auto data = blocker / "dados";
    struct Case {
        const char* file;
        // Builds the store on its path with one pending change; holds_change checks that change in
        // memory, and in_file is text the saved file must contain.
        std::function<std::unique_ptr<JsonFileStore>(const fs::path&)> make_and_change;
        std::function<bool(const JsonFileStore&)> holds_change;
        const char* in_file;
    };
    const Case cases[] = {
        {"settings.json",
         [](const fs::path& p) {
             auto s = std::make_unique<SettingsStore>(p);
             s->set_volume(33);
             return s;
         },
         [](const JsonFileStore& s) { return static_cast<const SettingsStore&>(s).volume() == 33; },
         "\"volume\": 33"},
        {"favorites.json",
         [](const fs::path& p) {
             auto s = std::make_unique<FavoritesStore>(p);
             s->add("http://fav/1");
             return s;
         },
         [](const JsonFileStore& s) {
             return static_cast<const FavoritesStore&>(s).contains("http://fav/1");
         },
         "http://fav/1"},
        {"playlists.json",
         [](const fs::path& p) {
             auto s = std::make_unique<PlaylistStore>(p);
             s->add("Guardada", "http://pl/1");
             return s;
         },
         [](const JsonFileStore& s) {
             return static_cast<const PlaylistStore&>(s).entries().size() == 1;
         },
         "Guardada"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Recreated on each pass, because the end of each pass deletes it.
        write_file(blocker, "um arquivo comum no lugar da pasta");
        auto store = c.make_and_change(data / c.file);
        QSignalSpy failed(store.get(), &JsonFileStore::save_failed);
        QSignalSpy saved(store.get(), &JsonFileStore::saved);
        // The failing flush returns false and emits save_failed once.
        EXPECT_FALSE(store->flush());
        ASSERT_EQ(failed.count(), 1);
        const QString text = failed[0][0].toString();
        // The message starts with the file name prefix, and the length check below proves a reason
        // follows it.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Não foi possível salvar %1: ").arg(c.file)))
            << text.toStdString();
        EXPECT_GT(text.size(), QStringLiteral("Não foi possível salvar %1: ").arg(c.file).size());
        // The store stays dirty and still holds the change in memory.
        EXPECT_TRUE(store->dirty());
        EXPECT_TRUE(c.holds_change(*store));
        EXPECT_FALSE(store->flush());  // still failing: still reported
        EXPECT_EQ(failed.count(), 2);
        // No save has succeeded yet.
        EXPECT_EQ(saved.count(), 0);

        // With the blocker gone, the data folder can be created and the retry succeeds.
        fs::remove(blocker);
        ASSERT_TRUE(store->flush());
        EXPECT_EQ(saved.count(), 1);
        EXPECT_FALSE(store->dirty());
        EXPECT_NE(read_file(data / c.file).find(c.in_file), std::string::npos);
        // Clears the folder the successful save created, before the next case.
        fs::remove_all(blocker);
    }

    // The timer's write fails the same way, and the next change tries again.
    write_file(blocker, "x");
    FavoritesStore store(data / "favorites.json");
    QSignalSpy failed(&store, &JsonFileStore::save_failed);
    store.add("http://a");
    // The failure of the timer's write is reported through save_failed like a flush failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 5000));
    store.add("http://b");
    // The second add schedules another write, which fails again and reports again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 2; }, 5000));
    // Both URLs stay in memory despite the failed saves.
    EXPECT_EQ(store.size(), 2u);

    const std::string log = read_file(dir / "app.log");
    // The log line carries level, thread tag and the file name.
    EXPECT_NE(log.find("WARNING [MainThread] Falha ao salvar favorites.json: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("Falha ao salvar settings.json: "), std::string::npos) << log;
    // The file's name, not its path.
    EXPECT_EQ(log.find(blocker.string()), std::string::npos) << log;
    // Points the log back at the app directory, so later tests do not write into the removed temp
    // dir.
    app_log::reopen_for_tests(storage::app_dir() / "app.log", false);
}

// Backup archives and restore: round trips checked by an independent ZIP reader, secrets across
// computers, damaged and hostile archives, an interrupted commit and a rolled-back one.
#include "core/backup/backup.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <cstdlib>
#include <map>

#include "core/security.h"
#include "core/storage.h"
#include "installer/testing/zip_builder.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using install::testing::ZipBuilder;
using install::testing::ZipItem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Non-ASCII characters in the password let the round trips check that UTF-8 text survives
// protection, secrets.json and re-protection on restore.
const std::string kPassword = "s3nh@-çã";
const std::string kToken = "tok-123";

// Valid content for every listed file, of the JSON type its owner reads.
std::map<std::string, std::string> sample_files() {
    std::map<std::string, std::string> f;
    // Every name in BACKUP_FILES first gets a generic object, so none is missing. The lines after
    // this overwrite the files whose owner reads a list or needs real fields.
    for (const char* rel : backup::BACKUP_FILES) f[rel] = std::string("{\n  \"file\": \"") + rel + "\"\n}";
    f["favorites.json"] = "[\n  \"http://a/1\",\n  \"http://a/2\"\n]";
    f["pip_favorites.json"] = "[]";
    f["playlists.json"] = "[\n  {\n    \"name\": \"Lista ação\"\n  }\n]";
    f["r33_schedule.json"] = "[]";
    f["settings.json"] = "{\n  \"volume\": 40,\n  \"language\": \"pt\"\n}";
    // The password is stored protected with this computer's key. The round trip can then check
    // that no entry except secrets.json carries it in plain form.
    f["complete_suite/provider.json"] =
        "{\n  \"server\": \"http://p\",\n  \"password\": \"" + security::protect(kPassword) + "\"\n}";
    f["complete_suite/sync.json"] = "{\n  \"token\": \"" + security::protect(kToken) + "\"\n}";
    return f;
}

// Parent folders are created first so nested names such as complete_suite/provider.json work.
// Existing files are overwritten, which is how tests change data before a restore or put the
// fixture back.
void fill(const fs::path& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [rel, data] : files) {
        fs::create_directories((dir / rel).parent_path());
        write_file(dir / rel, data);
    }
}

// Every regular file below dir (relative path → SHA-256).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // Directories are skipped, so a folder standing where a file was shows up only through the
    // regular files inside it, as in the rollback test.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string data = read_file(e.path());
        // generic_string gives forward slashes, so the keys use the same form as the names in
        // BACKUP_FILES on every platform.
        out[fs::relative(e.path(), dir).generic_string()] =
            QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex().toStdString();
    }
    return out;
}

// The archive read by Python's zipfile: entry names in order with their contents.
std::vector<std::pair<std::string, std::string>> python_entries(const fs::path& zip) {
    // python3 must be on the PATH. testzip() checks every entry's CRC, and a failed assert gives a
    // nonzero exit whose stderr is printed. Contents are base64-encoded so newlines and spaces in
    // the data survive the line split below.
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys,zipfile,base64\n"
                             "z=zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "for i in z.infolist():\n"
                             "  print(i.filename, base64.b64encode(z.read(i)).decode())\n"),
              QString::fromStdString(zip.string())});
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<std::pair<std::string, std::string>> out;
    for (const QByteArray& line : py.readAllStandardOutput().split('\n')) {
        // Each line is "name base64". The trailing empty piece after the last newline has no space
        // and is dropped. A name containing a space would be cut at its first space.
        const int sp = line.indexOf(' ');
        if (sp < 0) continue;
        out.emplace_back(line.left(sp).toStdString(), QByteArray::fromBase64(line.mid(sp + 1)).toStdString());
    }
    return out;
}

std::string field(const fs::path& file, const char* key) {
    const json doc = storage::load_json(file, json::object());
    // A missing key gives "<absent>". That stays distinct from the empty string that a restore
    // without secrets writes into password and token.
    return doc.value(key, std::string("<absent>"));
}

// Each test gets a fresh temporary root with data filled from sample_files. files keeps the
// expected bytes for later comparisons.
class BackupTest : public ::testing::Test {
protected:
    TempDir root{"zelvo-backup"};
    fs::path data = root / "data";
    fs::path zip = root / "b.zip";
    std::map<std::string, std::string> files = sample_files();

    void SetUp() override {
        fs::create_directories(data);
        fill(data, files);
    }

    // Returns the BackupError message, or "<no error>" when fn returns normally, so a prefix check
    // against it fails with a readable value. Other exception types pass through.
    std::string backup_error(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const backup::BackupError& e) {
            return e.what();
        }
        return "<no error>";
    }

    // A well-formed archive of the fixture, entries as given by the test.
    static ZipBuilder archive_of(const std::map<std::string, std::string>& f, bool with_info = true) {
        ZipBuilder b;
        // Entries follow BACKUP_FILES order, and names absent from f are skipped. The info entry
        // comes last. with_info=false gives an archive that restore has to treat as not one of its
        // own.
        for (const char* rel : backup::BACKUP_FILES)
            if (f.count(rel)) b.file(rel, f.at(rel));
        if (with_info) b.file(backup::INFO_ENTRY, R"({"app": "ZELVO Stream Player", "version": "2.1.50"})");
        return b;
    }
};

TEST_F(BackupTest, RoundTripKeepsOrderBytesAndProtectedSecrets) {
    // The key file must already exist under XDG_CONFIG_HOME with 32 bytes. Every entry is then
    // searched for it, so the raw key never enters an archive.
    const std::string key = read_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / "zelvo-stream-player" / "secret.key");
    ASSERT_EQ(key.size(), 32u);
    // Both passes use the same data. The fill at the end of the loop puts the fixture back, so the
    // second pass starts from the original bytes.
    for (bool secrets : {false, true}) {
        SCOPED_TRACE(secrets);
        ASSERT_EQ(backup::create_backup(zip, secrets, data), zip);
        const auto entries = python_entries(zip);
        // The expected order is the listed files in BACKUP_FILES order, then secrets.json when
        // requested, then backup_info.json. Comparing names checks that exact order and that
        // nothing else was added.
        std::vector<std::string> names, expected(backup::BACKUP_FILES.begin(), backup::BACKUP_FILES.end());
        if (secrets) expected.push_back("secrets.json");
        expected.push_back("backup_info.json");
        for (const auto& [name, bytes] : entries) {
            names.push_back(name);
            // Only fixture files are compared byte for byte. secrets.json and the info entry are
            // generated by create_backup.
            if (files.count(name)) {
                EXPECT_EQ(bytes, files[name]) << name;
            }
            EXPECT_EQ(bytes.find(key), std::string::npos) << name;
            if (name != "secrets.json") {
                EXPECT_EQ(bytes.find(kToken), std::string::npos) << name;
                EXPECT_EQ(bytes.find(kPassword), std::string::npos) << name;
            }
        }
        EXPECT_EQ(names, expected);
        // Because of the fixed order checked above, back() is the info entry. With secrets,
        // secrets.json sits just before it, at size()-2.
        const json info = json::parse(entries.back().second);
        EXPECT_EQ(info["app"], "ZELVO Stream Player");
        EXPECT_EQ(info["secrets"], secrets);
        EXPECT_EQ(info["files"].size(), backup::BACKUP_FILES.size());
        if (secrets) {
            const json s = json::parse(entries[entries.size() - 2].second);
            EXPECT_EQ(s["provider_password"], kPassword);
            EXPECT_EQ(s["sync_token"], kToken);
        }

        // Restore over changed files: every file comes back; the secrets only when carried.
        fill(data, {{"settings.json", "{\"volume\": 99}"}, {"favorites.json", "[]"}});
        // The returned list has one item per listed file whether or not secrets were carried.
        const auto restored = backup::restore_backup(zip, data);
        EXPECT_EQ(restored.size(), backup::BACKUP_FILES.size());
        for (const auto& [rel, bytes] : files) {
            // The provider and sync files are not compared as bytes, because restore rewrites
            // their secret values. The field checks below cover them.
            if (rel.find("provider") == std::string::npos && rel.find("sync") == std::string::npos) {
                EXPECT_EQ(read_file(data / rel), bytes) << rel;
            }
        }
        // With secrets, the plain value from secrets.json is protected again on this computer.
        // Without them, the value is neither protected nor readable, so unprotect yields "".
        const std::string password = field(data / "complete_suite/provider.json", "password");
        EXPECT_EQ(security::is_protected(password), secrets);
        EXPECT_EQ(security::unprotect(password), secrets ? kPassword : "");
        EXPECT_EQ(security::unprotect(field(data / "complete_suite/sync.json", "token")), secrets ? kToken : "");
        EXPECT_EQ(field(data / "complete_suite/provider.json", "server"), "http://p");
        // A finished restore leaves neither its staging directory nor its journal behind.
        EXPECT_FALSE(fs::exists(data / backup::STAGING_DIR));
        EXPECT_FALSE(fs::exists(data / backup::JOURNAL_FILE));
        fill(data, files);
    }
}

TEST_F(BackupTest, SecretsOnAnotherComputerReturnOnlyWhenCarried) {
    // Both archives are made with this computer's key. Then XDG_CONFIG_HOME points at an empty
    // folder, so security no longer uses that key for the rest of the test. ScopedEnv puts the
    // variable back at scope end.
    const fs::path with = root / "with.zip", without = root / "without.zip";
    backup::create_backup(with, true, data);
    backup::create_backup(without, false, data);
    TempDir other_config{"zelvo-other-pc"};
    test::ScopedEnv env("XDG_CONFIG_HOME", other_config.path().c_str());
    // This computer's key cannot read the protected values that came along byte for byte.
    EXPECT_EQ(security::unprotect(field(data / "complete_suite/provider.json", "password")), "");

    // The archive carrying secrets restores the plain values from secrets.json, protected again
    // under the current key, so they read back.
    backup::restore_backup(with, data);
    EXPECT_EQ(security::unprotect(field(data / "complete_suite/provider.json", "password")), kPassword);
    EXPECT_EQ(security::unprotect(field(data / "complete_suite/sync.json", "token")), kToken);
    // Without secrets, the values are written as empty strings rather than left as ciphertext this
    // computer cannot read.
    backup::restore_backup(without, data);
    EXPECT_EQ(field(data / "complete_suite/provider.json", "password"), "");
    EXPECT_EQ(field(data / "complete_suite/sync.json", "token"), "");
}

// Sets the encryption bit of the first local and central header.
std::string encrypted(std::string zip) {
    // In the ZIP format, the general-purpose flag field sits at offset 6 of a local header and at
    // offset 8 of a central header. Bit 0 marks encryption, and only the first entry
    // (favorites.json) is changed.
    const auto local = zip.find(std::string("PK\x03\x04", 4));
    const auto central = zip.find(std::string("PK\x01\x02", 4));
    zip[local + 6] |= 1;
    zip[central + 8] |= 1;
    return zip;
}

// Each case writes its bytes to the same path. Restore must throw a BackupError starting with the
// expected text and leave data unchanged, with no staging left and settings.json not sealed.
TEST_F(BackupTest, DamagedOrHostileArchivesChangeNothing) {
    const std::string damaged = "O backup está danificado (";
    const std::string foreign = "Este arquivo não é um backup do ZELVO Stream Player.";
    // A valid archive of the fixture is the base for the cut and encrypted cases.
    const std::string good = archive_of(files).build();
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    // Rebuilds the archive in BACKUP_FILES order with the entry named rel replaced by a crafted
    // ZipItem, and appends an info entry without a version.
    auto items_with = [&](const std::string& rel, ZipItem item) {
        ZipBuilder b;
        for (const char* r : backup::BACKUP_FILES) {
            if (r == rel) b.add(item);
            else b.file(r, files[r]);
        }
        b.file(backup::INFO_ENTRY, R"({"app": "ZELVO Stream Player"})");
        return b.build();
    };
    // Appends one extra entry after the info entry of an otherwise valid archive.
    auto plus = [&](const std::string& name, const std::string& data) {
        auto b = archive_of(files);
        b.file(name, data);
        return b.build();
    };
    ZipItem bad_crc{"complete_suite/epg_config.json", "{}"};
    bad_crc.crc = 0x12345678;
    // liar stores 4 << 20 = 4,194,304 'a' characters but claims 100 bytes. bomb claims 300u << 20
    // = 314,572,800 bytes for a two-byte body.
    ZipItem liar{"complete_suite/epg_config.json", "{\"x\": \"" + std::string(4 << 20, 'a') + "\"}"};
    liar.uncompressed_size = 100;
    ZipItem bomb{"complete_suite/epg_config.json", "{}"};
    bomb.uncompressed_size = 300u << 20;
    ZipItem bad_json{"complete_suite/epg_config.json", "{\"a\": tru}"};
    // r33_schedule.json is expected to hold a list, so an object fails. epg_config.json must hold
    // an object, so a top-level string fails.
    ZipItem wrong_type{"r33_schedule.json", "{}"};
    ZipItem bad_utf8{"complete_suite/epg_config.json", "{\"a\": \"\xff\xfe\"}"};
    ZipItem top_string{"complete_suite/epg_config.json", "\"texto\""};
    // Expected texts are prefixes. They start with the damaged message and name in parentheses
    // either the entry at fault or b.zip, for faults of the whole archive or of its entry set such
    // as the repeated settings.json.
    const std::vector<Case> cases = {
        {"not a zip", "isto não é um zip", damaged + "b.zip): "},
        {"cut", good.substr(0, good.size() / 2), damaged + "b.zip): "},
        {"encrypted", encrypted(good), damaged + "favorites.json): entrada criptografada."},
        {"parent", plus("../settings.json", "{}"), damaged + "../settings.json): nome de arquivo inseguro."},
        {"absolute", plus("/etc/x", "x"), damaged + "/etc/x): nome de arquivo inseguro."},
        {"drive", plus("C:\\x", "x"), damaged + "C:\\x): nome de arquivo inseguro."},
        {"backslash", plus("complete_suite\\provider.json", "{}"), damaged + "complete_suite\\provider.json)"},
        {"twice", plus("settings.json", "{}"), damaged + "b.zip): entrada repetida no arquivo."},
        {"bad crc", items_with("complete_suite/epg_config.json", bad_crc), damaged + "complete_suite/epg_config.json): CRC"},
        {"lying size", items_with("complete_suite/epg_config.json", liar), damaged + "complete_suite/epg_config.json): tamanho"},
        {"bomb", items_with("complete_suite/epg_config.json", bomb), damaged + "complete_suite/epg_config.json): maior"},
        {"bad json", items_with("complete_suite/epg_config.json", bad_json), damaged + "complete_suite/epg_config.json): JSON inválido"},
        {"bad utf-8", items_with("complete_suite/epg_config.json", bad_utf8), damaged + "complete_suite/epg_config.json): JSON inválido"},
        {"wrong type", items_with("r33_schedule.json", wrong_type), damaged + "r33_schedule.json): o conteúdo não é uma lista JSON."},
        {"scalar", items_with("complete_suite/epg_config.json", top_string), damaged + "complete_suite/epg_config.json): o conteúdo não é um objeto JSON."},
        {"no info", archive_of(files, false).build(), foreign},
        {"other app", [&] {
             auto b = archive_of(files, false);
             b.file(backup::INFO_ENTRY, R"({"app": "Outro Player"})");
             return b.build();
         }(), foreign},
        {"bad secrets", plus("secrets.json", R"({"provider_password": 5})"), damaged + "secrets.json): valor que não é texto."},
    };
    // One snapshot is taken before all cases, so each case must leave data exactly as the fixture
    // wrote it.
    const auto before = snapshot(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(zip, c.bytes);
        const std::string text = backup_error([&] { backup::restore_backup(zip, data); });
        // rfind(c.text, 0) returns 0 only when the message starts with c.text.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(snapshot(data), before);
        EXPECT_FALSE(fs::exists(data / backup::STAGING_DIR));
        EXPECT_FALSE(storage::is_sealed(data / "settings.json"));
    }
}

// An entry whose name is not listed is skipped. It is not written to data, and the restore still
// reports only the listed files.
TEST_F(BackupTest, UnknownPlainNameIsIgnoredAndTheRestRestores) {
    auto f = files;
    f["settings.json"] = "{\"volume\": 7}";
    auto b = archive_of(f);
    b.file("leia-me.txt", "olá");
    write_file(zip, b.build());
    EXPECT_EQ(backup::restore_backup(zip, data).size(), backup::BACKUP_FILES.size());
    EXPECT_EQ(read_file(data / "settings.json"), "{\"volume\": 7}");
    EXPECT_FALSE(fs::exists(data / "leia-me.txt"));
}

// Crash is distinct from BackupError, so EXPECT_THROW confirms that the simulated crash itself
// reaches the caller.
struct Crash {};

TEST_F(BackupTest, InterruptedCommitIsFinishedAtTheNextStart) {
    auto f = files;
    // Each non-secret file gets new content of the JSON type its owner reads: a list for the
    // favorites, playlists and schedule files, an object otherwise. Every replacement is then
    // visible.
    for (auto& [rel, bytes] : f)
        if (rel.find("provider") == std::string::npos && rel.find("sync") == std::string::npos)
            bytes = rel.find("favorites") != std::string::npos || rel.find("playlists") != std::string::npos ||
                            rel == "r33_schedule.json"
                        ? "[\"novo\"]"
                        : "{\"novo\": \"" + rel + "\"}";
    write_file(zip, archive_of(f).build());
    // The callback stands in for the commit's rename. Its third call (renames == 2) throws,
    // leaving some files replaced and the journal on disk.
    int renames = 0;
    EXPECT_THROW(backup::restore_backup(zip, data,
                                        [&](const fs::path& from, const fs::path& to) {
                                            if (renames++ == 2) throw Crash{};
                                            fs::rename(from, to);
                                        }),
                 Crash);
    // The commit stopped partway: pip_favorites.json already holds new bytes while settings.json
    // still holds the old ones.
    EXPECT_EQ(read_file(data / "pip_favorites.json"), "[\"novo\"]");
    EXPECT_EQ(read_file(data / "settings.json"), files["settings.json"]);
    ASSERT_TRUE(fs::exists(data / backup::JOURNAL_FILE));

    // complete_pending_restore finishes the commit from the journal and returns true. A second
    // call, with no journal left, returns false.
    EXPECT_TRUE(backup::complete_pending_restore(data));
    for (const auto& [rel, bytes] : f) {
        if (rel.find("provider") == std::string::npos && rel.find("sync") == std::string::npos) {
            EXPECT_EQ(read_file(data / rel), bytes) << rel;
        }
    }
    EXPECT_FALSE(fs::exists(data / backup::STAGING_DIR));
    EXPECT_FALSE(fs::exists(data / backup::JOURNAL_FILE));
    EXPECT_FALSE(backup::complete_pending_restore(data));
    // The finished restore sealed its files. unseal_paths lets later tests write them again.
    storage::unseal_paths();
}

TEST_F(BackupTest, FailedRenameRollsBackTheFilesAlreadyReplaced) {
    auto f = files;
    f["settings.json"] = "{\"volume\": 3}";
    f["favorites.json"] = "[\"x\"]";
    write_file(zip, archive_of(f).build());
    // A non-empty directory now stands at complete_suite/update.json, so replacing it fails during
    // the commit. The restore must put back the files it already replaced and remove
    // r32_settings.json, which it had created.
    fs::remove(data / "complete_suite/update.json");
    fs::create_directories(data / "complete_suite/update.json/inner");
    write_file(data / "complete_suite/update.json/inner/a", "a");
    fs::remove(data / "r32_settings.json");  // absent before: must be absent again
    const auto before = snapshot(data);

    const std::string text = backup_error([&] { backup::restore_backup(zip, data); });
    EXPECT_EQ(text.rfind("Não foi possível substituir complete_suite/update.json", 0), 0u) << text;
    EXPECT_EQ(snapshot(data), before);
    EXPECT_FALSE(fs::exists(data / "r32_settings.json"));
    EXPECT_FALSE(fs::exists(data / backup::STAGING_DIR));
    EXPECT_FALSE(fs::exists(data / backup::JOURNAL_FILE));
    // The process may write again: nothing was restored.
    EXPECT_FALSE(storage::is_sealed(data / "settings.json"));
}

TEST_F(BackupTest, FailedBackupLeavesNoFileAndKeepsAnOlderOne) {
    write_file(root / "plain", "x");
    // The parent is a regular file, so the archive cannot be created, and no partial file may
    // appear there.
    EXPECT_THROW(backup::create_backup(root / "plain" / "b.zip", false, data), backup::BackupError);
    EXPECT_FALSE(fs::exists(root / "plain" / "b.zip"));

    write_file(zip, "older backup");
    // A directory at channel_health.json makes reading that file fail. The older archive at zip
    // must stay intact, and no ".part" temporary may remain in root.
    fs::remove(data / "channel_health.json");
    fs::create_directories(data / "channel_health.json");
    const std::string text = backup_error([&] { backup::create_backup(zip, false, data); });
    EXPECT_NE(text.find("channel_health.json"), std::string::npos) << text;
    EXPECT_EQ(read_file(zip), "older backup");
    for (const auto& e : fs::directory_iterator(root.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// After a restore, save_json on a restored path leaves the restored bytes in place, while a path
// the restore did not touch is written normally.
TEST_F(BackupTest, SealedFilesAreNotWrittenAgain) {
    write_file(zip, archive_of(files).build());
    backup::restore_backup(zip, data);
    const std::string restored = read_file(data / "settings.json");
    storage::save_json(data / "settings.json", json{{"volume", 100}});
    EXPECT_EQ(read_file(data / "settings.json"), restored);
    storage::save_json(data / "other.json", json::object());
    EXPECT_TRUE(fs::exists(data / "other.json"));
    storage::unseal_paths();
}

}  // namespace
}  // namespace zelvo

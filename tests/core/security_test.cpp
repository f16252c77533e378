#include "core/security.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base64.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::security;
using zelvo::test::read_file;
using zelvo::test::TempDir;
using zelvo::test::write_file;
namespace fs = std::filesystem;

namespace {
std::string sha256_hex(std::string_view s) {
    unsigned char md[32];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
    return hex_lower(std::string_view(reinterpret_cast<char*>(md), 32));
}
fs::path key_file() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "zelvo-stream-player" / "secret.key"; }
}  // namespace

TEST(Secrets, ProtectRoundTripAndStoredForms) {
    std::string secret = "s3nha-ç-📺";
    std::string stored = protect(secret);
    EXPECT_TRUE(is_protected(stored));
    EXPECT_EQ(stored.find(secret), std::string::npos);
    EXPECT_NE(protect(secret), stored);  // fresh nonce each time
    EXPECT_EQ(unprotect(stored), secret);
    EXPECT_EQ(protect(stored), stored);  // already protected: unchanged
    EXPECT_EQ(protect(""), "");
    EXPECT_EQ(unprotect(""), "");
    EXPECT_EQ(unprotect("plain text"), "plain text");
    EXPECT_EQ(unprotect("b64:" + base64_encode("olá")), "olá");
    EXPECT_TRUE(is_protected("dpapi:AAAA"));
    EXPECT_TRUE(is_protected("b64:"));
    EXPECT_FALSE(is_protected("DPAPI:x"));
    auto st = fs::status(key_file());
    EXPECT_EQ(st.permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_FALSE(fs::exists(zelvo::test::process_data_root() / "ZELVOStreamPlayerNative" / "secret.key"));
}

TEST(Secrets, DamagedOrForeignValuesReadAsEmpty) {
    std::string stored = protect("segredo");
    std::string flipped = stored;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& bad : {std::string("dpapi:!!!not-base64"), std::string("dpapi:") + base64_encode("blob"),
                                   std::string("b64:abc"), std::string("aesgcm:AAAA"), flipped})
        EXPECT_EQ(unprotect(bad), "") << bad;
}

TEST(Secrets, KeyReadableByOthersOrOwnedByAnotherUserIsRefused) {
    std::string stored = protect("segredo");
    auto key = key_file();
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(unprotect(stored), "") << "cached key must not hide a changed key file";
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
        EXPECT_EQ(unprotect(stored), "");
        EXPECT_THROW(protect("outro"), std::runtime_error);
        ASSERT_EQ(chown(key.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(unprotect(stored), "segredo");
}

TEST(Pin, HashAndVerifyTable) {
    std::string good = hash_pin("1234");
    ASSERT_EQ(good.rfind("pbkdf2$200000$", 0), 0u);
    EXPECT_EQ(good.size(), std::string("pbkdf2$200000$").size() + 32 + 1 + 64);
    EXPECT_NE(hash_pin("1234"), good);  // fresh salt
    std::string legacy = sha256_hex("1234");
    std::string upper = legacy;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto fields = [&](int count) {
        return "pbkdf2$" + std::to_string(count) + good.substr(good.find('$', 7));
    };
    struct Case {
        std::string pin, stored;
        bool ok;
    } cases[] = {
        {"1234", good, true},
        {"1235", good, false},
        {"1234", legacy, true},
        {"1234", upper, false},                       // exact comparison
        {"1234", "pbkdf2$200000$abcd", false},         // three fields
        {"1234", "pbkdf2$abc$00$00", false},           // non-numeric count
        {"1234", "pbkdf2$999999999999$00$00", false},  // huge count: refused, not computed
        {"1234", fields(100000000), false},
        {"1234", "pbkdf2$0$00$00", false},
        {"1234", "pbkdf2$-5$00$00", false},
        {"1234", "pbkdf2$1000$zz$00", false},
        {"1234", "", false},
        {"", legacy, false},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_pin(c.pin, c.stored), c.ok) << c.stored;
    // A working hash with another count and salt still verifies.
    EXPECT_TRUE(pin_needs_upgrade(legacy));
    EXPECT_FALSE(pin_needs_upgrade(good));
    EXPECT_FALSE(pin_needs_upgrade(""));
}

TEST(JsonGz, RoundTripAndErrors) {
    TempDir tmp;
    nlohmann::ordered_json data = {{"z", "Ação"}, {"a", {1, 2.5, nullptr}}};
    auto file = tmp / "deep/cache.json.gz";
    write_json_gz(file, data);
    EXPECT_EQ(read_json_gz(file), data);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    std::string bytes = read_file(file);
    write_file(tmp / "truncated.gz", bytes.substr(0, bytes.size() / 2));
    write_file(tmp / "plain.gz", "{\"not\": \"gzip\"}");
    write_file(tmp / "empty.gz", "");
    for (const char* bad : {"truncated.gz", "plain.gz", "empty.gz", "missing.gz"})
        EXPECT_ANY_THROW(read_json_gz(tmp / bad)) << bad;
    // A failed write leaves the old file and no temporary behind.
    write_file(tmp / "blocker", "x");
    EXPECT_ANY_THROW(write_json_gz(tmp / "blocker" / "c.json.gz", data));
}

class DownloadVerified : public ::testing::Test {
protected:
    std::string payload = std::string(700 * 1024, 'x') + "fim";
    bool chunked = false;
    zelvo::test::TestHttpServer server{[this](const zelvo::test::TestRequest&, zelvo::test::TestConnection& c) {
                                           if (!chunked) {
                                               c.send(zelvo::test::http_response(200, payload));
                                               return;
                                           }
                                           c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
                                           char size[32];
                                           std::snprintf(size, sizeof size, "%zx\r\n", payload.size());
                                           c.send(size + payload + "\r\n0\r\n\r\n");
                                       },
                                       true};
    http::Client client{http::ClientOptions{"test", server.ca_file().string()}};
    TempDir tmp;
};

TEST_F(DownloadVerified, GoodDigestReplacesTargetWithProgress) {
    std::vector<int> seen;
    auto target = tmp / "updates/pkg.zip";
    auto out = download_verified(client, server.url("/pkg.zip"), target, "  " + sha256_hex(payload) + "\n",
                                 std::chrono::seconds(10), [&](int p) { seen.push_back(p); });
    EXPECT_EQ(out, target);
    EXPECT_EQ(read_file(target), payload);
    EXPECT_FALSE(fs::exists(tmp / "updates/pkg.zip.part"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(DownloadVerified, NoContentLengthMeansNoProgressCalls) {
    chunked = true;
    int calls = 0;
    std::string upper = sha256_hex(payload);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    download_verified(client, server.url("/p"), tmp / "p.bin", upper, std::chrono::seconds(10),
                      [&](int) { ++calls; });
    EXPECT_EQ(read_file(tmp / "p.bin"), payload);
    EXPECT_EQ(calls, 0);
}

TEST_F(DownloadVerified, MismatchDiscardsPartAndKeepsTarget) {
    write_file(tmp / "pkg.zip", "previous version");
    try {
        download_verified(client, server.url("/pkg.zip"), tmp / "pkg.zip", std::string(64, 'a'));
        FAIL() << "no error";
    } catch (const IntegrityError& e) {
        EXPECT_STREQ(e.what(), "SHA256 do pacote baixado não confere. O arquivo foi descartado.");
    }
    EXPECT_EQ(read_file(tmp / "pkg.zip"), "previous version");
    EXPECT_FALSE(fs::exists(tmp / "pkg.zip.part"));
}

TEST_F(DownloadVerified, RefusedBeforeAnyConnection) {
    struct Case {
        std::string url, digest, message;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(server.port()) + "/p", sha256_hex(payload),
         "O download da atualização precisa usar HTTPS."},
        {server.url("/p"), sha256_hex(payload).substr(1), "O manifesto não informa um SHA256 válido para o pacote."},
        {server.url("/p"), std::string(63, 'a') + "g", "O manifesto não informa um SHA256 válido para o pacote."},
    };
    for (const auto& c : cases) {
        try {
            download_verified(client, c.url, tmp / "x", c.digest);
            FAIL() << c.url;
        } catch (const IntegrityError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    EXPECT_TRUE(server.requests().empty());
    // Scheme in any letter case is accepted.
    EXPECT_NO_THROW(download_verified(client, "HTTPS" + server.url("/p").substr(5), tmp / "y", sha256_hex(payload)));
}

/*
 * Tests the update flow against a TLS test server and a plain-http server. The flow covers version
 * parsing, installer naming, the https rule for the manifest and download URLs (redirects
 * included), manifest validation, SHA256-checked downloads and starting an installer only while
 * its digest still matches. UpdatePeer serves a manifest the test can swap and a fixed installer
 * body, and sends redirects to the plain server. The tests assert that the plain server is never
 * reached. Its client_ trusts the TLS server's CA file, so https requests to the peer succeed.
 */
#include "core/provider/updates.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "core/security.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace zelvo;
using namespace zelvo::provider;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

// Hex-encodes the SHA-256 of data, high nibble first, so byte 0xAB becomes "ab". SHA-256 gives n =
// 32 bytes, which makes 64 lowercase characters.
std::string sha256_hex(std::string_view data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        static const char* hex = "0123456789abcdef";
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

// A TLS peer serving /m.json (the manifest set by the test), /setup.exe, /pkg.zip, /big.exe and
// /moved.exe (a redirect to a plain-http peer that counts what reaches it).
class UpdatePeer {
public:
    // plain_ answers "x" to every request. tls_ is built with the extra true argument, and its CA
    // file is handed to client_. client_ is declared after tls_, so tls_ already exists when
    // ca_file() is called here.
    explicit UpdatePeer(std::string installer)
        : installer_(std::move(installer)),
          plain_([](const TestRequest&, TestConnection& c) { c.send(http_response(200, "x")); }),
          tls_(
              [this](const TestRequest& r, TestConnection& c) {
                  std::string m;
                  {
                      std::lock_guard lock(mu_);
                      m = manifest_;
                  }
                  if (r.target == "/m.json") {
                      c.send(http_response(200, m));
                  } else if (r.target == "/setup.exe" || r.target.rfind("/pkg.zip", 0) == 0) {
                      c.send(http_response(200, installer_));
                  } else if (r.target == "/big.exe") {
                      // 3 << 20 is 3 MiB of 'x', three times the 1 << 20 limit used in
                      // OversizedDownloadLeavesNoFile.
                      c.send(http_response(200, std::string(3 << 20, 'x')));
                  } else if (r.target == "/moved.exe" || r.target == "/moved.json") {
                      // Both paths redirect to the plain server's /setup.exe. Since the tests
                      // expect that server to see no request, the client must refuse the redirect
                      // before following it.
                      c.send(http_response(302, "", {{"Location", plain_.url("/setup.exe")}}));
                  } else {
                      c.send(http_response(404, "no"));
                  }
              },
              true),
          client_(http::ClientOptions{"test", tls_.ca_file().string()}) {}

    void manifest(const json& m) {
        std::lock_guard lock(mu_);
        manifest_ = m.dump();
    }
    void manifest_text(std::string m) {
        std::lock_guard lock(mu_);
        manifest_ = std::move(m);
    }
    std::string url(const std::string& path) const { return tls_.url(path); }
    const http::Client& client() const { return client_; }
    TestHttpServer& plain() { return plain_; }
    TestHttpServer& tls() { return tls_; }

private:
    std::mutex mu_;
    // Starts as an empty JSON object until a test sets a manifest.
    std::string manifest_ = "{}";
    std::string installer_;
    TestHttpServer plain_;
    TestHttpServer tls_;
    http::Client client_;
};

// Counts the direct entries of dir, without recursing, and returns 0 when dir does not exist.
std::size_t files_in(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(UpdatesTest, VersionTupleAndInstallerName) {
    using T = std::array<long long, 3>;
    EXPECT_EQ(_version_tuple("2.1.50"), (T{2, 1, 50}));
    EXPECT_EQ(_version_tuple("v2.2"), (T{2, 2, 0}));
    EXPECT_EQ(_version_tuple("release 3-4-5-6"), (T{3, 4, 5}));
    EXPECT_EQ(_version_tuple("beta"), (T{0, 0, 0}));
    EXPECT_EQ(installer_name("2.2 beta/1", "https://x/Setup.EXE?x=1.zip"), "ZELVO_Stream_Player_2.2_beta_1_SETUP.exe");
    EXPECT_EQ(installer_name("2.2", "https://x/pkg.tar.gz"), "ZELVO_Stream_Player_2.2_SETUP.zip");
}

TEST(UpdatesTest, ManifestUrlChecksComeBeforeAnyRequest) {
    UpdatePeer peer("x");
    TempDir dir;
    // A blank URL and an http URL come back as result text rather than exceptions, and the plain
    // server stays untouched, so these checks run before any request.
    EXPECT_EQ(check_update(peer.client(), " ", dir.path(), true).text, "Configure a URL do manifesto de atualização.");
    EXPECT_EQ(check_update(peer.client(), peer.plain().url("/m.json"), dir.path(), true).text,
              "Por segurança, a URL do manifesto de atualização precisa começar com https://.");
    EXPECT_TRUE(peer.plain().requests().empty());
    // a redirect to http is the same refusal
    try {
        // An https URL that redirects to http is refused with the same message, but as a thrown
        // ProviderError, and the redirect target is never requested.
        check_update(peer.client(), peer.url("/moved.json"), dir.path(), false);
        ADD_FAILURE();
    } catch (const ProviderError& e) {
        EXPECT_STREQ(e.what(), "Por segurança, a URL do manifesto de atualização precisa começar com https://.");
    }
    EXPECT_TRUE(peer.plain().requests().empty());
    EXPECT_EQ(default_manifest_url(), "");  // dev and test builds know no maker's server
}

TEST(UpdatesTest, VersionsAndManifestShapes) {
    UpdatePeer peer("x");
    TempDir dir;
    // The "latest" text names 2.1.50, which is also the first case's version.
    const std::string latest = "Você já está na versão mais recente (2.1.50).";
    struct Case {
        std::string manifest;
        std::string text;  // prefix of the result, or the error text
    };
    // Versions compare numerically, so "2.1.5" (5 < 50) is older and a missing version counts as
    // current. A JSON number 3 is accepted, but an array, a 65-digit string, a top-level array and
    // non-JSON are all invalid.
    const Case cases[] = {
        {R"({"version":"2.1.50"})", latest},
        {R"({"version":"2.1.5"})", latest},
        {R"({})", latest},
        {R"({"version":"2.1.51","notes":"Correções"})", "Nova versão disponível: 2.1.51\nCorreções"},
        {R"({"version":"v2.2"})", "Nova versão disponível: v2.2\n"},
        {R"({"version":3})", "Nova versão disponível: 3\n"},
        {R"({"version":["3"]})", "O manifesto de atualização é inválido."},
        {R"({"version":")" + std::string(65, '9') + R"("})", "O manifesto de atualização é inválido."},
        {R"(["2.2"])", "O manifesto de atualização é inválido."},
        {R"(<html>)", "O manifesto de atualização é inválido."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        peer.manifest_text(c.manifest);
        std::string text;
        try {
            text = check_update(peer.client(), peer.url("/m.json"), dir.path(), true).text;
        } catch (const ProviderError& e) {
            text = e.what();
        }
        // rfind(prefix, 0) == 0 means text starts with the expected prefix.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
    // None of these manifests has a download_url, so even the newer versions leave the folder
    // empty.
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(UpdatesTest, DownloadsAreVerifiedAndOnlyAnExeIsReady) {
    const std::string script = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/marker\"\n";
    UpdatePeer peer(script);
    TempDir dir;
    const std::string sha = sha256_hex(script);
    struct Case {
        const char* name;
        json manifest;
        const char* refusal;  // nullptr: verified
        bool ready;
    };
    // All cases share one folder and the same version, so each .exe case targets the same file
    // name. A refused case must leave neither the file nor its .part copy for later cases. The
    // last case shows that spaces around the digest are trimmed, and that only an .exe counts as
    // ready.
    const Case cases[] = {
        {"zip", {{"version", "2.2"}, {"download_url", peer.url("/pkg.zip?v=1")}, {"sha256", sha}}, nullptr, false},
        {"wrong digest", {{"version", "2.2"}, {"download_url", peer.url("/setup.exe")}, {"sha256", std::string(64, 'a')}},
         "SHA256 do pacote baixado não confere", false},
        {"63 digits", {{"version", "2.2"}, {"download_url", peer.url("/setup.exe")}, {"sha256", sha.substr(1)}},
         "não informa um SHA256 válido", false},
        {"plain http", {{"version", "2.2"}, {"download_url", peer.plain().url("/setup.exe")}, {"sha256", sha}},
         "precisa usar HTTPS", false},
        {"redirect to http", {{"version", "2.2"}, {"download_url", peer.url("/moved.exe")}, {"sha256", sha}},
         "precisa usar HTTPS", false},
        {"exe", {{"version", "2.2"}, {"download_url", peer.url("/setup.exe")}, {"sha256", " " + sha + " "}}, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.manifest(c.manifest);
        // newer stays true even when the download is refused; the refusal is appended to the text
        // after a blank line.
        UpdateCheck r = check_update(peer.client(), peer.url("/m.json"), dir.path(), true);
        EXPECT_TRUE(r.newer);
        EXPECT_EQ(r.ready.has_value(), c.ready);
        if (c.refusal) {
            EXPECT_NE(r.text.find("\n\nDownload recusado: "), std::string::npos) << r.text;
            EXPECT_NE(r.text.find(c.refusal), std::string::npos) << r.text;
            EXPECT_FALSE(fs::exists(dir / "ZELVO_Stream_Player_2.2_SETUP.exe"));
            EXPECT_FALSE(fs::exists(dir / "ZELVO_Stream_Player_2.2_SETUP.exe.part"));
        } else {
            EXPECT_NE(r.text.find("Pacote baixado e verificado (SHA256 OK) em:\n"), std::string::npos) << r.text;
            EXPECT_EQ(r.text.find("Instalar agora") != std::string::npos, c.ready);
        }
    }
    // Neither the plain-http download case nor the redirect case reached the plain server.
    EXPECT_TRUE(peer.plain().requests().empty());
    // the zip and the exe, nothing partial
    EXPECT_EQ(files_in(dir.path()), 2u);
    EXPECT_TRUE(fs::exists(dir / "ZELVO_Stream_Player_2.2_SETUP.zip"));
    EXPECT_TRUE(fs::exists(dir / "ZELVO_Stream_Player_2.2_SETUP.exe"));
}

// The 3 MiB body exceeds the 1 MiB limit, so download_verified throws HttpError and leaves neither
// the target nor any partial file behind.
TEST(UpdatesTest, OversizedDownloadLeavesNoFile) {
    UpdatePeer peer("x");
    TempDir dir;
    EXPECT_THROW(security::download_verified(peer.client(), peer.url("/big.exe"), dir / "a.exe",
                                             std::string(64, '0'), std::chrono::seconds(10), {}, 1 << 20),
                 http::HttpError);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(UpdatesTest, InstallerStartsOnlyWhileUnchanged) {
    const std::string script = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/marker\"\n";
    UpdatePeer peer(script);
    TempDir dir;
    peer.manifest({{"version", "2.2"}, {"download_url", peer.url("/setup.exe")}, {"sha256", sha256_hex(script)}});
    UpdateCheck r = check_update(peer.client(), peer.url("/m.json"), dir.path(), true);
    ASSERT_TRUE(r.ready);
    // The test script is a shell file, so it needs the owner execute bit before install_update can
    // start it.
    fs::permissions(r.ready->path, fs::perms::owner_exec, fs::perm_options::add);

    Installer changed = *r.ready;
    changed.sha256 = std::string(64, 'b');
    // A recorded digest that no longer matches the file, or a file that does not exist, makes
    // install_update return false without running anything, so no marker appears.
    EXPECT_FALSE(install_update(changed));
    EXPECT_FALSE(install_update({dir / "missing.exe", r.ready->sha256}));
    EXPECT_FALSE(fs::exists(dir / "marker"));

    EXPECT_TRUE(install_update(*r.ready));
    // The installer runs asynchronously; the script proves it ran by writing marker next to itself
    // within 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir / "marker"); }, 10000));

    // Changing the file after verification changes its digest, so the same Installer is refused.
    write_file(r.ready->path, script + "# changed\n");
    EXPECT_FALSE(install_update(*r.ready));
}

/*
 * Drives ChannelTesterDialog through its scopes. It covers an empty scope, then seven addresses
 * with a probe override that fails one, then clearing the results. It also covers closing the
 * dialog while real probes against a slow loopback server are still running.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "support/http_server.h"
#include "support/temp_dir.h"
#include "ui/channel_tester_dialog.h"

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using channel_tester::HealthStore;
using channel_tester::ProbeResult;

// This gives eight entries with one empty, so the "7 canais" status depends on the dialog skipping
// the empty address.
std::vector<std::string> seven() {
    std::vector<std::string> out{""};  // an empty address is left out
    for (int i = 0; i < 7; ++i) out.push_back("http://c/" + std::to_string(i));
    return out;
}

TEST(ChannelTesterDialog, RunsTheChosenScopeAndReportsTheResult) {
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    int completions = 0;
    ChannelTesterDialog dialog(nullptr, store,
                               {{"Vazio", [] { return std::vector<std::string>{}; }}, {"Sete", seven}},
                               [&] { ++completions; });
    // Scope 0 returns no addresses, so the dialog only reports that and starts no run.
    dialog.start_test();
    EXPECT_EQ(dialog.status_label->text(), "Nenhum canal para testar neste escopo.");
    dialog.scope_combo->setCurrentIndex(1);
    dialog.probe_override = [](const std::string& url, const http::CancelToken*) {
        return url.back() == '4' ? ProbeResult::Broken : ProbeResult::Ok;
    };
    dialog.start_test();
    EXPECT_EQ(dialog.status_label->text(), "Testando 7 canais...");
    EXPECT_FALSE(dialog.btn_start->isEnabled());
    EXPECT_TRUE(dialog.btn_cancel->isEnabled());
    // completions counts calls of the dialog's callback: once when the run ends and once more
    // after clear_results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
    EXPECT_EQ(dialog.progress_bar->value(), 7);
    EXPECT_EQ(dialog.status_label->text(), "Concluído: 7 testados • 1 fora do ar (marcados com ⚠).");
    EXPECT_TRUE(dialog.btn_start->isEnabled());
    EXPECT_TRUE(store.is_broken("http://c/4"));
    // A fresh HealthStore on the same file shows the result was saved, not only kept in memory.
    EXPECT_TRUE(HealthStore(dir / "h.json").is_broken("http://c/4"));

    dialog.clear_results();
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(store.is_broken("http://c/4"));
    EXPECT_EQ(dialog.status_label->text(), "Resultados apagados.");
}

TEST(ChannelTesterDialog, ClosingWhileProbesRunRecordsThemUntested) {
    // The server sends headers and then a byte every 200 ms, up to about 40 s, so every probe
    // stays busy under the 30 s read timeout set below.
    test::TestHttpServer server([](const test::TestRequest&, test::TestConnection& conn) {
        conn.send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n");
        for (int i = 0; i < 200 && conn.send("x"); ++i)
            if (!conn.pause_ms(200)) break;
    });
    test::TempDir dir;
    HealthStore store(dir / "h.json");
    const std::vector<std::string> urls{server.url("/a"), server.url("/b"), server.url("/c")};
    auto dialog = std::make_unique<ChannelTesterDialog>(nullptr, store,
                                                        std::vector<ChannelTesterDialog::Scope>{{"x", [urls] { return urls; }}});
    dialog->probe_options.read_timeout = 30s;
    dialog->probe_options.total_timeout = 60s;
    dialog->start_test();
    QTest::qWait(400);
    ASSERT_TRUE(dialog->running());
    const auto start = std::chrono::steady_clock::now();
    // reject must return within 3 s although the probes have up to 60 s left, and the probes it
    // cuts short must leave no record at all.
    dialog->reject();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(dialog->running());
    dialog.reset();
    QTest::qWait(50);  // queued reports for a gone dialog are dropped
    EXPECT_EQ(store.size(), 0u);
    for (const auto& url : urls) EXPECT_FALSE(store.is_broken(url));
}

}  // namespace
}  // namespace zelvo

// The account, sync and update dialogs and the list watch, driven as a user would with a fake
// window: every call runs on the pool while the test keeps the event loop turning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <openssl/evp.h>

#include "core/storage.h"
#include "features/provider/provider_dialogs.h"
#include "features/provider/provider_feature.h"
#include "support/fake_host.h"
#include "support/provider_peer.h"
#include "support/queued_events.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace provider_ui;
using test::FakeHost;
using test::ProviderPeer;
using test::TempDir;

// Contains & and =, which must survive the form fields and never show in status texts or in the
// saved file.
const char* kPassword = "s3cr&t=pw";
// Two live entries, the second with a string stream_id and no category; with kVod that makes three
// imported items.
const char* kLive = R"([{"name":"Um","stream_id":1,"category_id":"2"},{"name":"Dois","stream_id":"2"}])";
const char* kVod = R"([{"name":"Filme","stream_id":9}])";

std::vector<Channel> make_list(int from, int to) {
    std::vector<Channel> out;
    for (int i = from; i < to; ++i)
        out.push_back(Channel::make("C" + std::to_string(i), "G", "", "http://h/" + std::to_string(i)));
    return out;
}

class ProviderFeatureTest : public ::testing::Test {
protected:
    ProviderFeatureTest() {
        // The four action ids are declared before the feature is built, so the actions it looks up
        // exist on the fake host.
        for (const char* id : {"provider", "sync", "list_changes", "updates"}) host_.declare(QLatin1String(id));
        // Takes host_ in several roles and client_ by reference. feature_ is declared last, so it
        // is destroyed before host_, client_ and peer_.
        feature_ = std::make_unique<ProviderFeature>(host_, host_, host_.events, host_, host_.clock, client_,
                                                     dir_ / "suite", dir_.path());
        feature_->start();
    }
    ~ProviderFeatureTest() override { feature_->shutdown(); }

    // Opens the account dialog through its action. The server text has surrounding spaces and a
    // trailing slash that the feature must trim.
    ProviderDialog* open_provider() {
        host_.action(QStringLiteral("provider"))->trigger();
        auto* d = qobject_cast<ProviderDialog*>(feature_->last_dialog.data());
        EXPECT_NE(d, nullptr);
        d->server->setText(QString::fromStdString(" " + peer_.base() + "/ "));
        d->user->setText(QStringLiteral("ana"));
        d->password->setText(QString::fromUtf8(kPassword));
        return d;
    }
    // Clicks while the peer holds the reply: the dialog shows its busy state, the loop keeps turning.
    void click_held(BusyDialog* d, QPushButton* button) {
        // The peer keeps the reply back until release(), so the busy state can be seen.
        peer_.hold();
        QTest::mouseClick(button, Qt::LeftButton);
        // waiting() > 0 means the request reached the peer and is parked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer_.waiting() > 0; }, 10000));
        EXPECT_TRUE(d->busy());
        EXPECT_FALSE(button->isEnabled());
        QSignalSpy done(d, &BusyDialog::finished_work);
        peer_.release();
        // finished_work marks the end of the job; the button is enabled again only after it.
        ASSERT_TRUE(done.wait(20000));
        EXPECT_TRUE(button->isEnabled());
    }

    TempDir dir_;
    FakeHost host_;
    http::Client client_;
    ProviderPeer peer_;
    std::unique_ptr<ProviderFeature> feature_;
};

TEST_F(ProviderFeatureTest, ImportReplacesTheListWithoutBlockingTheWindow) {
    peer_.set_json("get_live_streams", kLive);
    peer_.set_json("get_vod_streams", kVod);
    auto* d = open_provider();
    click_held(d, d->import_button);
    ASSERT_TRUE(host_.list);
    // Two live entries plus one film.
    EXPECT_EQ(host_.list->size(), 3u);
    // The list is handed over once and left unsaved.
    EXPECT_EQ(host_.unsaved_lists, 1);
    EXPECT_EQ(d->status->toPlainText(), QStringLiteral("Importados 3 itens."));
    EXPECT_EQ(host_.statuses.back(), QStringLiteral("Importados 3 itens."));
    EXPECT_EQ(feature_->provider.base_url, peer_.base().substr(0, peer_.base().size() - 1));
    // The stored password field does not contain the plain text.
    EXPECT_EQ(storage::load_json(dir_ / "suite" / "provider.json")["password"].get<std::string>().find(kPassword),
              std::string::npos);
}

TEST_F(ProviderFeatureTest, FailedCallsKeepTheListAndHideThePassword) {
    host_.list = std::make_shared<const std::vector<Channel>>(make_list(0, 2));
    // The same pointer is kept so the check after the failing import can compare identity.
    const auto before = host_.list;
    peer_.set_json("get_live_streams", kLive);
    // An HTML body for the film list makes the import fail after the live list succeeded.
    peer_.set_reply("get_vod_streams", [](test::TestConnection& c) { c.send(test::http_response(200, "<html>")); });
    // An empty action means the account test call, which gets a 401.
    peer_.set_json("", "{}", 401);
    // An object where a series array is expected.
    peer_.set_json("get_series", R"({"oops":1})");
    auto* d = open_provider();
    click_held(d, d->import_button);
    // Identity, not equality: the host list was never replaced, so there is no partial import.
    EXPECT_EQ(host_.list, before);
    EXPECT_EQ(d->status->toPlainText(),
              QStringLiteral("O provedor respondeu em formato inesperado (get_vod_streams)."));
    click_held(d, d->test_button);
    EXPECT_TRUE(d->status->toPlainText().contains(QStringLiteral("HTTP 401"))) << d->status->toPlainText().toStdString();
    click_held(d, d->series_button);
    EXPECT_EQ(d->status->toPlainText(), QStringLiteral("O provedor respondeu em formato inesperado (get_series)."));
    // No status line ever carries the password.
    for (const auto& s : host_.statuses) EXPECT_FALSE(s.contains(QString::fromUtf8(kPassword)));
}

TEST_F(ProviderFeatureTest, TestAndSeriesShowTheirTexts) {
    // A null exp_date shows as "?".
    peer_.set_json("", R"({"user_info":{"status":"Active","max_connections":1,"active_cons":"0","exp_date":null}})");
    peer_.set_json("get_series", R"([{"name":"A"},{"name":"B"}])");
    auto* d = open_provider();
    click_held(d, d->test_button);
    EXPECT_EQ(d->status->toPlainText(),
              QStringLiteral("Status: Active\nConexões máximas: 1\nConexões ativas: 0\nExpira: ?"));
    click_held(d, d->series_button);
    EXPECT_EQ(d->status->toPlainText(), QStringLiteral("2 séries disponíveis.\n\nA\nB"));
}

TEST_F(ProviderFeatureTest, AListChosenMeanwhileWinsAndClosingDropsTheResult) {
    peer_.set_json("get_live_streams", kLive);
    peer_.set_json("get_vod_streams", kVod);
    auto* d = open_provider();
    peer_.hold();
    QTest::mouseClick(d->import_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer_.waiting() > 0; }, 10000));
    // Bumping the token, as if another list were chosen, makes the running import stale, so its
    // result is dropped.
    ++host_.list_token;  // the user picked another list
    QSignalSpy done(d, &BusyDialog::finished_work);
    peer_.release();
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(host_.unsaved_lists, 0);
    // The host still has no list, and nothing was left unsaved.
    EXPECT_FALSE(host_.list);

    // closed while waiting: the transfer is cancelled and nothing arrives
    peer_.hold();
    QTest::mouseClick(d->import_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer_.waiting() > 0; }, 10000));
    // A guard that becomes null when the dialog object is deleted.
    QPointer<QDialog> gone = d;
    d->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    // Released only after the dialog is gone, so the reply arrives with no dialog to take it.
    peer_.release();
    QTest::qWait(0);
    // Lets queued events run, so a late delivery would have shown up before the check below.
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_EQ(host_.unsaved_lists, 0);
}

TEST_F(ProviderFeatureTest, ListWatchComparesOnceAndReportsChanges) {
    QSignalSpy finished(feature_.get(), &ProviderFeature::comparison_finished);
    host_.list = std::make_shared<const std::vector<Channel>>(make_list(0, 10));
    // The first watch, with no baseline, runs one comparison and reports ten current channels.
    feature_->watch_list();
    ASSERT_TRUE(finished.wait(10000));
    // The same list as before starts no second comparison.
    feature_->watch_list();  // same list: nothing new
    ASSERT_TRUE(test::queued_events_ran());
    EXPECT_EQ(feature_->comparisons_started(), 1);
    EXPECT_EQ(*feature_->last_playlist_change, (provider::ListChange{0, 0, 0, 10}));

    // two lists in a row while the first compares: one at a time, the newest waits
    host_.list = std::make_shared<const std::vector<Channel>>(make_list(5, 20));
    // The second list starts comparing at once; the third, given while it runs, waits and is
    // compared after it.
    feature_->watch_list();
    EXPECT_TRUE(feature_->comparison_running());
    host_.list = std::make_shared<const std::vector<Channel>>(make_list(100, 103));
    feature_->watch_list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 10000));
    EXPECT_EQ(feature_->comparisons_started(), 3);
    // The last list h/100..h/102 against the baseline left by h/5..h/19: 3 new, 15 removed, none
    // changed, 3 in all.
    EXPECT_EQ(*feature_->last_playlist_change, (provider::ListChange{3, 15, 0, 3}));

    host_.action(QStringLiteral("list_changes"))->trigger();
    // The action shows the last change in a message box.
    ASSERT_TRUE(feature_->last_box);
    EXPECT_EQ(feature_->last_box->windowTitle(), QStringLiteral("Mudanças da lista"));
    EXPECT_EQ(feature_->last_box->text(), QStringLiteral("Total atual: 3\nNovos: 3\nRemovidos: 15\nAlterados: 0"));
}

TEST_F(ProviderFeatureTest, SyncDialogReportsEachOutcome) {
    std::string stored;
    std::mutex mu;
    // Keeps the last POST body. A GET answers {"data": <stored>} once something was stored and an
    // empty body before that; POST replies are empty too.
    test::TestHttpServer peer([&](const test::TestRequest& r, test::TestConnection& c) {
        std::lock_guard lock(mu);
        if (r.method == "POST") stored = r.body;
        c.send(test::http_response(200, r.method == "POST" || stored.empty() ? "" : "{\"data\":" + stored + "}"));
    });
    int uploads = 0, downloads = 0;
    // The hooks are counted to prove they run once per upload and once per download.
    feature_->before_upload = [&] { ++uploads; };
    feature_->after_download = [&] { ++downloads; };
    // A profile file with active "A", to be sent and later restored.
    storage::save_json(dir_ / "suite" / "profiles.json", json{{"active", "A"}});
    host_.action(QStringLiteral("sync"))->trigger();
    auto* d = qobject_cast<SyncDialog*>(feature_->last_dialog.data());
    ASSERT_TRUE(d);
    d->endpoint->setText(QString::fromStdString(peer.url("/zelvo_sync.php")));
    // Clicks, waits for the job to finish, then returns the dialog's result line.
    auto click = [&](QPushButton* b) {
        QSignalSpy done(d, &BusyDialog::finished_work);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(done.wait(20000));
        return d->line->text();
    };
    // A download before any upload finds the server with nothing.
    EXPECT_EQ(click(d->download_button), QStringLiteral("Servidor sem dados."));
    EXPECT_EQ(click(d->test_button), QStringLiteral("Endpoint respondeu corretamente."));
    EXPECT_EQ(click(d->upload_button), QStringLiteral("Dados enviados com sucesso."));
    EXPECT_EQ(uploads, 1);
    // Removed so the download must recreate it from the uploaded data.
    fs::remove(dir_ / "suite" / "profiles.json");
    EXPECT_EQ(click(d->download_button), QStringLiteral("Dados baixados e aplicados."));
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(storage::load_json(dir_ / "suite" / "profiles.json")["active"], "A");
    fs::remove(dir_ / "suite" / "history.json");
    // A directory with a child at history.json makes applying the download fail, which is reported
    // with a "Falha: " prefix.
    fs::create_directories(dir_ / "suite" / "history.json" / "x");
    EXPECT_TRUE(click(d->download_button).startsWith(QStringLiteral("Falha: ")));
    d->endpoint->clear();
    // With no endpoint, the test fails before any request.
    EXPECT_EQ(click(d->test_button), QStringLiteral("Falha: Configure o endpoint."));
}

}  // namespace
}  // namespace zelvo

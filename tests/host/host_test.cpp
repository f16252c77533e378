// Features against the fake host: what a feature binds reaches the host, guards refuse plays,
// shutdown runs in reverse order and a failing step does not stop the others.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>

#include "core/channel_tester.h"
#include "features/feature_list.h"
#include "support/fake_host.h"

namespace zelvo {
namespace {

// Wraps Channel::make in a shared const pointer; the default group is not "Adulto", so channels
// built without a group get no badge from ProbeFeature.
std::shared_ptr<const Channel> channel(const char* name, const char* url, const char* group = "Notícias") {
    return std::make_shared<const Channel>(Channel::make(name, group, "", url, {}));
}

// A tiny feature: a badge on adult rows, a menu entry that plays the selection, a guard that
// refuses a blocked address, and a record of its own shutdown.
class ProbeFeature final : public Feature {
public:
    ProbeFeature(QString name, host::Host& h, std::vector<QString>& log, bool fail_shutdown = false)
        : Feature(std::move(name)), h_(h), log_(log), fail_(fail_shutdown) {}
    void start() override {
        // Each started ProbeFeature adds its own badge provider, so with two features running an
        // adult row gets the lock prefix twice.
        h_.channels.add_row_badge([](const Channel& c) { return c.group() == "Adulto" ? QStringLiteral("🔒 ") : QString(); });
        // The returned action is kept in entry so the test can trigger it; the lambda captures
        // this, so the feature must outlive the action.
        entry = h_.chrome.add_menu_action(host::Menu::View, QStringLiteral("Tocar seleção"), [this] {
            // Does nothing when no channel is selected; otherwise the play goes through the host
            // with PlayOrigin::Feature, so every registered guard sees it.
            if (auto c = h_.channels.selected_channel()) h_.playback.play(c, host::PlayOrigin::Feature);
        });
        // Any other URL is allowed; only the one blocked address is refused, after posting a
        // status line that the test later reads back.
        h_.playback.add_play_guard([this](const Channel& c, host::PlayOrigin) {
            if (c.url() != "http://127.0.0.1:9/bloqueado") return true;
            h_.chrome.show_status(QStringLiteral("Canal bloqueado."));
            return false;
        });
        log_.push_back(name() + QStringLiteral(" start"));
    }
    void shutdown() override {
        log_.push_back(name() + QStringLiteral(" shutdown"));
        // Throws only after logging, so the log shows the shutdown ran even though it failed.
        if (fail_) throw std::runtime_error("falha de teste");
    }
    // Null until start() has run; public so the test can trigger the menu entry directly.
    QAction* entry = nullptr;

private:
    // The host and the log are held by reference, so both must outlive the feature.
    host::Host& h_;
    std::vector<QString>& log_;
    bool fail_;
};

TEST(HostRoundTrip, BadgeMenuGuardAndReverseShutdown) {
    test::FakeHost fake;
    auto& h = fake.host();
    std::vector<QString> log;
    FeatureList list;
    // Added first with a failing shutdown, so it should start first and shut down last.
    auto first = std::make_unique<ProbeFeature>(QStringLiteral("a"), h, log, /*fail_shutdown=*/true);
    auto* probe = first.get();
    list.add(std::move(first));
    list.add(std::make_unique<ProbeFeature>(QStringLiteral("b"), h, log));
    list.start_all();
    EXPECT_EQ(log, (std::vector<QString>{"a start", "b start"}));

    // Two features started, so the badge holds two lock prefixes, one from each provider.
    EXPECT_EQ(fake.badge(*channel("X", "http://127.0.0.1:9/x", "Adulto")), QStringLiteral("🔒 🔒 "));
    EXPECT_EQ(fake.badge(*channel("Y", "http://127.0.0.1:9/y")), QString());

    int started = 0;
    // Counts channel_started signals, so the test can check that the allowed play reaches the
    // host's events once.
    QObject::connect(&fake.events, &host::HostEvents::channel_started, [&] { ++started; });
    fake.selected = channel("Livre", "http://127.0.0.1:9/livre");
    ASSERT_NE(probe->entry, nullptr);
    probe->entry->trigger();
    ASSERT_EQ(fake.played.size(), 1u);
    EXPECT_EQ(fake.playing->url(), "http://127.0.0.1:9/livre");
    EXPECT_EQ(started, 1);

    // Both guards refuse this address, so the second trigger must leave played and playing
    // unchanged.
    fake.selected = channel("Bloqueado", "http://127.0.0.1:9/bloqueado");
    probe->entry->trigger();
    EXPECT_EQ(fake.played.size(), 1u) << "the guard refused the play";
    EXPECT_EQ(fake.playing->url(), "http://127.0.0.1:9/livre");
    ASSERT_FALSE(fake.statuses.empty());
    EXPECT_EQ(fake.statuses.back(), QStringLiteral("Canal bloqueado."));

    list.shutdown_all();  // "a" throws; it is last and logged, nothing escapes
    list.shutdown_all();  // once only
    // Shutdown runs in reverse start order: "b" before "a", and each only once despite the second
    // call.
    EXPECT_EQ(log, (std::vector<QString>{"a start", "b start", "b shutdown", "a shutdown"}));
    ASSERT_EQ(list.shutdown_failures().size(), 1u) << "kept for the runtime validator";
    EXPECT_EQ(list.shutdown_failures()[0].feature, "a");
}

TEST(HostRoundTrip, AFeatureThatFailsToStartIsDroppedAndTheRestRun) {
    class Broken final : public Feature {
    public:
        explicit Broken(int& shutdowns) : Feature(QStringLiteral("quebrado")), shutdowns_(shutdowns) {}
        // Throws before binding anything to the host, so only its shutdown counter can show
        // cleanup.
        void start() override { throw std::runtime_error("sem recurso"); }
        void shutdown() override { ++shutdowns_; }

    private:
        int& shutdowns_;
    };
    test::FakeHost fake;
    std::vector<QString> log;
    int broken_shutdowns = 0;
    FeatureList list;
    list.add(std::make_unique<Broken>(broken_shutdowns));
    list.add(std::make_unique<ProbeFeature>(QStringLiteral("ok"), fake.host(), log));
    list.start_all();
    ASSERT_EQ(list.features().size(), 1u);
    EXPECT_EQ(list.features()[0]->name(), QStringLiteral("ok"));
    // The list still calls shutdown once on a feature whose start threw.
    EXPECT_EQ(broken_shutdowns, 1) << "what it set up half-way is undone";
    ASSERT_EQ(list.start_failures().size(), 1u);
    EXPECT_EQ(list.start_failures()[0].feature, "quebrado");
    // The recorded error joins the exception type name and its message.
    EXPECT_EQ(list.start_failures()[0].error, "std::runtime_error: sem recurso");
}

TEST(HostRoundTrip, ActionsStayDisabledUntilBoundAndKeysBindOnce) {
    test::FakeHost fake;
    // A declared action starts disabled until something binds a handler to it.
    auto* pip = fake.declare(QStringLiteral("pip"));
    EXPECT_FALSE(pip->isEnabled());
    int opened = 0;
    EXPECT_TRUE(fake.bind_action(QStringLiteral("pip"), [&] { ++opened; }));
    // A second bind to the same name is refused, and so is a bind to an undeclared name.
    EXPECT_FALSE(fake.bind_action(QStringLiteral("pip"), [] {})) << "one owner per action";
    EXPECT_FALSE(fake.bind_action(QStringLiteral("desconhecida"), [] {}));
    EXPECT_TRUE(pip->isEnabled());
    pip->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(fake.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), pip));
    // A key sequence already bound to one action is refused for another.
    EXPECT_FALSE(fake.bind_shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), fake.declare(QStringLiteral("outra"))));
}

}  // namespace
}  // namespace zelvo

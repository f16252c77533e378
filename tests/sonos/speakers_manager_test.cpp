// The speakers feature on a fake host against fake zone players: search, play and stop as the
// user drives them, late completions, bad input, the warnings and the controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "core/settings_store.h"
#include "features/sonos/sonos_manager.h"
#include "features/sonos/sonos_widgets.h"
#include "support/fake_host.h"
#include "support/fake_speaker.h"
#include "support/queued_events.h"

using namespace zelvo;
using zelvo::test::FakeHost;
using zelvo::test::FakeSpeakers;
using zelvo::json;

namespace {

SonosManager::Config config() {
    SonosManager::Config c;
    c.search.ssdp.port = 1900;
    c.search.ssdp.wait = std::chrono::milliseconds(600);
    c.search.scan.targets = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    c.search.scan.per_address = std::chrono::milliseconds(200);
    c.local_ip = [](const std::string&) { return std::string("127.0.0.1"); };
    c.join_wait_ms = 0;
    c.calibrate_after_ms = 60 * 60 * 1000;
    return c;
}

// One manager on a fake host with four fakes: Sala and Varanda in Cozinha's group, Quarto alone.
// Every status text is kept in order so tests can ask what was said.
struct Rig {
    FakeHost host;
    FakeSpeakers fakes;
    std::unique_ptr<SonosManager> manager;
    std::vector<QString> statuses;
    Rig() {
        fakes.add("127.0.0.2", "RINCON_A", "Sala", "RINCON_C");
        fakes.add("127.0.0.3", "RINCON_B", "Quarto");
        fakes.add("127.0.0.4", "RINCON_C", "Cozinha");
        fakes.add("127.0.0.5", "RINCON_D", "Varanda", "RINCON_C");
        fakes.start_ssdp();
        // One data folder per process: each test starts from the defaults it relies on.
        host.settings().set("sonos_sync_auto", false);
        host.settings().set("sonos_sync_ms", 3000);
        host.settings().set("sonos_selected", json::array());
        manager = std::make_unique<SonosManager>(host.host(), nullptr, config());
        // The status connection is made before start(), so texts emitted while starting are
        // captured too.
        QObject::connect(manager.get(), &SonosManager::status, [this](const QString& t) { statuses.push_back(t); });
        manager->start();
    }
    bool said(const QString& text) const { return std::find(statuses.begin(), statuses.end(), text) != statuses.end(); }
    bool said_start(const QString& prefix) const {
        return std::any_of(statuses.begin(), statuses.end(), [&](const QString& s) { return s.startsWith(prefix); });
    }
    // Starts a search and waits up to 15 s for groups_found. The spy exists before discover(), so
    // a fast result is not missed.
    bool search() {
        QSignalSpy found(manager.get(), &SonosManager::groups_found);
        manager->discover();
        return found.wait(15000);
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& c : fakes.calls()) out.push_back(c.action + "@" + c.ip);
        return out;
    }
    // Looks for one action@ip anywhere among the recorded calls.
    bool has_call(const std::string& what) const {
        auto a = actions();
        return std::find(a.begin(), a.end(), what) != a.end();
    }
};

}  // namespace

TEST(SpeakersManager, SearchStoresSortedAddressesAndBadAddressesAreRefused) {
    Rig rig;
    ASSERT_TRUE(rig.manager->available()) << rig.manager->missing().toStdString();
    EXPECT_EQ(rig.host.menu_entries.size(), 1u);
    EXPECT_EQ(rig.host.menu_entries[0]->text(), QStringLiteral("🔊 Tocar no Sonos..."));
    ASSERT_TRUE(rig.search());
    // After the search, the found addresses are saved sorted under sonos_known_ips. The
    // three-speaker group is named by its members in name order.
    ASSERT_EQ(rig.manager->groups().size(), 2u);
    EXPECT_EQ(rig.manager->groups()[0].name, "Cozinha + Sala + Varanda");
    EXPECT_EQ(rig.host.settings().value("sonos_known_ips"),
              json({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}));
    EXPECT_TRUE(rig.said(QStringLiteral("Procurando caixas Sonos na rede...")));

    // Only IPv4 literals are used or saved.
    for (const char* bad : {"sonos.local", "192.168.0.300", "1.2.3.4:1400"}) {
        // Each rejected address gets the same hint with the address inserted, and sonos_manual_ips
        // stays unset.
        rig.manager->add_ip(QString::fromUtf8(bad));
        EXPECT_TRUE(rig.said(QStringLiteral("Não consegui falar com %1: endereço IPv4 inválido. Confira o IP no app Sonos "
                                            "(Configurações > Sistema > Sobre o meu sistema).")
                                 .arg(QString::fromUtf8(bad))));
    }
    EXPECT_TRUE(rig.host.settings().value("sonos_manual_ips").is_null());
    // Stored addresses are filtered on read as well, so a host name written into settings is not
    // returned by saved_ips.
    rig.host.settings().set("sonos_manual_ips", json({"evil.example", "127.0.0.3"}));
    EXPECT_EQ(rig.manager->saved_ips("sonos_manual_ips"), std::vector<std::string>{"127.0.0.3"});

    // A speaker that does not answer: the message names it; nothing is saved.
    rig.manager->add_ip(QStringLiteral("127.0.0.9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.said_start(QStringLiteral("Não consegui falar com 127.0.0.9: ")); }, 10000));
    EXPECT_EQ(rig.host.settings().value("sonos_manual_ips"), json({"evil.example", "127.0.0.3"}));
}

TEST(SpeakersManager, PlayGroupsAndStopRestores) {
    Rig rig;
    ASSERT_TRUE(rig.search());
    rig.fakes.clear_calls();
    QSignalSpy playing(rig.manager.get(), &SonosManager::playing_changed);
    rig.manager->play_on({QStringLiteral("RINCON_A"), QStringLiteral("RINCON_B")});
    EXPECT_TRUE(rig.said(QStringLiteral("Conectando ao Sonos...")));
    // The 3000 ms shift equals sonos_sync_ms and the 5500 ms buffer equals caching_for(3000). Both
    // apply at once, before playing_changed arrives.
    EXPECT_EQ(rig.manager->audio_shift_ms(), 3000);  // the picture is delayed while starting
    EXPECT_EQ(rig.manager->buffer_ms(), 5500);
    ASSERT_TRUE(playing.wait(10000));
    EXPECT_TRUE(rig.manager->active());
    // The status names the leader and counts the one other speaker, with the delay in secs format.
    EXPECT_TRUE(rig.said(QStringLiteral(
        "🔊 Tocando no Sonos: Sala + 1 caixa(s). A imagem foi atrasada 3,0 s para acompanhar o som.")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.fakes.received("127.0.0.2") > 0; }, 10000));
    EXPECT_EQ(rig.fakes.coordinator_of("RINCON_B"), "RINCON_A");
    for (const auto& c : rig.fakes.calls()) EXPECT_TRUE(c.valid) << c.action;

    // The host's media options carry the larger buffer while the tap exists.
    Channel ch;
    // A default Channel gets the three caching options at 5500; after stop the list is empty.
    EXPECT_EQ(rig.host.options_for(ch),
              (std::vector<std::string>{":network-caching=5500", ":live-caching=5500", ":file-caching=5500"}));

    rig.fakes.clear_calls();
    rig.manager->stop();
    EXPECT_FALSE(rig.manager->active());
    EXPECT_EQ(rig.manager->audio_shift_ms(), 0);
    EXPECT_TRUE(rig.host.options_for(ch).empty());
    EXPECT_TRUE(rig.said(QStringLiteral("Sonos parado. O som voltou para o PC.")));
    // The restore calls arrive after stop() returns, so the test waits for all five. They are Stop
    // on the leader, then C and B alone, then A and D rejoining C.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.fakes.calls().size() >= 5; }, 10000));
    EXPECT_EQ(rig.actions(), (std::vector<std::string>{
                                 "Stop@127.0.0.2", "BecomeCoordinatorOfStandaloneGroup@127.0.0.4",
                                 "BecomeCoordinatorOfStandaloneGroup@127.0.0.3", "SetAVTransportURI@127.0.0.2",
                                 "SetAVTransportURI@127.0.0.5"}));
    EXPECT_EQ(rig.fakes.coordinator_of("RINCON_A"), "RINCON_C");
}

TEST(SpeakersManager, LateSuccessAfterStopStopsTheLeaderAndStaysIdle) {
    Rig rig;
    ASSERT_TRUE(rig.search());
    // The fake holds Play on Quarto until release(), so stop() lands while the start is still
    // pending. The late success must then be answered with a Stop to the leader, leaving no tap
    // and no active state.
    rig.fakes.gate("127.0.0.3", "Play");
    rig.manager->play_on({QStringLiteral("RINCON_B")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.fakes.gated_waiting(); }, 10000));
    // The window thread is free while a reply is held: the volume widget still answers.
    rig.manager->set_volume(44);
    rig.manager->stop();
    EXPECT_FALSE(rig.manager->tap());
    rig.fakes.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.has_call("Stop@127.0.0.3"); }, 10000));
    EXPECT_TRUE(zelvo::test::queued_events_ran());
    EXPECT_FALSE(rig.manager->active());
    EXPECT_FALSE(rig.manager->tap());
}

TEST(SpeakersManager, RefusedPlayAndSavedSpeakers) {
  {
    Rig rig;
    ASSERT_TRUE(rig.search());
    // A Play refused with 701 leaves nothing running: no tap, no active state, and the picture
    // delay back at 0.
    rig.fakes.set_fault("127.0.0.3", "Play", 701);
    rig.manager->play_on({QStringLiteral("RINCON_B")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.said_start(QStringLiteral("O Sonos recusou a transmissão: ")); }, 10000));
    EXPECT_FALSE(rig.manager->active());
    EXPECT_FALSE(rig.manager->tap());
    EXPECT_EQ(rig.manager->audio_shift_ms(), 0);

    // An empty choice is refused at once. play_saved with nothing saved returns false and asks for
    // a choice first.
    rig.manager->play_on({});
    EXPECT_TRUE(rig.said(QStringLiteral("Marque pelo menos uma caixa Sonos.")));
    EXPECT_FALSE(rig.manager->play_saved());
    EXPECT_TRUE(rig.said(QStringLiteral("Escolha as caixas primeiro.")));
  }

    // None of the saved speakers is found by the search that play_saved starts.
    Rig fresh;
    // For a saved uid that no search finds, play_saved returns true, and the outcome arrives later
    // as a status. starting() is false afterwards.
    fresh.host.settings().set("sonos_selected", json({"RINCON_GONE"}));
    EXPECT_TRUE(fresh.manager->play_saved());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return fresh.said(QStringLiteral(
            "As caixas salvas não foram encontradas na rede. Use \"Escolher caixas...\"."));
    }, 15000));
    EXPECT_FALSE(fresh.manager->starting());
}

TEST(SpeakersManager, WarnsOnceWhenTheSpeakersStopFetching) {
    Rig rig;
    ASSERT_TRUE(rig.search());
    QSignalSpy playing(rig.manager.get(), &SonosManager::playing_changed);
    rig.manager->play_on({QStringLiteral("RINCON_B")});
    ASSERT_TRUE(playing.wait(10000));
    // The spy is created after playback starts, so only later connection-count reports are
    // searched.
    QSignalSpy diag(rig.manager.get(), &SonosManager::diag);
    auto diag_says = [&](const QString& part) {
        return QTest::qWaitFor([&] {
            for (const auto& args : diag)
                if (args.at(0).toString().contains(part)) return true;
            return false;
        }, 10000);
    };
    ASSERT_TRUE(diag_says(QStringLiteral("caixas conectadas: 1")));
    diag.clear();
    // Closing Quarto's fetch drops the count to 0. The warning comes only after the fake host's
    // monotonic clock moves 13 s.
    rig.fakes.hang_up("127.0.0.3");
    ASSERT_TRUE(diag_says(QStringLiteral("caixas conectadas: 0")));
    const QString warning = QStringLiteral(
        "⚠ As caixas Sonos pararam de buscar o som. Confira a rede e clique em \"Tocar no Sonos\" de novo.");
    EXPECT_FALSE(rig.said(warning));
    rig.host.clock.mono += 13000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.said(warning); }, 5000));
    // A second 13 s step with the count still at 0 must not repeat the warning; it is said exactly
    // once.
    rig.host.clock.mono += 13000;
    diag.clear();
    ASSERT_TRUE(diag_says(QStringLiteral("caixas conectadas: 0")));
    EXPECT_EQ(std::count(rig.statuses.begin(), rig.statuses.end(), warning), 1);
    // A leader that holds its answer does not hold the close.
    rig.fakes.gate("127.0.0.3", "Stop");
    const auto begin = std::chrono::steady_clock::now();
    rig.manager->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
    EXPECT_TRUE(rig.has_call("Stop@127.0.0.3"));
    rig.fakes.release();
}

TEST(SpeakersManager, ControlsSaveAndSend) {
    Rig rig;
    ASSERT_EQ(rig.host.bottom_widgets.size(), 1u);
    auto* pill = rig.manager->pill();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->objectName(), QStringLiteral("sonosVolFrame"));
    // The pill starts at 30. One wheel notch (120 units) raises it by 2 to 32, updates the label
    // and starts the save timer. At 100, another notch leaves it at 100, and the stored volume
    // reads 100.
    EXPECT_EQ(pill->slider()->value(), 30);
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pill, &up);
    EXPECT_EQ(pill->slider()->value(), 32);
    EXPECT_EQ(pill->percent()->text(), QStringLiteral("32%"));
    EXPECT_TRUE(pill->save_timer().isActive());
    pill->slider()->setValue(100);
    QCoreApplication::sendEvent(pill, &up);
    EXPECT_EQ(pill->slider()->value(), 100);
    EXPECT_EQ(rig.host.settings().value("sonos_volume"), json(100));

    SonosSyncControl sync(*rig.manager);
    // Measuring is disabled while idle. Steps of +250 and −50 from 3000 give 3200, shown as 3,2 s,
    // and commit applies it to the manager.
    EXPECT_FALSE(sync.measure_button()->isEnabled());
    sync.step_button(250)->click();
    sync.step_button(-50)->click();
    EXPECT_EQ(sync.slider()->value(), 3200);
    EXPECT_EQ(sync.value_label()->text(), QStringLiteral("3,2 s"));
    sync.commit();
    EXPECT_EQ(rig.manager->sync_ms(), 3200);
    emit rig.manager->sync_measured(2000);
    EXPECT_EQ(sync.slider()->value(), 2000);
    EXPECT_EQ(rig.manager->sync_ms(), 3200);  // moved without a new set_sync
    // Ticking the auto box writes sonos_sync_auto at once.
    sync.auto_box()->click();
    EXPECT_EQ(rig.host.settings().value("sonos_sync_auto"), json(true));

    SonosCard card(*rig.manager);
    // When idle, stop is disabled and the state text begins with the sound-on-PC message.
    EXPECT_FALSE(card.stop_button()->isEnabled());
    EXPECT_TRUE(card.state_label()->text().startsWith(QStringLiteral("Desligado — o som está saindo pelo PC.")));
}

TEST(SpeakersManager, HeldSearchDoesNotHoldOtherCalls) {
    Rig rig;
    ASSERT_TRUE(rig.search());
    QSignalSpy playing(rig.manager.get(), &SonosManager::playing_changed);
    rig.manager->play_on({QStringLiteral("RINCON_B")});
    ASSERT_TRUE(playing.wait(10000));
    // Every fake holds its GetZoneGroupState reply, so the search stays blocked while playback
    // runs.
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) rig.fakes.gate(ip, "GetZoneGroupState");
    QSignalSpy found(rig.manager.get(), &SonosManager::groups_found);
    rig.manager->discover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.fakes.gated_waiting(); }, 10000));
    // The second worker takes the volume while the search waits; the window thread stays free.
    rig.manager->pill()->slider()->setValue(55);
    rig.manager->pill()->save_timer().stop();
    rig.manager->set_volume(55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.has_call("SetGroupVolume@127.0.0.3"); }, 10000));
    EXPECT_EQ(found.count(), 0);
    rig.fakes.release();
    EXPECT_TRUE(found.wait(15000));
    rig.manager->stop();
}

TEST(SpeakersManager, MeasuringFindsTheSpeakersLateness) {
    Rig rig;
    // Quarto reports its position 2.0 s late. A measurement taken while playing must land between
    // 2000 and 2150 ms and become both the manager's sync and the slider value.
    rig.fakes.set_lateness("127.0.0.3", 2.0);
    ASSERT_TRUE(rig.search());
    QSignalSpy playing(rig.manager.get(), &SonosManager::playing_changed);
    rig.manager->play_on({QStringLiteral("RINCON_B")});
    ASSERT_TRUE(playing.wait(10000));
    SonosSyncControl sync(*rig.manager);
    EXPECT_TRUE(sync.measure_button()->isEnabled());
    QSignalSpy measured(rig.manager.get(), &SonosManager::sync_measured);
    sync.measure_button()->click();
    EXPECT_TRUE(rig.said(QStringLiteral("Medindo o atraso do Sonos...")));
    ASSERT_TRUE(measured.wait(20000));
    const int ms = measured.at(0).at(0).toInt();
    EXPECT_GE(ms, 2000);
    EXPECT_LE(ms, 2150);
    EXPECT_EQ(rig.manager->sync_ms(), ms);
    EXPECT_EQ(sync.slider()->value(), ms);
    EXPECT_TRUE(rig.said(QStringLiteral("Sincronia ajustada: o Sonos toca %1 depois; a imagem foi atrasada igual.")
                             .arg(SonosManager::secs(ms))));
    // 2000 + 1500 fits the 5500 ms buffer: the sound moves without a restart.
    EXPECT_EQ(rig.manager->buffer_ms(), 5500);
    rig.manager->stop();
}

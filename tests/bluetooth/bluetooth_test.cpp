/*
 * Tests the Bluetooth speaker logic at two levels. Table-driven cases check the pure bt rules:
 * name cleaning, grouping filters into speakers, matching outputs, the automatic switch step and
 * the Windows kernel-streaming helpers. The Speakers fixture creates, once per suite, a private
 * system bus, a private PulseAudio server and a libVLC player looping a tone. For each test it
 * also makes a fresh BlueZ mock and a fake host whose settings the BluetoothManager reads and
 * writes. Tests drive the mock over D-Bus and load or unload null sinks with pactl. They judge the
 * manager by its status texts, its speakers_changed lists, the stored settings and the sink the
 * tone plays on.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusObjectPath>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QDBusVariant>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "bluetooth/private_buses.h"
#include "core/bluetooth_audio.h"
#include "core/settings_store.h"
#include "features/bluetooth/bluetooth_dialog.h"
#include "features/bluetooth/bluetooth_manager.h"
#include "media/player.h"
#include "support/fake_host.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

using namespace zelvo;
using bt::Output;

// ---- rules ----

TEST(BluetoothRules, BaseName) {
    // Profile suffixes are dropped after trimming spaces, as whole words and in lower-case
    // spellings such as handsfree. A name that is only a suffix is kept, and an emoji before the
    // name survives.
    const std::pair<const char*, const char*> cases[] = {
        {"Sound One Stereo", "Sound One"},
        {"Sound One Hands-Free AG Audio", "Sound One"},
        {"Sound One Audio Stereo", "Sound One"},
        {"  Sound One handsfree  ", "Sound One"},
        {"Sound One A2DP Sink", "Sound One"},
        {"Sound One AVRCP Transport", "Sound One"},
        {"Stereo", "Stereo"},
        {"Stereophonic", "Stereophonic"},  // only whole suffixes
        {"🔊 Caixa Stereo", "🔊 Caixa"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(bt::base_name(in), out) << in;
    const std::string long_name(300, 'x');
    // A 300-character base keeps every character, so no length cap shortens it.
    EXPECT_EQ(bt::base_name(long_name + " Stereo"), long_name);
}

// Filters join one speaker when they share a container key, as c1 does, or when both lack one and
// their base names match ignoring case. The same name under two container keys stays as two
// speakers.
TEST(BluetoothRules, GroupingByContainerOrName) {
    const std::vector<bt::Filter> filters = {
        {"p/hf", "Sound One Hands-Free AG Audio", "c1", std::nullopt, false},
        {"p/st", "Sound One Stereo", "c1", std::nullopt, false},
        {"p/b", "alpha Stereo", "", std::nullopt, false},
        {"p/c", "Alpha", "", std::nullopt, false},
        // One name on two devices: two rows.
        {"p/d1", "Twin", "aa", std::nullopt, false},
        {"p/d2", "Twin", "bb", std::nullopt, false},
    };
    // No outputs are passed, so none of these speakers is connected.
    const auto s = bt::group_speakers(filters, {});
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "alpha");  // sorted by lower-cased name, shortest base name kept
    EXPECT_EQ(s[0].paths.size(), 2u);
    EXPECT_EQ(s[1].name, "Sound One");
    EXPECT_EQ(s[1].key, "c1");
    EXPECT_EQ(s[1].paths, (std::vector<std::string>{"p/hf", "p/st"}));
    EXPECT_EQ(s[2].name, "Twin");
    EXPECT_EQ(s[3].name, "Twin");
    EXPECT_NE(s[2].key, s[3].key);
}

TEST(BluetoothRules, MatchOutputAndConnectedState) {
    const std::vector<Output> outs = {{"hf", "Fones de ouvido (Sound One Hands-Free)"},
                                      {"st", "Alto-falantes (Sound One)"},
                                      {"st2", "Alto-falantes (Sound One) 2"},
                                      {"x", "Alto-falantes (Realtek)"}};
    // With both profiles present the stereo output st wins over the hands-free hf and over the
    // numbered st2.
    EXPECT_EQ(bt::match_output("Sound One Stereo", outs)->id, "st");
    EXPECT_EQ(bt::match_output("Sound One", {outs[0]})->id, "hf");  // hands-free when alone
    // An empty name, a name of punctuation only, an unknown name, or an output with empty id and
    // text gives no match.
    EXPECT_FALSE(bt::match_output("", outs));
    EXPECT_FALSE(bt::match_output("!!!", outs));
    EXPECT_FALSE(bt::match_output("Sound Two", outs));
    EXPECT_FALSE(bt::match_output("Sound One", {{"", ""}}));

    // A known-down link claims no output even when one matches.
    auto down = bt::group_speakers({{"p", "Sound One", "k", false, false}}, outs);
    // The fourth filter field false means the link is known down, so a matching output is not
    // claimed. true lets the speaker take output st.
    EXPECT_FALSE(down[0].connected());
    auto up = bt::group_speakers({{"p", "Sound One", "k", true, false}}, outs);
    EXPECT_EQ(up[0].output_id, "st");
}

TEST(BluetoothRules, AutomaticSwitch) {
    using A = bt::SwitchStep::Action;
    using P = bt::Presence;
    const std::vector<Output> with = {{"base", "Base"}, {"bt", "Sound One"}};
    const std::vector<Output> without = {{"base", "Base"}};
    struct Case {
        P previous;
        const char* current;
        const std::vector<Output>* outs;
        A action;
        P presence;
    };
    const Case cases[] = {
        {P::Unknown, "", &with, A::None, P::Present},       // the first tick only records
        {P::Unknown, "bt", &without, A::None, P::Absent},
        {P::Absent, "", &with, A::ToSpeaker, P::Present},   // it switched on
        {P::Absent, "bt", &with, A::None, P::Present},      // already there
        {P::Present, "", &with, A::None, P::Present},       // no change
        {P::Present, "bt", &without, A::ToDefault, P::Absent},
        {P::Present, "", &without, A::None, P::Absent},     // already the default
        {P::Present, "base", &without, A::None, P::Absent},  // the chosen device still exists
    };
    for (const auto& c : cases) {
        // The action fires only on a change of presence and only when the current device is not
        // already the target. Unknown never acts. Present to Absent moves back only when the
        // current device is the speaker's output.
        const auto step = bt::auto_switch(c.previous, "Sound One", c.current, *c.outs);
        EXPECT_EQ(step.action, c.action) << int(c.previous) << " " << c.current;
        EXPECT_EQ(step.presence, c.presence);
    }
    // A ToSpeaker step carries the id of the matched output, here "bt".
    EXPECT_EQ(bt::auto_switch(P::Absent, "Sound One", "", with).output_id, "bt");
}

TEST(BluetoothRules, WindowsFilterDetails) {
    // The Bluetooth enumerator prefixes are recognised in either case, and an HD audio path is
    // not.
    EXPECT_TRUE(bt::is_bt_audio_path(R"(\\?\bthenum#{0000110b}_x)"));
    EXPECT_TRUE(bt::is_bt_audio_path(R"(\\?\BTHHFENUM#x)"));
    EXPECT_FALSE(bt::is_bt_audio_path(R"(\\?\HDAUDIO#x)"));
    // path_tail keeps the last n characters, or the whole string when it is shorter than n.
    EXPECT_EQ(bt::path_tail(std::string(50, 'a') + "0123456789", 10), "0123456789");
    EXPECT_EQ(bt::path_tail("short", 40), "short");
    const std::array<std::uint8_t, 16> g{0x06, 0xD2, 0x7E, 0x8C, 0x4F, 0x3F, 0x27, 0x48,
                                         0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C};
    EXPECT_EQ(bt::container_text(g), "8c7ed206-3f4f-4827-b3ab-ae9e1faefc6c");
    // The request is 24 bytes long. Byte 16 holds the property id, 1 for kDisconnect and 0 for
    // kReconnect.
    const auto r = bt::ks_request(bt::kDisconnect);
    EXPECT_EQ(r.size(), 24u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[15], 0x4D);
    EXPECT_EQ(r[16], 1);  // Id
    EXPECT_EQ(r[20], 1);  // KSPROPERTY_TYPE_GET
    EXPECT_EQ(bt::ks_request(bt::kReconnect)[16], 0);
}

// ---- over a private system bus with the BlueZ mock and a private sound server ----

namespace {

const QString kMock = QStringLiteral("org.bluez.Mock");
const QString kDev = QStringLiteral("org.bluez.Device1");
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kSinkUuid = QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb");
const char* kAddress = "AA:BB:CC:DD:EE:01";
// The sink name embeds kAddress with underscores. It is the device id the tests expect the manager
// to store as main_audio_device for that speaker.
const QString kSink = QStringLiteral("bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink");

// Returns Python source that the mock runs as a method body, setting Connected on the device that
// owns the method.
QString set_connected(bool on) {
    return QStringLiteral("self.UpdateProperties('org.bluez.Device1', {'Connected': dbus.Boolean(%1)})")
        .arg(on ? QStringLiteral("True") : QStringLiteral("False"));
}

class Speakers : public ::testing::Test {
protected:
    // The daemons, the tone and the player are shared by every test in the suite. The tone
    // repeats, so a stream always exists to move between sinks. The last wait confirms it starts
    // on base_out.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("zelvo-bt");
        bus_ = new test::PrivateSystemBus(dir_->path());
        pulse_ = new test::PulseServer(dir_->path());
        ASSERT_TRUE(bus_->ok()) << "dbus-daemon did not start";
        ASSERT_TRUE(pulse_->ok()) << "pulseaudio did not start";
        ASSERT_TRUE(test::make_tone(dir_->path() / "tone.wav", 4));
        player_ = new media::Player({"--no-video", "--aout=pulse"});
        ASSERT_TRUE(player_->open((dir_->path() / "tone.wav").string(), {":input-repeat=65535"}));
        ASSERT_TRUE(player_->play());
        ASSERT_TRUE(QTest::qWaitFor([] { return pulse_->sink_of_stream() == QLatin1String("base_out"); }, 15000))
            << "the tone does not play on the private server";
    }
    static void TearDownTestSuite() {
        // The player is deleted first so its stream ends before the sound server, bus and folder
        // go.
        delete player_;
        delete pulse_;
        delete bus_;
        delete dir_;
    }
    // Each test starts with no main device, no last speaker and auto switch on, with the player
    // back on the default device. A fresh mock holds no adapter or device.
    void SetUp() override {
        host_ = std::make_unique<test::FakeHost>();
        host_->player = player_;
        host_->settings().set("main_audio_device", "");
        host_->settings().set("bt_last_speaker", "");
        host_->settings().set("bt_auto_switch", true);
        player_->set_audio_device("");
        mock_ = std::make_unique<test::BluezMock>();
        ASSERT_TRUE(mock_->ok());
    }
    void TearDown() override {
        // The manager is shut down and dropped before the mock. Any sink a test left loaded is
        // unloaded so the next test does not see it.
        if (manager_) manager_->shutdown();
        manager_.reset();
        mock_.reset();
        if (sink_module_ > 0) pulse_->pactl({QStringLiteral("unload-module"), QString::number(sink_module_)});
        sink_module_ = -1;
        host_.reset();
    }

    void make_manager(BluetoothManager::Timings t = {3000, 100, 150, 100, 1500, 5000}) {
        manager_ = std::make_unique<BluetoothManager>(host_->host(), nullptr, t);
        // Every status text is kept in said_ and each list in listed_. lists_ counts the lists so
        // relist can wait for a newer one.
        QObject::connect(manager_.get(), &BluetoothManager::status, [this](const QString& s) { said_.push_back(s); });
        QObject::connect(manager_.get(), &BluetoothManager::speakers_changed,
                         [this](const std::vector<bt::BtSpeaker>& s) {
                             listed_ = s;
                             ++lists_;
                         });
        manager_->start();
    }
    static QString adapter(bool powered = true) {
        // Adds adapter hci0 through the mock and returns its object path. With powered=false,
        // Powered is then set false.
        const QString path = BluezMockCall("/", kMock, "AddAdapter", {QStringLiteral("hci0"), QStringLiteral("zelvo")}).toString();
        if (!powered)
            BluezMockCall(path, kMockIface, "UpdateProperties",
                          {QStringLiteral("org.bluez.Adapter1"),
                           QVariantMap{{QStringLiteral("Powered"), QVariant::fromValue(QDBusVariant(false))}}});
        return path;
    }
    static QVariant BluezMockCall(const QString& path, const QString& iface, const char* method, const QVariantList& args) {
        return test::BluezMock::call(path, iface, QString::fromLatin1(method), args);
    }
    // A paired audio device whose Connect and Disconnect set the link (or raise when refused).
    static QString speaker(const char* address, const QString& name, bool accepts = true) {
        const QString path =
            BluezMockCall("/", kMock, "AddDevice", {QStringLiteral("hci0"), QString::fromLatin1(address), name}).toString();
        // Paired plus the audio sink UUID is what the phone added in the first test lacks, which
        // keeps it off the list.
        BluezMockCall(path, kMockIface, "UpdateProperties",
                      {kDev, QVariantMap{{QStringLiteral("Paired"), QVariant::fromValue(QDBusVariant(true))},
                                         {QStringLiteral("UUIDs"), QVariant::fromValue(QDBusVariant(QStringList{kSinkUuid}))}}});
        const QString refuse = QStringLiteral("raise dbus.exceptions.DBusException('recusado', name='org.bluez.Error.Failed')");
        // When accepts is false, both Connect and Disconnect raise org.bluez.Error.Failed instead
        // of changing the link.
        test::BluezMock::add_method(path, kDev, QStringLiteral("Connect"), accepts ? set_connected(true) : refuse);
        test::BluezMock::add_method(path, kDev, QStringLiteral("Disconnect"), accepts ? set_connected(false) : refuse);
        return path;
    }
    void load_sink(const QString& sink = kSink, const QString& description = QStringLiteral("Sound One")) {
        // device.description is the text that output matching sees. pactl prints the new module
        // index, which is kept for unloading. The wait lasts until the player's device list
        // includes the sink.
        const QString out = pulse_->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                           QStringLiteral("sink_name=") + sink,
                                           QStringLiteral("sink_properties=\"device.description='%1'\"").arg(description)});
        sink_module_ = out.trimmed().toInt();
        ASSERT_GT(sink_module_, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& d : player_->audio_devices())
                    if (d.id == sink.toStdString()) return true;
                return false;
            },
            10000))
            << "libVLC does not list the new sink";
    }
    void unload_sink() {
        // Only the last loaded module is tracked, so a second load without an unload loses the
        // earlier index.
        pulse_->pactl({QStringLiteral("unload-module"), QString::number(sink_module_)});
        sink_module_ = -1;
    }
    bool said(const QString& text) const { return std::find(said_.begin(), said_.end(), text) != said_.end(); }
    bool wait_said(const QString& text, int ms = 10000) {
        return QTest::qWaitFor([&] { return said(text); }, ms);
    }
    // Waits for a speakers_changed emitted after this call, so listed_ reflects the mock's state
    // as it is now.
    bool relist() {
        const int before = lists_;
        manager_->refresh();
        return QTest::qWaitFor([&] { return lists_ > before; }, 10000);
    }
    std::string setting(const char* key) { return host_->settings().value(key, "").get<std::string>(); }

    // Static inline members let the static suite hooks and the test lambdas reach the shared
    // daemons and player.
    static inline test::TempDir* dir_ = nullptr;
    static inline test::PrivateSystemBus* bus_ = nullptr;
    static inline test::PulseServer* pulse_ = nullptr;
    static inline media::Player* player_ = nullptr;
    std::unique_ptr<test::FakeHost> host_;
    std::unique_ptr<test::BluezMock> mock_;
    std::unique_ptr<BluetoothManager> manager_;
    std::vector<QString> said_;
    std::vector<bt::BtSpeaker> listed_;
    int lists_ = 0;
    int sink_module_ = -1;
};

}  // namespace

TEST_F(Speakers, ListsConnectsRoutesAndDisconnects) {
    adapter();
    const QString path = speaker(kAddress, QStringLiteral("Sound One"));
    // A paired phone is no speaker.
    BluezMockCall("/", kMock, "AddDevice", {QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:77"), QStringLiteral("Phone")});
    // The phone gets no sink UUID, so it is not listed even though it is paired.
    BluezMockCall("/", kMock, "PairDevice", {QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:77"), 5898764});
    make_manager();
    ASSERT_TRUE(relist());
    ASSERT_EQ(listed_.size(), 1u);
    EXPECT_EQ(listed_[0].name, "Sound One");
    // The key is the lower-cased address, since the device has no container key.
    EXPECT_EQ(listed_[0].key, "aa:bb:cc:dd:ee:01");

    // The sink alone claims nothing while the bus says the link is down.
    load_sink();
    ASSERT_TRUE(relist());
    EXPECT_FALSE(listed_[0].connected());

    // A copy is taken because later lists replace listed_.
    const auto one = listed_[0];
    manager_->play_here(one);
    // While the first request waits, this one is dropped, so Connect runs exactly once.
    manager_->connect_speaker(one);  // ignored while the first waits
    ASSERT_TRUE(wait_said(QStringLiteral("🎧 Sound One conectada — o som do app está saindo por ela.")));
    EXPECT_EQ(test::BluezMock::calls(path, QStringLiteral("Connect")), 1);
    // A connect stores the sink as main device and the speaker's name as last speaker, and moves
    // the stream onto that sink.
    EXPECT_EQ(setting("main_audio_device"), kSink.toStdString());
    EXPECT_EQ(setting("bt_last_speaker"), "Sound One");
    EXPECT_TRUE(QTest::qWaitFor([] { return pulse_->sink_of_stream() == kSink; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed_.empty() && listed_[0].connected(); }, 10000));

    // The dialog shows it as the current output.
    host_->settings().set("bt_auto_switch", false);
    // open_dialog returns only once the dialog closes, so its actions are queued to run inside its
    // event loop. The checkbox click turns auto switch back on, as checked after it returns.
    QTimer::singleShot(0, [&] {
        auto* d = manager_->dialog();
        ASSERT_TRUE(d);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->list()->count() == 1; }, 10000));
        EXPECT_EQ(d->list()->item(0)->text(), QStringLiteral("Sound One     🟢 conectada — o som do app sai aqui"));
        d->findChild<QCheckBox*>(QStringLiteral("bt_auto"))->click();
        d->findChild<QPushButton*>(QStringLiteral("bt_disconnect"))->click();
        d->findChild<QPushButton*>(QStringLiteral("bt_close"))->click();
    });
    manager_->open_dialog();
    EXPECT_TRUE(host_->settings().value("bt_auto_switch").get<bool>());
    ASSERT_TRUE(wait_said(QStringLiteral("Sound One desconectada. O som voltou para a saída padrão do Windows.")));
    EXPECT_EQ(test::BluezMock::calls(path, QStringLiteral("Disconnect")), 1);
    // Disconnecting clears both the main device and the last speaker.
    EXPECT_EQ(setting("main_audio_device"), "");
    EXPECT_EQ(setting("bt_last_speaker"), "");
    // libVLC's PulseAudio output cannot move a stream to "the default"; the speaker's sink going
    // away takes the stream to it.
    unload_sink();
    EXPECT_TRUE(QTest::qWaitFor([] { return pulse_->sink_of_stream() == QLatin1String("base_out"); }, 10000));
}

TEST_F(Speakers, RefusedRequestsSayWhatHappened) {
    adapter();
    const QString path = speaker(kAddress, QStringLiteral("Sound One"), false);
    make_manager();
    ASSERT_TRUE(relist());
    ASSERT_EQ(listed_.size(), 1u);
    manager_->connect_speaker(listed_[0]);
    // waiting() is true while the Connect call is outstanding and false once the refusal is
    // reported.
    EXPECT_TRUE(manager_->waiting());
    ASSERT_TRUE(wait_said(QStringLiteral("Sound One não respondeu. Confira se está ligada, perto do PC e não "
                                         "conectada em outro aparelho (celular), e tente de novo.")));
    EXPECT_EQ(test::BluezMock::calls(path, QStringLiteral("Connect")), 1);
    EXPECT_FALSE(manager_->waiting());

    // The sound was on it: refused, the text says so and that the sound came back.
    load_sink();
    auto s = listed_[0];
    // output_id is set by hand to place the sound on the speaker. A refused disconnect still sends
    // the sound back to the default output and clears main_audio_device.
    s.output_id = kSink.toStdString();
    host_->settings().set("main_audio_device", s.output_id);
    manager_->disconnect_speaker(s);
    ASSERT_TRUE(wait_said(QStringLiteral("Não consegui desconectar Sound One. O som do app voltou para a saída padrão.")));
    EXPECT_EQ(setting("main_audio_device"), "");
}

TEST_F(Speakers, ListingFailuresKeepThePreviousList) {
    adapter();
    speaker(kAddress, QStringLiteral("Sound One"));
    // Mistyped and missing properties: that device is skipped.
    const QString odd = speaker("AA:BB:CC:DD:EE:02", QStringLiteral("Odd"));
    // Paired is given as a string. That device is skipped, and the rest of the list is kept.
    BluezMockCall(odd, kMockIface, "UpdateProperties",
                  {kDev, QVariantMap{{QStringLiteral("Paired"), QVariant::fromValue(QDBusVariant(QStringLiteral("yes")))}}});
    make_manager();
    ASSERT_TRUE(relist());
    ASSERT_EQ(listed_.size(), 1u);

    const QString prefix = QStringLiteral("Não consegui ler as caixas Bluetooth: ");
    // Adapter off, adapter removed and BlueZ gone each give their own reason after the shared
    // prefix. After all three the manager still holds the list from the last success.
    BluezMockCall("/org/bluez/hci0", kMockIface, "UpdateProperties",
                  {QStringLiteral("org.bluez.Adapter1"), QVariantMap{{QStringLiteral("Powered"), QVariant::fromValue(QDBusVariant(false))}}});
    manager_->refresh();
    ASSERT_TRUE(wait_said(prefix + QStringLiteral("o Bluetooth deste PC está desligado.")));

    BluezMockCall("/", kMock, "RemoveAdapterWithDevices", {QStringLiteral("hci0")});
    manager_->refresh();
    ASSERT_TRUE(wait_said(prefix + QStringLiteral("nenhum adaptador Bluetooth neste PC.")));

    mock_.reset();
    manager_->refresh();
    ASSERT_TRUE(wait_said(prefix + QStringLiteral("serviço Bluetooth (BlueZ) não encontrado.")));
    EXPECT_EQ(manager_->speakers().size(), 1u);
    mock_ = std::make_unique<test::BluezMock>();
}

TEST_F(Speakers, PairingFindsRefusesAndLosesDevices) {
    const QString hci = adapter();
    // Only the fifth timing differs from the default, 600 instead of 1500, and the empty pairing
    // attempt below ends within the status wait.
    make_manager({3000, 100, 150, 100, 600, 5000});
    ASSERT_TRUE(relist());

    // Nothing in pairing mode.
    manager_->pair_new();
    ASSERT_TRUE(wait_said(QStringLiteral("Nenhuma caixa nova apareceu. Deixe a caixa em modo de pareamento (luz "
                                         "piscando) e tente de novo.")));
    // Each ended pairing attempt calls StopDiscovery on the adapter once, and stops counts them
    // across the cases.
    EXPECT_EQ(test::BluezMock::calls(hci, QStringLiteral("StopDiscovery")), 1);
    EXPECT_FALSE(manager_->pairing());

    struct Case {
        const char* address;
        QString pair_code;
        QString expect;
    };
    // The Pair outcomes are: rejected, with the error name and message shown in the text; the
    // device removing itself before failing; and success followed by a connect.
    const Case cases[] = {
        {"AA:BB:CC:DD:EE:11",
         QStringLiteral("raise dbus.exceptions.DBusException('Authentication Rejected', name='org.bluez.Error.AuthenticationRejected')"),
         QStringLiteral("A caixa Nova recusou o pareamento (AuthenticationRejected: Authentication Rejected).")},
        {"AA:BB:CC:DD:EE:12",
         QStringLiteral("objects['/'].EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesRemoved', 'oas', "
                        "[dbus.ObjectPath(self.path), ['org.bluez.Device1']]); "
                        "raise dbus.exceptions.DBusException('gone', name='org.bluez.Error.Failed')"),
         QStringLiteral("Nova sumiu antes de terminar o pareamento. Tente de novo.")},
        {"AA:BB:CC:DD:EE:13",
         QStringLiteral("self.UpdateProperties('org.bluez.Device1', {'Paired': dbus.Boolean(True)})"),
         QStringLiteral("🎧 Nova conectada — o som do app está saindo por ela.")},
    };
    int stops = 1;
    for (const auto& c : cases) {
        said_.clear();
        manager_->pair_new();
        ASSERT_TRUE(manager_->pairing());
        const QString path = BluezMockCall("/", kMock, "AddDevice", {QStringLiteral("hci0"), QString::fromLatin1(c.address),
                                                                     QStringLiteral("Nova")})
                                 .toString();
        BluezMockCall(path, kMockIface, "UpdateProperties",
                      {kDev, QVariantMap{{QStringLiteral("Class"), QVariant::fromValue(QDBusVariant(uint(0x240404)))}}});
        test::BluezMock::add_method(path, kDev, QStringLiteral("Pair"), c.pair_code);
        test::BluezMock::add_method(path, kDev, QStringLiteral("Connect"), set_connected(true));
        auto is_new = [&](const bt::BtSpeaker& s) { return s.fresh && s.paths.front() == path.toStdString(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::any_of(listed_.begin(), listed_.end(), is_new); }, 10000))
            << c.address;
        const auto fresh = *std::find_if(listed_.begin(), listed_.end(), is_new);
        // Index 16 is the address's last character. Only the ...13 device, whose Pair succeeds,
        // gets a sink for the connect to route to.
        if (c.address[16] == '3') load_sink(QStringLiteral("bluez_sink.AA_BB_CC_DD_EE_13.a2dp_sink"), QStringLiteral("Nova"));
        manager_->play_here(fresh);
        ASSERT_TRUE(wait_said(c.expect)) << c.address << " " << (said_.empty() ? std::string() : said_.back().toStdString());
        EXPECT_EQ(test::BluezMock::calls(hci, QStringLiteral("StopDiscovery")), ++stops);
        EXPECT_EQ(test::BluezMock::calls(path, QStringLiteral("Pair")), 1);
    }
    // Only the successful third case stores a last speaker, Nova.
    EXPECT_EQ(setting("bt_last_speaker"), "Nova");
}

TEST_F(Speakers, SonosPlayingHoldsTheRoute) {
    adapter();
    // A sink libVLC never used before, so only our routing can move the stream onto it.
    const QString sink = QStringLiteral("bluez_sink.AA_BB_CC_DD_EE_05.a2dp_sink");
    speaker("AA:BB:CC:DD:EE:05", QStringLiteral("Sound One"));
    load_sink(sink);
    bool sonos = true;
    make_manager();
    // While this callback returns true, connecting stores the sink as main device and says so, but
    // leaves the stream where it is.
    manager_->set_sonos_active([&] { return sonos; });
    ASSERT_TRUE(relist());
    manager_->connect_speaker(listed_[0]);
    ASSERT_TRUE(wait_said(QStringLiteral("O Sonos está tocando: a caixa Bluetooth será usada quando você parar o Sonos.")));
    EXPECT_FALSE(said(QStringLiteral("🎧 Sound One conectada — o som do app está saindo por ela.")));
    EXPECT_EQ(setting("main_audio_device"), sink.toStdString());
    EXPECT_NE(pulse_->sink_of_stream(), sink);
    // When the speakers stop, the stored device is what the player's settings bring back.
    sonos = false;
    // The test applies the stored device itself, in the way the player's settings would bring it
    // back.
    ASSERT_TRUE(player_->set_audio_device(setting("main_audio_device")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse_->sink_of_stream() == sink; }, 10000));
}

TEST_F(Speakers, AutomaticSwitchFollowsTheLastSpeaker) {
    adapter();
    host_->settings().set("bt_last_speaker", "Sound One");
    make_manager();
    // Seen absent first, then present: the sound follows.
    QTest::qWait(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->presence_for_tests() == bt::Presence::Absent; }, 5000));
    load_sink();
    // The sink appearing gives ToSpeaker. Its removal gives ToDefault and clears
    // main_audio_device.
    ASSERT_TRUE(wait_said(QStringLiteral("🎧 Sound One ligou — o som do app passou para ela.")));
    EXPECT_EQ(setting("main_audio_device"), kSink.toStdString());
    EXPECT_TRUE(QTest::qWaitFor([] { return pulse_->sink_of_stream() == kSink; }, 10000));
    unload_sink();
    ASSERT_TRUE(wait_said(QStringLiteral("Sound One desligou — o som voltou para a saída padrão.")));
    EXPECT_EQ(setting("main_audio_device"), "");

    // Off: nothing moves.
    host_->settings().set("bt_auto_switch", false);
    said_.clear();
    load_sink();
    unload_sink();
    load_sink();
    // Three further ticks with auto switch off pass with no status and no change to the setting.
    const int ticks = manager_->ticks_for_tests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->ticks_for_tests() >= ticks + 3; }, 5000));
    EXPECT_TRUE(said_.empty());
    EXPECT_EQ(setting("main_audio_device"), "");
}

TEST_F(Speakers, OutputCardOpensTheWindowAndIgnoresLateTexts) {
    adapter();
    make_manager();
    int refills = 0;
    // A last speaker that is not text counts as none.
    host_->settings().set("bt_last_speaker", 5);
    host_->settings().set("main_audio_device", kSink.toStdString());
    QWidget page;
    // QPointer becomes null once the card is deleted. The callback counts refills of the device
    // list.
    QPointer<QWidget> card = manager_->make_output_card(&page, [&] { ++refills; });
    auto* state = card->findChild<QLabel*>(QStringLiteral("bt_card_state"));
    EXPECT_EQ(state->text(), QStringLiteral("Conecte uma caixa Bluetooth pareada e o som do app passa para ela."));

    host_->settings().set("bt_last_speaker", "Sound One");
    host_->settings().set("main_audio_device", kSink.toStdString());
    // Clicking bt_card_open opens the dialog and returns only after the queued click closes it.
    // dialog() is then null, and the card shows the last speaker.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(manager_->dialog());
        QTest::mouseClick(manager_->dialog()->findChild<QPushButton*>(QStringLiteral("bt_close")), Qt::LeftButton);
    });
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("bt_card_open")), Qt::LeftButton);
    EXPECT_FALSE(manager_->dialog());
    EXPECT_GE(refills, 1);
    EXPECT_EQ(state->text(),
              QStringLiteral("Última caixa usada: <b>Sound One</b>. A saída escolhida acima vale para o app."));

    // A status replaces the line and refills the device list shortly after.
    const int before = refills;
    // A status replaces the card's line at once and schedules a refill.
    emit manager_->status(QStringLiteral("Sound One desligou — o som voltou para a saída padrão."));
    EXPECT_EQ(state->text(), QStringLiteral("Sound One desligou — o som voltou para a saída padrão."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refills > before; }, 5000));

    // The window's card gone (its window closed): a late text reaches nothing of it.
    const int after = refills;
    delete card.data();
    // With the card deleted, this status must not trigger a refill.
    emit manager_->status(QStringLiteral("tarde"));
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(600);  // past the 300 ms refill a live card would schedule
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settle.isActive(); }, 5000));
    EXPECT_EQ(refills, after);
}

TEST_F(Speakers, UnansweredRequestStillEndsTheAttempt) {
    adapter();
    const QString path = speaker(kAddress, QStringLiteral("Sound One"));
    // The mock does not answer within the call's limit (5 s here); counted from the answer, the
    // 3 s wait would end at 8 s.
    test::BluezMock::add_method(path, kDev, QStringLiteral("Connect"), QStringLiteral("import time; time.sleep(9)"));
    make_manager();
    ASSERT_TRUE(relist());
    manager_->connect_speaker(listed_[0]);
    ASSERT_TRUE(wait_said(QStringLiteral("Sound One não respondeu. Confira se está ligada, perto do PC e não "
                                         "conectada em outro aparelho (celular), e tente de novo."),
                          7000));
    // Once the wait has timed out, waiting() is false even though the mock is still inside
    // Connect.
    EXPECT_FALSE(manager_->waiting());
}

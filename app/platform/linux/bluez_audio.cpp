/*
 * Talks to BlueZ on the system bus to list, pair, trust, connect and disconnect audio devices, and
 * to run time-limited discovery. Every request goes through call(), which sends an asynchronous
 * message with the configured timeout and runs its answer on this object's thread unless
 * shutdown() ran first. bus() opens the connection lazily and subscribes to the object-manager and
 * property signals. Those handlers keep connected_, fresh_ and pairing_ current and emit
 * changed(). Discovery needs the adapter path that only a successful list() stores, and the
 * unpaired devices it reports go into fresh_, so list() shows them and connect_device() pairs them
 * first.
 */
#include "platform/linux/bluez_audio.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <stdexcept>

#include "core/app_log.h"

namespace zelvo::platform {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAgentPath = QStringLiteral("/org/zelvo/bt_agent");

using Props = QVariantMap;
using Ifaces = QMap<QString, Props>;

// a{sa{sv}} by hand: nested variants stay typed as the bus sent them.
Ifaces read_ifaces(const QDBusArgument& arg) {
    Ifaces out;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString iface;
        Props props;
        arg.beginMapEntry();
        // Each entry is an interface name and its property map, whose values stay wrapped until
        // plain() unwraps them.
        arg >> iface >> props;
        arg.endMapEntry();
        out.insert(iface, props);
    }
    arg.endMap();
    return out;
}

// Recursively unwraps QDBusVariant, and turns a QDBusArgument with signature "as" into a
// QStringList; any other QDBusArgument comes back untouched, so prop<T> then rejects it as
// mistyped.
QVariant plain(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return plain(v.value<QDBusVariant>().variant());
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto a = v.value<QDBusArgument>();
        if (a.currentSignature() == QLatin1String("as")) {
            QStringList l;
            a >> l;
            return l;
        }
    }
    return v;
}

// True when any UUID, lower-cased, starts with one of three fixed prefixes; an empty list gives
// false.
bool audio_sink(const QStringList& uuids) {
    for (const auto& u : uuids) {
        const QString l = u.toLower();
        if (l.startsWith(QLatin1String("0000110b")) || l.startsWith(QLatin1String("00001108")) ||
            l.startsWith(QLatin1String("0000111e")))
            return true;
    }
    return false;
}

// A typed property or a thrown error (mistyped values are not guessed at).
template <typename T>
std::optional<T> prop(const Props& p, const char* name) {
    const auto it = p.find(QLatin1String(name));
    if (it == p.end()) return std::nullopt;
    const QVariant v = plain(*it);
    // A present value of the wrong type throws instead of giving nullopt, so callers' value_or
    // defaults only cover absent properties.
    if (v.metaType() != QMetaType::fromType<T>())
        throw std::invalid_argument(std::string("propriedade ") + name + " com tipo inesperado");
    return v.value<T>();
}

QString error_text(const QDBusMessage& m) {
    // Keeps only the last dotted part of the error name; example: name "a.b.Failed" with message
    // "x" gives "Failed: x", and with an empty message just "Failed".
    const QString name = m.errorName().section(QLatin1Char('.'), -1);
    return m.errorMessage().isEmpty() ? name : name + QStringLiteral(": ") + m.errorMessage();
}

}  // namespace

// The pairing responder: no input, no output, so it accepts what BlueZ asks it to confirm.
class BluezAgent final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")
public:
    using QObject::QObject;
public slots:
    // Every slot returns at once with no reply arguments and checks neither the device nor the
    // service it is given.
    void Release() {}
    void Cancel() {}
    void RequestAuthorization(const QDBusObjectPath&) {}
    void AuthorizeService(const QDBusObjectPath&, const QString&) {}
    void RequestConfirmation(const QDBusObjectPath&, uint) {}
};

BluezAudio::BluezAudio(int call_timeout_ms, int discovery_ms, QObject* parent)
    : QObject(parent), timeout_ms_(call_timeout_ms), discovery_ms_(discovery_ms) {
    // Single-shot, so each discovery is cut off once, discovery_ms_ after it began, through
    // stop_discovery().
    discovery_timer_.setSingleShot(true);
    connect(&discovery_timer_, &QTimer::timeout, this, &BluezAudio::stop_discovery);
}

BluezAudio::~BluezAudio() {
    shutdown();
}

QDBusConnection& BluezAudio::bus() {
    // The system bus is fetched on the first call only. The three signal subscriptions are made
    // only if it is connected, and watching_ records that so shutdown() undoes exactly those.
    if (!bus_) {
        bus_ = QDBusConnection::systemBus();
        watching_ = bus_->isConnected();
        if (watching_) {
            const QString om = QStringLiteral("org.freedesktop.DBus.ObjectManager");
            bus_->connect(kService, QString(), om, QStringLiteral("InterfacesAdded"), this,
                          SLOT(on_interfaces_added(QDBusMessage)));
            bus_->connect(kService, QString(), om, QStringLiteral("InterfacesRemoved"), this,
                          SLOT(on_interfaces_removed(QDBusMessage)));
            bus_->connect(kService, QString(), kProps, QStringLiteral("PropertiesChanged"), this,
                          SLOT(on_properties_changed(QDBusMessage)));
        }
    }
    return *bus_;
}

void BluezAudio::call(const QString& path, const QString& iface, const QString& method, const QVariantList& args,
                      std::function<void(const QDBusMessage&)> answer) {
    // After shutdown nothing new is sent, and the same flag in the reply lambda drops answers that
    // arrive later, so no signal follows shutdown().
    if (shut_) return;
    auto msg = QDBusMessage::createMethodCall(kService, path, iface, method);
    msg.setArguments(args);
    // The watcher is a child of this object and deletes itself once its answer has run.
    auto* w = new QDBusPendingCallWatcher(bus().asyncCall(msg, timeout_ms_), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, answer = std::move(answer)] {
        w->deleteLater();
        if (!shut_) answer(w->reply());
    });
}

void BluezAudio::list() {
    // A bus that failed to connect is reported as BlueZ being absent, without sending anything.
    if (!bus().isConnected()) {
        emit list_failed(QStringLiteral("serviço Bluetooth (BlueZ) não encontrado."));
        return;
    }
    call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
         QStringLiteral("GetManagedObjects"), {}, [this](const QDBusMessage& m) {
             if (m.type() == QDBusMessage::ErrorMessage) {
                 const QString e = m.errorName();
                 // These error names mean the service or object is not there, so they get the same
                 // text as no bus at all.
                 const bool absent = e.endsWith(QLatin1String("ServiceUnknown")) ||
                                     e.endsWith(QLatin1String("NameHasNoOwner")) ||
                                     e.endsWith(QLatin1String("UnknownObject"));
                 emit list_failed(absent ? QStringLiteral("serviço Bluetooth (BlueZ) não encontrado.")
                                         : error_text(m));
                 return;
             }
             if (m.arguments().isEmpty()) {
                 emit list_failed(QStringLiteral("resposta vazia do BlueZ."));
                 return;
             }
             // The reply is a map from object path to interfaces to properties, read by hand the
             // same way as read_ifaces().
             const auto arg = m.arguments().first().value<QDBusArgument>();
             std::vector<bt::Filter> filters;
             bool any_adapter = false, any_powered = false;
             QString adapter;
             QHash<QString, bool> links;
             arg.beginMap();
             while (!arg.atEnd()) {
                 QDBusObjectPath path;
                 arg.beginMapEntry();
                 arg >> path;
                 const Ifaces ifaces = read_ifaces(arg);
                 arg.endMapEntry();
                 // A device with mistyped properties, or without name or address, is logged and
                 // skipped, and the loop goes on with the next object.
                 try {
                     if (ifaces.contains(kAdapter)) {
                         any_adapter = true;
                         // The first adapter seen is the fallback, but every powered one replaces
                         // it, so the last powered adapter in the reply wins.
                         if (adapter.isEmpty()) adapter = path.path();
                         if (prop<bool>(ifaces[kAdapter], "Powered").value_or(false)) {
                             any_powered = true;
                             adapter = path.path();
                         }
                     }
                     if (!ifaces.contains(kDevice)) continue;
                     const Props& d = ifaces[kDevice];
                     const bool paired = prop<bool>(d, "Paired").value_or(false);
                     const QStringList uuids = prop<QStringList>(d, "UUIDs").value_or(QStringList{});
                     const uint cls = prop<uint>(d, "Class").value_or(0);
                     // Bits 8 to 12 of the class; example: 0x240404 >> 8 = 0x2404, and & 0x1F
                     // gives 4, so true.
                     const bool av_class = ((cls >> 8) & 0x1F) == 4;
                     const bool fresh = !paired && fresh_.contains(path.path());
                     // Paired devices show only with an audio UUID. Unpaired ones show only if
                     // discovery brought them and they have an audio UUID or that class.
                     if (!(paired && audio_sink(uuids)) && !(fresh && (audio_sink(uuids) || av_class))) continue;
                     const auto address = prop<QString>(d, "Address");
                     auto name = prop<QString>(d, "Alias");
                     // Alias first, Name when Alias is absent or empty. An empty name still passes
                     // the check below, while an empty address is refused.
                     if (!name || name->isEmpty()) name = prop<QString>(d, "Name");
                     if (!address || !name || address->isEmpty())
                         throw std::invalid_argument("dispositivo sem nome ou endereço");
                     const bool up = prop<bool>(d, "Connected").value_or(false);
                     links.insert(path.path(), up);
                     filters.push_back({path.path().toStdString(), name->toStdString(),
                                        address->toLower().toStdString(), up, fresh});
                 } catch (...) {
                     app_log::swallowed("Bluetooth: propriedades do BlueZ");
                 }
             }
             arg.endMap();
             // The adapter checks run after the whole scan, so a powered adapter anywhere in the
             // reply counts.
             if (!any_adapter) {
                 emit list_failed(QStringLiteral("nenhum adaptador Bluetooth neste PC."));
                 return;
             }
             if (!any_powered) {
                 emit list_failed(QStringLiteral("o Bluetooth deste PC está desligado."));
                 return;
             }
             // adapter_ and connected_ are replaced only on success; a failed listing keeps the
             // earlier ones.
             adapter_ = adapter;
             connected_ = links;
             emit listed(filters);
         });
}

void BluezAudio::connect_device(const QString& path) {
    // A device that discovery found and that is not yet paired goes Pair, then Set Trusted, then
    // Connect. Discovery is stopped first.
    if (fresh_.contains(path)) {
        stop_discovery();
        // on_interfaces_removed erases this mark, so take() returning false in the answer means
        // the device went away meanwhile.
        pairing_.insert(path, true);
        call(path, kDevice, QStringLiteral("Pair"), {}, [this, path](const QDBusMessage& m) {
            const bool vanished = !pairing_.take(path);
            if (m.type() == QDBusMessage::ErrorMessage) {
                const bool gone = vanished || m.errorName().endsWith(QLatin1String("UnknownObject")) ||
                                  m.errorName().endsWith(QLatin1String("DoesNotExist"));
                emit done(QStringLiteral("pair"), path, false, error_text(m), gone);
                return;
            }
            if (vanished) {
                emit done(QStringLiteral("pair"), path, false, QString(), true);
                return;
            }
            // No longer fresh once paired, so a later connect_device() goes straight to Connect.
            fresh_.remove(path);
            call(path, kProps, QStringLiteral("Set"),
                 {kDevice, QStringLiteral("Trusted"), QVariant::fromValue(QDBusVariant(true))},
                 [this, path](const QDBusMessage& t) {
                     // A refused Trusted is only logged; Connect is tried anyway.
                     if (t.type() == QDBusMessage::ErrorMessage)
                         app_log::warning("Bluetooth: nao marquei como confiavel: " + error_text(t).toStdString());
                     run_connect(path);
                 });
        });
        return;
    }
    run_connect(path);
}

void BluezAudio::run_connect(const QString& path) {
    call(path, kDevice, QStringLiteral("Connect"), {}, [this, path](const QDBusMessage& m) {
        // AlreadyConnected counts as success, with no error text.
        const bool ok = m.type() != QDBusMessage::ErrorMessage || m.errorName().endsWith(QLatin1String("AlreadyConnected"));
        emit done(QStringLiteral("connect"), path, ok, ok ? QString() : error_text(m), false);
    });
}

void BluezAudio::disconnect_device(const QString& path) {
    call(path, kDevice, QStringLiteral("Disconnect"), {}, [this, path](const QDBusMessage& m) {
        const bool ok = m.type() != QDBusMessage::ErrorMessage;
        emit done(QStringLiteral("disconnect"), path, ok, ok ? QString() : error_text(m), false);
    });
}

void BluezAudio::start_discovery() {
    // A start while discovery already runs, or after shutdown, is ignored.
    if (shut_ || discovering_) return;
    // The agent object is exported once and kept. RegisterAgent is sent on each start until one
    // attempt has succeeded.
    if (!agent_) {
        agent_ = new BluezAgent(this);
        bus().registerObject(kAgentPath, agent_, QDBusConnection::ExportAllSlots);
    }
    discovering_ = true;
    found_ = 0;
    // The RegisterAgent and SetDiscoveryFilter requests go out at once, and the timer starts right
    // away. StartDiscovery waits for SetDiscoveryFilter's answer, whatever that answer was.
    auto begin = [this] {
        if (!agent_registered_)
            call(QStringLiteral("/org/bluez"), QStringLiteral("org.bluez.AgentManager1"), QStringLiteral("RegisterAgent"),
                 {QVariant::fromValue(QDBusObjectPath(kAgentPath)), QStringLiteral("NoInputNoOutput")},
                 [this](const QDBusMessage& m) {
                     agent_registered_ = m.type() != QDBusMessage::ErrorMessage;
                     if (!agent_registered_)
                         app_log::warning("Bluetooth: agente de pareamento recusado: " + error_text(m).toStdString());
                 });
        QVariantMap filter{{QStringLiteral("Transport"), QStringLiteral("bredr")}};
        call(adapter_, kAdapter, QStringLiteral("SetDiscoveryFilter"), {filter}, [this](const QDBusMessage&) {
            call(adapter_, kAdapter, QStringLiteral("StartDiscovery"), {}, [this](const QDBusMessage& m) {
                if (m.type() == QDBusMessage::ErrorMessage) {
                    app_log::warning("Bluetooth: busca recusada: " + error_text(m).toStdString());
                    // A refused start ends discovery at once, so discovery_ended carries the count
                    // so far.
                    stop_discovery();
                }
            });
        });
        discovery_timer_.start(discovery_ms_);
    };
    if (adapter_.isEmpty()) {
        // The adapter comes from a listing; list first.
        auto once = std::make_shared<QMetaObject::Connection>();
        // Both lambdas share both connections, so whichever fires first removes both. A failed
        // listing ends discovery with -1.
        auto fail = std::make_shared<QMetaObject::Connection>();
        *once = connect(this, &BluezAudio::listed, this, [this, once, fail, begin] {
            disconnect(*once);
            disconnect(*fail);
            begin();
        });
        *fail = connect(this, &BluezAudio::list_failed, this, [this, once, fail] {
            disconnect(*once);
            disconnect(*fail);
            discovering_ = false;
            emit discovery_ended(-1);
        });
        list();
        return;
    }
    begin();
}

void BluezAudio::stop_discovery() {
    // Reached from the timer, a refused start or the caller. The flag makes repeated stops do
    // nothing, so discovery_ended fires once per discovery.
    if (!discovering_) return;
    discovering_ = false;
    discovery_timer_.stop();
    if (!shut_ && !adapter_.isEmpty())
        call(adapter_, kAdapter, QStringLiteral("StopDiscovery"), {}, [](const QDBusMessage&) {});
    // found_ counts the unpaired devices that appeared while discovering.
    if (!shut_) emit discovery_ended(found_);
}

void BluezAudio::shutdown() {
    if (shut_) return;
    // Sent only when a discovery runs, a bus was opened and an adapter is known. Using bus_
    // directly avoids opening a bus here.
    if (discovering_ && bus_ && bus_->isConnected() && !adapter_.isEmpty()) {
        // Fire and forget: nothing waits for the answer.
        bus_->call(QDBusMessage::createMethodCall(kService, adapter_, kAdapter, QStringLiteral("StopDiscovery")),
                   QDBus::NoBlock);
    }
    discovering_ = false;
    discovery_timer_.stop();
    // From here call() sends nothing and pending answers are dropped.
    shut_ = true;
    if (bus_ && watching_) {
        const QString om = QStringLiteral("org.freedesktop.DBus.ObjectManager");
        bus_->disconnect(kService, QString(), om, QStringLiteral("InterfacesAdded"), this,
                         SLOT(on_interfaces_added(QDBusMessage)));
        bus_->disconnect(kService, QString(), om, QStringLiteral("InterfacesRemoved"), this,
                         SLOT(on_interfaces_removed(QDBusMessage)));
        bus_->disconnect(kService, QString(), kProps, QStringLiteral("PropertiesChanged"), this,
                         SLOT(on_properties_changed(QDBusMessage)));
    }
    // The agent is only unexported; the object stays a child of this one.
    if (agent_ && bus_) bus_->unregisterObject(kAgentPath);
}

void BluezAudio::on_interfaces_added(const QDBusMessage& message) {
    // Expects the object path and its interface map.
    if (shut_ || message.arguments().size() < 2) return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    const Ifaces ifaces = read_ifaces(message.arguments().at(1).value<QDBusArgument>());
    // Only while discovering is an unpaired new device marked fresh and counted; changed() fires
    // for any added object.
    if (discovering_ && ifaces.contains(kDevice)) {
        try {
            if (!prop<bool>(ifaces[kDevice], "Paired").value_or(false)) {
                fresh_.insert(path, true);
                ++found_;
            }
        } catch (...) {
            app_log::swallowed("Bluetooth: propriedades do BlueZ");
        }
    }
    emit changed();
}

void BluezAudio::on_interfaces_removed(const QDBusMessage& message) {
    if (shut_ || message.arguments().isEmpty()) return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    // Without an interface list the object counts as wholly removed; with one, only removals that
    // include the device interface count.
    const QStringList ifaces = message.arguments().size() > 1 ? message.arguments().at(1).toStringList() : QStringList{};
    if (!ifaces.isEmpty() && !ifaces.contains(kDevice)) return;
    connected_.remove(path);
    fresh_.remove(path);
    pairing_.remove(path);  // an answer still to come is a vanished device
    emit changed();
}

void BluezAudio::on_properties_changed(const QDBusMessage& message) {
    // Only device property changes matter, and of those only Connected when it is a bool.
    if (shut_ || message.arguments().size() < 2 || message.arguments().at(0).toString() != kDevice) return;
    const QVariant raw = message.arguments().at(1);
    // The changed properties may arrive as a raw QDBusArgument or as a map already decoded; both
    // are handled.
    Props props = raw.metaType() == QMetaType::fromType<QDBusArgument>() ? qdbus_cast<Props>(raw.value<QDBusArgument>())
                                                                         : raw.toMap();
    const auto it = props.find(QStringLiteral("Connected"));
    if (it == props.end()) return;
    const QVariant v = plain(*it);
    if (v.metaType() != QMetaType::fromType<bool>()) return;
    // The sender's object path is the same key that list() stores and link_up() reads.
    connected_.insert(message.path(), v.toBool());
    emit changed();
}

}  // namespace zelvo::platform

#include "bluez_audio.moc"

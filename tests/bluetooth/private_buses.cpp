/*
 * Starts throwaway daemons for tests: a dbus-daemon acting as the system bus, a python-dbusmock
 * BlueZ template on whatever system bus the process uses, and a PulseAudio server whose socket
 * lives in a given directory. Each constructor launches its QProcess, waits for a sign of
 * readiness (the socket file, the org.bluez name, the null sink in pactl output) and sets ok_ only
 * when that sign appears. Each destructor stops its child through the shared end helper.
 * PrivateSystemBus exports DBUS_SYSTEM_BUS_ADDRESS, so it has to exist before BluezMock, because
 * both the mock child and QDBusConnection::systemBus() go by that variable.
 */
#include "bluetooth/private_buses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTest>

namespace zelvo::test {

namespace {

// Stops a child first politely, then by force. A process that is not running returns at once.
// Otherwise terminate gets up to 5 s, then kill gets another 5 s, so a destructor blocks for about
// 10 s at most.
void end(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

}  // namespace

// Any failing step returns early and leaves ok_ false: an unwritable config file, a daemon not
// started within 5 s, or a socket not appearing within 10 s. Callers must check ok().
PrivateSystemBus::PrivateSystemBus(const std::filesystem::path& dir) {
    const QString socket = QString::fromStdString((dir / "system_bus").string());
    const QString conf = QString::fromStdString((dir / "system_bus.conf").string());
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly)) return;
    // The %1 in the config takes the socket path. The default policy lets any user own any name
    // and send or receive every message type, so mocks can claim names such as org.bluez.
    f.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)")
                .arg(socket)
                .toUtf8());
    f.close();
    // --nofork keeps the daemon as the process QProcess tracks, so end() can stop it. The config
    // has to be closed, and so written out, before this start.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + conf, QStringLiteral("--nofork")});
    if (!daemon_.waitForStarted(5000)) return;
    // The socket file appears only once the daemon listens, so clients never connect too early.
    // qWaitFor keeps the event loop running while it polls.
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000)) return;
    address_ = QStringLiteral("unix:path=") + socket;
    // Set only after the socket exists. Children started from now on inherit it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    ok_ = true;
}

PrivateSystemBus::~PrivateSystemBus() {
    end(daemon_);
}

BluezMock::BluezMock() {
    // Python errors from the mock reach the test's stderr. Its stdout stays in the QProcess
    // channel.
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                                     QStringLiteral("--template"), QStringLiteral("bluez5")});
    if (!mock_.waitForStarted(5000)) return;
    auto bus = QDBusConnection::systemBus();
    // The interface() check covers a system bus connection that failed. ok_ turns true only once
    // org.bluez is registered, within 15 s.
    ok_ = QTest::qWaitFor(
        [&] { return bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); },
        15000);
}

BluezMock::~BluezMock() {
    end(mock_);
    auto bus = QDBusConnection::systemBus();
    // Waiting for org.bluez to leave lets the next BluezMock register the name fresh. A timeout
    // only prints a warning.
    if (!QTest::qWaitFor(
            [&] { return !bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); }, 10000))
        qWarning("the BlueZ mock did not leave the bus");
}

// A blocking call with a 10 s timeout. An error or a timeout gives an invalid QVariant, while a
// reply without arguments gives true, so callers can tell a void success from a failure.
QVariant BluezMock::call(const QString& path, const QString& iface, const QString& method, const QVariantList& args) {
    auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, iface, method);
    msg.setArguments(args);
    const auto reply = QDBusConnection::systemBus().call(msg, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("mock call %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        return {};
    }
    return reply.arguments().isEmpty() ? QVariant(true) : reply.arguments().first();
}

void BluezMock::add_method(const QString& path, const QString& iface, const QString& name, const QString& code) {
    // Goes through the mock's control interface. The two empty strings are the input and output
    // signatures, so the added method takes and returns nothing. The result is discarded.
    call(path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"),
         {iface, name, QString(), QString(), code});
}

// Counts the entries of the GetMethodCalls array by streaming each one out of the QDBusArgument.
// Returns -1 on an error or an argument-less reply, so 0 means the query worked and no calls were
// recorded.
int BluezMock::calls(const QString& path, const QString& method) {
    auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                              QStringLiteral("GetMethodCalls"));
    msg.setArguments({method});
    const auto reply = QDBusConnection::systemBus().call(msg, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
    const auto arg = reply.arguments().first().value<QDBusArgument>();
    int n = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariant item;
        arg >> item;
        ++n;
    }
    arg.endArray();
    return n;
}

// HOME and XDG_RUNTIME_DIR point into dir, so the daemon keeps its runtime files there. -n skips
// the default script, so only the two -L modules load: the native protocol on this socket with
// anonymous auth, and a null sink named base_out. --exit-idle-time=-1 stops the daemon from
// quitting while idle.
PulseServer::PulseServer(const std::filesystem::path& dir) {
    socket_ = QString::fromStdString((dir / "pulse_native").string());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.string()));
    daemon_.setProcessEnvironment(env);
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QString::fromStdString((dir / "pulse.log").string()));
    daemon_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket_),
                   QStringLiteral("-L"),
                   QStringLiteral("module-null-sink sink_name=base_out sink_properties=device.description=Base")});
    if (!daemon_.waitForStarted(5000)) return;
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket_).toUtf8());
    // Ready once pactl info answers over the socket and mentions base_out, which means the null
    // sink has loaded.
    ok_ = QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}).contains(QLatin1String("base_out")); }, 15000);
}

PulseServer::~PulseServer() {
    end(daemon_);
}

// Passes PULSE_SERVER explicitly rather than relying on this process's environment. A timeout
// after 10 s, a nonzero exit and genuinely empty output all return an empty string.
QString PulseServer::pactl(const QStringList& args) const {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PulseServer::sink_of_stream() const {
    // "index sink client driver spec" rows against "index name ..." rows.
    const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    const QString sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    const auto first = inputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (first.isEmpty()) return {};
    // Only the first sink-input row counts, and its second tab column is a sink index. For
    // example, the row "12\t3\t..." gives "3", which then matches the sinks row "3\tbase_out\t..."
    // and returns base_out. No stream, or no matching sink, returns an empty string.
    const QString sink = first.first().split(QLatin1Char('\t')).value(1);
    for (const auto& row : sinks.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto cols = row.split(QLatin1Char('\t'));
        if (cols.value(0) == sink) return cols.value(1);
    }
    return {};
}

}  // namespace zelvo::test

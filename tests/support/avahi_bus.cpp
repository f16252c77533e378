/*
 * Runs a private dbus-daemon as the test's system bus and, on demand, a Python dbusmock process
 * with an Avahi template on that bus. for_process makes the one instance. Its constructor writes a
 * bus config into a fresh temp directory, starts the daemon and reads the address from the
 * daemon's first printed line; that address is then exported in DBUS_SYSTEM_BUS_ADDRESS. Tests
 * drive the mock through control, which runs a short Python script against that address. has_avahi
 * asks the bus whether the Avahi name is owned. Both child processes get SIGKILL when the test
 * process dies.
 */
#include "support/avahi_bus.h"

#include <sys/prctl.h>

#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelvo::test {

namespace {

// Blocks up to 30 s and returns only standard output; exit_code gets -1 when the process did not
// exit normally.
QString run(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    if (exit_code) *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The child goes with the test process, even when that one is killed.
void tie_to_parent(QProcess& p) {
    // The modifier runs in the child between fork and exec, asking the kernel to send SIGKILL when
    // the parent goes away.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

}  // namespace

AvahiBus& AvahiBus::for_process() {
    // The static is built once; mkdtemp fills the XXXXXX in place, with /tmp as fallback if it
    // fails, and setenv overwrites any address already set.
    static std::unique_ptr<AvahiBus> bus = [] {
        char tmpl[] = "/tmp/zelvo-bus-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        auto b = std::unique_ptr<AvahiBus>(new AvahiBus(made ? made : "/tmp"));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", b->address().toUtf8().constData(), 1);
        return b;
    }();
    return *bus;
}

// The policy lets anyone own and send to any name, so the mock can take org.freedesktop.Avahi;
// --print-address=1 writes the address to stdout, and address_ stays empty if nothing arrives
// within 10 s.
AvahiBus::AvahiBus(std::filesystem::path dir) : dir_(std::move(dir)) {
    tie_to_parent(daemon_);
    tie_to_parent(mock_);
    const auto conf = dir_ / "bus.conf";
    std::ofstream(conf)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:tmpdir=)"
        << dir_.string() << R"(</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
<allow user="*"/></policy></busconfig>)";
    daemon_.start(QStringLiteral(ZELVO_DBUS_DAEMON),
                  {QStringLiteral("--config-file=") + QString::fromStdString(conf.string()),
                   "--nofork", "--print-address=1"});
    if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

// The mock is killed before the bus it uses; removal errors go into ec and are ignored.
AvahiBus::~AvahiBus() {
    stop_mock();
    daemon_.kill();
    daemon_.waitForFinished(5000);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool AvahiBus::start_mock() {
    // A mock already starting or running counts as success without a second wait.
    if (mock_.state() != QProcess::NotRunning) return true;
    mock_.setProcessChannelMode(QProcess::ForwardedChannels);
    mock_.start(QStringLiteral(ZELVO_SYSTEM_PYTHON),
                {"-m", "dbusmock", "--system", "-t", QStringLiteral(ZELVO_AVAHI_TEMPLATE), "-l",
                 QString::fromStdString((dir_ / "avahi-mock.log").string())});
    // Being started is not enough: it waits up to 20 s until the mock owns the Avahi name.
    return mock_.waitForStarted(10000) && QTest::qWaitFor([&] { return has_avahi(); }, 20000);
}

void AvahiBus::stop_mock() {
    if (mock_.state() == QProcess::NotRunning) return;
    mock_.kill();
    mock_.waitForFinished(5000);
}

bool AvahiBus::has_avahi() const {
    return run("dbus-send", {"--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.Avahi"})
        .contains("boolean true");
}

// The friendly bytes travel hex-encoded in argv and are turned back with bytes.fromhex, so any
// byte values pass unchanged.
bool AvahiBus::announce(const QString& service, const QByteArray& friendly, quint16 port) {
    return control(
        QStringLiteral("o.AddService(sys.argv[2], dbus.ByteArray(bytes.fromhex(sys.argv[3])), "
                       "dbus.UInt16(int(sys.argv[4])), dbus_interface='org.zelvo.AvahiMock')"),
        {service, QString::fromLatin1(friendly.toHex()), QString::number(port)});
}

bool AvahiBus::withdraw(const QString& service) {
    return control(
        QStringLiteral("o.RemoveService(sys.argv[2], dbus_interface='org.zelvo.AvahiMock')"),
        {service});
}

std::string AvahiBus::log() const {
    std::ifstream in(dir_ / "avahi-mock.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

bool AvahiBus::control(const QString& call, const QStringList& args) {
    int code = -1;
    // With python -c, sys.argv[0] is -c, so the bus address is sys.argv[1] and the call's own
    // arguments start at sys.argv[2]; success means exit code 0.
    run(QStringLiteral(ZELVO_SYSTEM_PYTHON),
        QStringList{
            "-c",
            "import dbus, sys; o = "
            "dbus.bus.BusConnection(sys.argv[1]).get_object('org.freedesktop.Avahi', '/'); " +
                call,
            address_} +
            args,
        &code);
    return code == 0;
}

}  // namespace zelvo::test

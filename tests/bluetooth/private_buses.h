#pragma once
// A private system bus (its own dbus-daemon with a permissive configuration) with the bluez5
// mock on it, and a private sound server. Daemons end by pid.
#include <QProcess>
#include <QString>
#include <QVariant>
#include <filesystem>
#include <memory>

namespace zelvo::test {

class PrivateSystemBus {
public:
    // Sets DBUS_SYSTEM_BUS_ADDRESS; call before anything touches the system bus.
    explicit PrivateSystemBus(const std::filesystem::path& dir);
    ~PrivateSystemBus();
    bool ok() const { return ok_; }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
    bool ok_ = false;
};

// python3 -m dbusmock --system --template bluez5, up until org.bluez answers.
class BluezMock {
public:
    BluezMock();
    ~BluezMock();
    bool ok() const { return ok_; }
    // A call to the mock; the reply's first argument (or an invalid value on error).
    static QVariant call(const QString& path, const QString& iface, const QString& method,
                         const QVariantList& args = {});
    // A method of a mocked object run as Python code (self, args and dbus in scope).
    static void add_method(const QString& path, const QString& iface, const QString& name, const QString& code);
    // How often the object's method was called.
    static int calls(const QString& path, const QString& method);

private:
    QProcess mock_;
    bool ok_ = false;
};

class PulseServer {
public:
    explicit PulseServer(const std::filesystem::path& dir);
    ~PulseServer();
    bool ok() const { return ok_; }
    // pactl against this server; its standard output, empty on failure.
    QString pactl(const QStringList& args) const;
    // The name of the sink playing our stream, empty when none plays.
    QString sink_of_stream() const;

private:
    QProcess daemon_;
    QString socket_;
    bool ok_ = false;
};

}  // namespace zelvo::test

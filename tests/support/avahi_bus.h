#pragma once
// A private dbus-daemon used as the system bus with the Avahi mock (dbusmock_avahi.py) on it, so
// libVLC's avahi_renderer discovers devices that exist only on loopback. Both processes end by pid
// (and with the test process, should it die first).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

namespace zelvo::test {

class AvahiBus {
public:
    // The process's one bus, made at the first call, which also points DBUS_SYSTEM_BUS_ADDRESS at
    // it: libdbus reads that address once, so call this before libVLC's first discoverer.
    static AvahiBus& for_process();
    ~AvahiBus();
    AvahiBus(const AvahiBus&) = delete;
    AvahiBus& operator=(const AvahiBus&) = delete;

    const QString& address() const { return address_; }
    // Starts the mock (no-op while it runs) and waits until it owns org.freedesktop.Avahi.
    bool start_mock();
    void stop_mock();
    bool has_avahi() const;
    // A _googlecast._tcp service at 127.0.0.1:port; TXT fn= carries the bytes as they are (empty:
    // no fn entry, so the service name is shown).
    bool announce(const QString& service, const QByteArray& friendly, quint16 port);
    bool withdraw(const QString& service);
    // The mock's call log (every call it answered, "unknown call ..." for the others).
    std::string log() const;

private:
    explicit AvahiBus(std::filesystem::path dir);
    bool control(const QString& call, const QStringList& args);

    std::filesystem::path dir_;
    QString address_;
    QProcess daemon_;
    QProcess mock_;
};

}  // namespace zelvo::test

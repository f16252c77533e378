'''org.freedesktop.Avahi for tests: what libavahi-client calls when it starts, browses and
resolves, with control methods that announce and withdraw _googlecast._tcp services on loopback.

Control interface org.zelvo.AvahiMock on "/":
  AddService(s name, ay friendly_name, q port)   announce (TXT fn=<bytes> unless empty, ca=5)
  RemoveService(s name)                          withdraw
Calls the mock does not know are logged as "unknown call <interface>.<member>".
'''

import dbus
import dbusmock
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.Avahi'
MAIN_OBJ = '/'
MAIN_IFACE = 'org.freedesktop.Avahi.Server'
SYSTEM_BUS = True

CONTROL_IFACE = 'org.zelvo.AvahiMock'
BROWSER_IFACE = 'org.freedesktop.Avahi.ServiceBrowser'
RESOLVER_IFACE = 'org.freedesktop.Avahi.ServiceResolver'
SERVER_RUNNING = 2
API_VERSION = 515


class Avahi:
    def __init__(self, mock):
        self.mock = mock
        self.services = {}   # name -> (txt list of bytes, port)
        self.browsers = {}   # path -> (type, started)
        self.resolvers = {}  # path -> (interface, protocol, name, type, domain, started)
        self.counter = 0
        # The sender of the call being answered: the daemon addresses browser and resolver
        # signals to their client, which adds no match rule for them.
        self.caller = None

    def emit(self, path, iface, name, signature, args, client):
        mockobject.get_object(path)._emit_signal(iface, name, signature, args, {'destination': client})

    def next_path(self, kind):
        self.counter += 1
        return f'/Client1/{kind}{self.counter}'

    # ---- browsers ----
    def new_browser(self, stype, start):
        path = self.next_path('ServiceBrowser')
        self.mock.AddObject(path, BROWSER_IFACE, {}, [
            ('Free', '', '', 'self._avahi.free(self.path)'),
            ('Start', '', '', 'self._avahi.start_browser(self.path)'),
        ])
        self.browsers[path] = [str(stype), False, self.caller]
        if start:
            # ServiceBrowserNew: the client needs the path before the first signal.
            from gi.repository import GLib
            GLib.idle_add(lambda: (self.start_browser(path), False)[1])
        return dbus.ObjectPath(path)

    def start_browser(self, path):
        entry = self.browsers.get(path)
        if not entry or entry[1]:
            return
        entry[1] = True
        for name in list(self.services):
            self.item(path, 'ItemNew', name)
        self.emit(path, BROWSER_IFACE, 'CacheExhausted', '', [], entry[2])
        self.emit(path, BROWSER_IFACE, 'AllForNow', '', [], entry[2])

    def item(self, path, signal, name):
        if self.browsers[path][0] != '_googlecast._tcp':
            return
        self.emit(path, BROWSER_IFACE, signal, 'iisssu',
                  [dbus.Int32(1), dbus.Int32(0), name, '_googlecast._tcp', 'local', dbus.UInt32(0)],
                  self.browsers[path][2])

    # ---- resolvers ----
    def new_resolver(self, interface, protocol, name, stype, domain, start):
        path = self.next_path('ServiceResolver')
        self.mock.AddObject(path, RESOLVER_IFACE, {}, [
            ('Free', '', '', 'self._avahi.free(self.path)'),
            ('Start', '', '', 'self._avahi.start_resolver(self.path)'),
        ])
        self.resolvers[path] = [int(interface), int(protocol), str(name), str(stype), str(domain), False, self.caller]
        if start:
            from gi.repository import GLib
            GLib.idle_add(lambda: (self.start_resolver(path), False)[1])
        return dbus.ObjectPath(path)

    def start_resolver(self, path):
        entry = self.resolvers.get(path)
        if not entry or entry[5]:
            return
        entry[5] = True
        interface, protocol, name, stype, domain, _, client = entry
        if name not in self.services:
            self.emit(path, RESOLVER_IFACE, 'Failure', 's', ['org.freedesktop.Avahi.TimeoutError'], client)
            return
        txt, port = self.services[name]
        self.emit(path, RESOLVER_IFACE, 'Found', 'iissssisqaayu', [
            dbus.Int32(interface), dbus.Int32(0), name, stype, domain, 'fake-cast.local', dbus.Int32(0),
            '127.0.0.1', dbus.UInt16(port),
            dbus.Array([dbus.ByteArray(t) for t in txt], signature='ay'), dbus.UInt32(0)], client)

    def free(self, path):
        self.browsers.pop(path, None)
        self.resolvers.pop(path, None)
        try:
            self.mock.RemoveObject(path)
        except dbus.exceptions.DBusException:
            pass

    # ---- control ----
    def add(self, name, friendly, port):
        txt = []
        if friendly:
            txt.append(b'fn=' + bytes(friendly))
        txt.append(b'ca=5')
        self.services[str(name)] = (txt, int(port))
        for path, entry in list(self.browsers.items()):
            if entry[1]:
                self.item(path, 'ItemNew', str(name))

    def remove(self, name):
        if self.services.pop(str(name), None) is None:
            return
        for path, entry in list(self.browsers.items()):
            if entry[1]:
                self.item(path, 'ItemRemove', str(name))


def load(mock, parameters):
    avahi = Avahi(mock)
    # Code strings of added methods run with `self` the object they belong to.
    mockobject.DBusMockObject._avahi = avahi
    mock.AddMethods(MAIN_IFACE, [
        ('GetAPIVersion', '', 'u', f'ret = dbus.UInt32({API_VERSION})'),
        ('GetVersionString', '', 's', 'ret = "avahi 0.8"'),
        ('GetState', '', 'i', f'ret = {SERVER_RUNNING}'),
        ('GetHostName', '', 's', 'ret = "fake-cast"'),
        ('GetHostNameFqdn', '', 's', 'ret = "fake-cast.local"'),
        ('GetDomainName', '', 's', 'ret = "local"'),
        ('GetLocalServiceCookie', '', 'u', 'ret = dbus.UInt32(12345)'),
        ('GetNetworkInterfaceNameByIndex', 'i', 's', 'ret = "lo"'),
        ('GetNetworkInterfaceIndexByName', 's', 'i', 'ret = 1'),
        ('ServiceBrowserPrepare', 'iissu', 'o', 'ret = self._avahi.new_browser(args[2], False)'),
        ('ServiceBrowserNew', 'iissu', 'o', 'ret = self._avahi.new_browser(args[2], True)'),
        ('ServiceResolverPrepare', 'iisssiu', 'o',
         'ret = self._avahi.new_resolver(args[0], args[1], args[2], args[3], args[4], False)'),
        ('ServiceResolverNew', 'iisssiu', 'o',
         'ret = self._avahi.new_resolver(args[0], args[1], args[2], args[3], args[4], True)'),
    ])
    mock.AddMethods(CONTROL_IFACE, [
        ('AddService', 'sayq', '', 'self._avahi.add(args[0], args[1], args[2])'),
        ('RemoveService', 's', '', 'self._avahi.remove(args[0])'),
    ])

    standard = {'Introspect', 'Get', 'GetAll', 'Set', 'Ping', 'GetMachineId'}

    def log_unknown(_connection, message):
        if message.get_type() != 1:  # method call
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        iface, member, path = message.get_interface(), message.get_member(), message.get_path()
        avahi.caller = message.get_sender()
        if iface in (dbusmock.MOCK_IFACE, 'org.freedesktop.DBus') or member in standard:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        try:
            known = mockobject.get_object(path).methods.get(iface, {})
        except KeyError:
            known = {}
        if member not in known:
            mock.log(f'unknown call {iface}.{member} on {path}')
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    mock.connection.add_message_filter(log_unknown)

"""A stand-in for a desktop panel's side of status icons, on the session bus the environment names.

  status_watcher.py watch              owns org.kde.StatusNotifierWatcher; prints one JSON line per
                                       registration, per signal of a registered item and per item
                                       that leaves the bus
  status_watcher.py item NAME          prints the item's properties as JSON
  status_watcher.py layout NAME        prints its menu's whole layout as JSON
  status_watcher.py click NAME ID      sends the menu event "clicked" for item ID
  status_watcher.py activate NAME      clicks the icon itself
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service

ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
WATCHER = 'org.kde.StatusNotifierWatcher'


def plain(v):
    """D-Bus values as JSON values; byte arrays as their length and their bytes in hex."""
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Array, list)) and getattr(v, 'signature', None) == 'y':
        return {'bytes': len(v), 'hex': bytes(int(b) for b in v).hex()}
    if isinstance(v, (dbus.Struct, dbus.Array, list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (dbus.String, dbus.ObjectPath, str)):
        return str(v)
    if isinstance(v, (int, dbus.Byte)):
        return int(v)
    return v


def out(record):
    print(json.dumps(record), flush=True)


def watch():
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    items = set()

    class Watcher(dbus.service.Object):
        @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
        def RegisterStatusNotifierItem(self, service, sender=None):
            items.add(str(sender))
            out({'registered': str(service), 'sender': str(sender)})
            self.StatusNotifierItemRegistered(service)

        @dbus.service.method(WATCHER, in_signature='s', out_signature='')
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature='s')
        def StatusNotifierItemRegistered(self, service):
            pass

    def on_signal(*args, **kw):
        if kw.get('sender') in items:
            out({'signal': kw['member'], 'sender': kw['sender'], 'args': plain(list(args))})

    def on_owner(name, old, new):
        if not new and str(old) in items:
            out({'gone': str(old)})

    for iface in (ITEM, MENU):
        bus.add_signal_receiver(on_signal, dbus_interface=iface, sender_keyword='sender', member_keyword='member')
    bus.add_signal_receiver(on_owner, signal_name='NameOwnerChanged', dbus_interface='org.freedesktop.DBus')
    name = dbus.service.BusName(WATCHER, bus)  # the name is held while this object lives
    watcher = Watcher(bus, '/StatusNotifierWatcher')
    out({'ready': True})
    GLib.MainLoop().run()
    del name, watcher


def main():
    cmd = sys.argv[1]
    if cmd == 'watch':
        return watch()
    bus = dbus.SessionBus()
    name = sys.argv[2]
    if cmd == 'item':
        props = bus.get_object(name, '/StatusNotifierItem').GetAll(ITEM, dbus_interface='org.freedesktop.DBus.Properties')
        out(plain(props))
    elif cmd == 'layout':
        menu = bus.get_object(name, '/MenuBar')
        out(plain(menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU)))
    elif cmd == 'click':
        menu = bus.get_object(name, '/MenuBar')
        menu.Event(int(sys.argv[3]), 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
        out({'clicked': int(sys.argv[3])})
    elif cmd == 'activate':
        bus.get_object(name, '/StatusNotifierItem').Activate(0, 0, dbus_interface=ITEM)
        out({'activated': True})


if __name__ == '__main__':
    main()

# A desktop notification server for tests, on the session bus it is started on: it logs every
# call as one JSON line to the file named by its argument, and test.Control lets a test click
# (Click: the latest notification, after another application's; Act: any id and action) and
# dismiss notifications as a user would.
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
log = open(sys.argv[1], 'a')


def note(rec):
    log.write(json.dumps(rec, ensure_ascii=False) + '\n')
    log.flush()


def plain(v):
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, dbus.Byte):
        return int(v)
    return str(v)


class Server(dbus.service.Object):
    made = 0  # ids handed out, never reused
    last = 0  # the latest notification shown

    @dbus.service.method('org.freedesktop.Notifications', in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body', 'body-markup']

    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if not replaces:
            self.made += 1
        self.last = replaces or self.made
        note({'m': 'Notify', 'id': self.last, 'app': app, 'replaces': int(replaces), 'icon': icon,
              'summary': summary, 'body': body, 'actions': list(actions), 'timeout': int(timeout),
              'hints': {k: plain(v) for k, v in hints.items()}})
        return self.last

    @dbus.service.method('org.freedesktop.Notifications', in_signature='u', out_signature='')
    def CloseNotification(self, id):
        note({'m': 'Close', 'id': int(id)})

    @dbus.service.signal('org.freedesktop.Notifications', signature='us')
    def ActionInvoked(self, id, key):
        pass

    @dbus.service.signal('org.freedesktop.Notifications', signature='uu')
    def NotificationClosed(self, id, reason):
        pass

    @dbus.service.method('test.Control', in_signature='', out_signature='')
    def Click(self):
        self.ActionInvoked(self.last + 100, 'default')  # someone else's notification
        self.ActionInvoked(self.last, 'default')

    @dbus.service.method('test.Control', in_signature='us', out_signature='')
    def Act(self, id, key):
        self.ActionInvoked(id, key)

    @dbus.service.method('test.Control', in_signature='u', out_signature='')
    def Dismiss(self, id):
        self.NotificationClosed(id, 2)


bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
Server(bus, '/org/freedesktop/Notifications')
GLib.MainLoop().run()

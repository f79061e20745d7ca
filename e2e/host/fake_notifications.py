#!/usr/bin/python3
"""A desktop notification service for the window tests, on the session bus it is started on.

Prints "ready <bus address>" once it owns org.freedesktop.Notifications, then a line
"notification {"id": …, "summary": …, "body": …, "actions": […]}" per Notify call; a line
"invoke <id> <action>" on its standard input answers as a user's click on that action would.
Ends when its standard input closes. Services the bus starts on demand share its output,
hence the line's first word.
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        shown = {"id": self.last_id, "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions]}
        print("notification", json.dumps(shown), flush=True)
        return self.last_id

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("kinloom-test", "kinloom", "1", "1.2")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus)
    loop = GLib.MainLoop()

    def on_input(fd, _condition):
        data = os.read(fd, 4096)
        if not data:
            loop.quit()
            return False
        for line in data.decode().splitlines():
            word, *rest = line.split()
            if word == "invoke":
                service.ActionInvoked(dbus.UInt32(int(rest[0])), rest[1])
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
    loop.run()
    del name, service


if __name__ == "__main__":
    main()

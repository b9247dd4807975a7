#!/usr/bin/env python3
"""Unlocks gnome-keyring's login collection on the session bus with its password, as the
desktop's unlock prompt would (which cannot be shown on a test's private X server).

Usage: unlock_keyring.py PASSWORD
"""
import sys

sys.path.append("/usr/lib/python3/dist-packages")  # Debian's gi, also under another python3
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
# A session without transport encryption: the password travels on the private bus only.
reply = bus.call_sync(SERVICE, ROOT, "org.freedesktop.Secret.Service", "OpenSession",
                      GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), GLib.VariantType("(vo)"),
                      Gio.DBusCallFlags.NONE, -1, None)
session = reply.unpack()[1]
bus.call_sync(SERVICE, ROOT, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
              GLib.Variant("(o(oayays))", (ROOT + "/collection/login",
                                           (session, b"", sys.argv[1].encode(), "text/plain"))),
              None, Gio.DBusCallFlags.NONE, -1, None)

#pragma once
// Reading a window property back from the X server, as a window manager sees it (Xlib).

#include <QByteArray>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zilo::test {

struct X11Property {
    QByteArray type;  // the property's type as an atom name
    int format = 0;
    QByteArray value;  // the bytes of an 8-bit property
};

// The property called name on window; nothing when it is not set.
inline std::optional<X11Property> windowProperty(Display* dpy, Window window, const char* name) {
    const Atom atom = XInternAtom(dpy, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(dpy, window, atom, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data);
    std::optional<X11Property> result;
    if (status == Success && type != None) {
        char* typeName = XGetAtomName(dpy, type);
        result = X11Property{QByteArray(typeName), format,
                             format == 8 ? QByteArray(reinterpret_cast<const char*>(data), int(count)) : QByteArray()};
        XFree(typeName);
    }
    if (data) XFree(data);
    return result;
}

// The single CARDINAL called name on window (for example _NET_WM_WINDOW_OPACITY); nothing when it
// is not set or not one 32-bit CARDINAL.
inline std::optional<quint32> windowCardinal(Display* dpy, Window window, const char* name) {
    const Atom atom = XInternAtom(dpy, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(dpy, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<quint32> value;
    // Xlib hands 32-bit items back as longs.
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1)
        value = quint32(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

}  // namespace zilo::test

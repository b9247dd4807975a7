/*
 * Mirrors the desktop's light/dark preference into a window property that X11 window managers can
 * read. The constructor and each change signal lead to onPreference(), which stores the new
 * variant, writes the property and then emits variantChanged. The event filter repeats the write
 * when the native window is created later. Without X11 support the variant is still tracked and
 * announced, but nothing is written.
 */
#include "core/design/window_frame_theme.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

// The X11 path needs both the xcb headers (found at build time) and a Qt built with its X11
// platform (which gives the native connection).
#if defined(ZILO_HAVE_XCB) && QT_CONFIG(xcb)
#define ZILO_FRAME_THEME_X11 1
#endif

#ifdef ZILO_FRAME_THEME_X11
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace zilo::design {

namespace {

#ifdef ZILO_FRAME_THEME_X11
// The platform name is checked at run time because a build with xcb support can also run on
// Wayland or offscreen. The connection belongs to Qt and must not be closed here.
xcb_connection_t* xcbConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. Waiting for the reply
    // costs a round trip.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The reply is allocated by xcb and freed by the caller; free() accepts the null of a failed
    // request.
    std::free(reply);
    return atom;
}
#endif

}  // namespace

WindowFrameTheme::WindowFrameTheme(QWindow* window, SystemAppearance* appearance, QObject* parent)
    : QObject(parent), window_(window) {
    // A reader passed in is not owned, only watched through a QPointer; one created here lives as
    // long as this object.
    if (!appearance) {
        ownAppearance_ = std::make_unique<SystemAppearance>();
        appearance = ownAppearance_.get();
    }
    appearance_ = appearance;
    // The first onPreference() runs inside the constructor, before anyone can connect to
    // variantChanged, so callers must read variant() for the starting value.
    connect(appearance, &SystemAppearance::changed, this, &WindowFrameTheme::onPreference);
    // The reader may already know the preference.
    onPreference();
    // A native window that is created (again) later starts without the property.
    if (window_) window_->installEventFilter(this);
}

WindowFrameTheme::~WindowFrameTheme() {
    if (window_) window_->removeEventFilter(this);
}

QByteArray WindowFrameTheme::variantFor(std::optional<bool> prefersDark) {
    if (!prefersDark) return {};
    return *prefersDark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
}

bool WindowFrameTheme::supported() {
#ifdef ZILO_FRAME_THEME_X11
    return xcbConnection() != nullptr;
#else
    return false;
#endif
}

// An empty variant needs no write, since a new native window has no property to remove. The event
// is passed on to the window.
bool WindowFrameTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated &&
        !variant_.isEmpty()) {
        writeProperty();
    }
    return QObject::eventFilter(watched, event);
}

void WindowFrameTheme::onPreference() {
    if (!appearance_) return;
    const QByteArray next = variantFor(appearance_->prefersDark());
    if (next == variant_) return;
    // Must be set before writeProperty(), which reads it. The signal follows even if no native
    // window exists yet.
    variant_ = next;
    writeProperty();
    emit variantChanged(variant_);
}

void WindowFrameTheme::writeProperty() {
#ifdef ZILO_FRAME_THEME_X11
    // Only a window whose native window exists; winId() would create it.
    if (!window_ || !window_->handle()) return;
    xcb_connection_t* connection = xcbConnection();
    if (!connection) return;
    const xcb_window_t native = xcb_window_t(window_->winId());
    const xcb_atom_t property = internAtom(connection, "_GTK_THEME_VARIANT");
    if (property == XCB_ATOM_NONE) return;
    // Deleting the property, rather than writing an empty string, hands the choice back to the
    // window manager.
    if (variant_.isEmpty()) {
        xcb_delete_property(connection, native, property);
    } else {
        const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
        if (utf8 == XCB_ATOM_NONE) return;
        // Format 8 means the length counts bytes: 4 for "dark", with no terminating zero.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, property, utf8, 8,
                            uint32_t(variant_.size()), variant_.constData());
    }
    // xcb only queues requests; without the flush the change could sit in the buffer until
    // something else is sent.
    xcb_flush(connection);
#endif
}

}  // namespace zilo::design

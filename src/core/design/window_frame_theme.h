#pragma once
// Keeps a window's title bar in step with the desktop's light/dark preference on Linux.
//
// Under X11 the window manager draws the title bar; window managers that draw GTK-style
// decorations choose their dark variant from the window property _GTK_THEME_VARIANT
// (UTF8_STRING "dark" or "light"). The preference is the one SystemAppearance reads from the
// XDG desktop portal (color-scheme: 1 prefer dark, 2 prefer light, 0 no preference).
// With no preference (or no portal) the property is left unset, so that the window manager's
// own default applies. The property is written again on every change of the preference and
// whenever the window's native window is created anew. On other platforms (offscreen, Wayland)
// nothing is done.

#include "core/design/system_appearance.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

class QWindow;

namespace zilo::design {

class WindowFrameTheme : public QObject {
    Q_OBJECT

public:
    // Follows the preference for window, which may or may not have its native window yet, as
    // appearance reports it (the theme's own reader, so that the window and the application
    // agree); without one it reads the preference itself.
    explicit WindowFrameTheme(QWindow* window, SystemAppearance* appearance = nullptr, QObject* parent = nullptr);
    ~WindowFrameTheme() override;

    // "dark", "light", or empty while the desktop states no preference.
    QByteArray variant() const { return variant_; }

    // The variant for a preference: "dark", "light", or empty for none.
    static QByteArray variantFor(std::optional<bool> prefersDark);
    // The variant for a portal color-scheme value: 1 "dark", 2 "light", anything else empty.
    static QByteArray variantFor(const QVariant& colorScheme) {
        return variantFor(SystemAppearance::fromColorScheme(colorScheme));
    }

    // Whether the running platform lets the title bar be themed this way (X11 through xcb).
    static bool supported();

signals:
    // The preference changed (and, where supported, the window's property was written).
    void variantChanged(const QByteArray& variant);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPreference();
    void writeProperty();

    QPointer<QWindow> window_;
    std::unique_ptr<SystemAppearance> ownAppearance_;
    QPointer<SystemAppearance> appearance_;
    QByteArray variant_;
};

}  // namespace zilo::design

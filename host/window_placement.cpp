/*
 * Stores the window's area and maximised state in the preferences and puts them back at the next
 * start. Restoring loads the pair, checks the area against the screens present now and applies
 * what fits. Storing reads the window, but takes the area from the earlier stored one while the
 * window is maximised or full-screen.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace zilo::host {

namespace {
const QString kGeometryKey = QStringLiteral("window_geometry");
const QString kMaximizedKey = QStringLiteral("window_maximized");
// How much of the window's top strip must be on a screen for the user to grab it.
constexpr int kGrabWidth = 64;
constexpr int kGrabHeight = 24;

// QSettings can be neither copied nor moved, so this must return a temporary built in the return
// statement.
QSettings preferences() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZILO"), QStringLiteral("ZILO Mail"));
}
}  // namespace

std::optional<QRect> restoredGeometry(const QRect& stored, const QList<QRect>& screens) {
    if (!stored.isValid() || stored.width() < kMinimumRestoredSize.width() ||
        stored.height() < kMinimumRestoredSize.height())
        return std::nullopt;
    const QRect topStrip(stored.topLeft(), QSize(stored.width(), kGrabHeight));
    // The first screen in the list that shows at least 64 pixels of the strip's width and all 24
    // of its height wins. On a 1920 × 1080 screen at (0, 0), an 800 × 600 window at x = 1900 shows
    // 20 pixels and is passed over; at x = 1800 it shows 120, and its right edge moves from 2599
    // to 1919, so it starts at 1120.
    for (const QRect& screen : screens) {
        const QRect visible = topStrip.intersected(screen);
        if (visible.width() < kGrabWidth || visible.height() < kGrabHeight) continue;
        QRect placed = stored;
        // Shrinking comes first, so that the edge checks below see the final size and can move the
        // window fully inside.
        placed.setWidth(std::min(placed.width(), screen.width()));
        placed.setHeight(std::min(placed.height(), screen.height()));
        // Moved back inside the screen where it sticks out to the right or the bottom.
        if (placed.right() > screen.right()) placed.moveRight(screen.right());
        if (placed.bottom() > screen.bottom()) placed.moveBottom(screen.bottom());
        if (placed.left() < screen.left()) placed.moveLeft(screen.left());
        if (placed.top() < screen.top()) placed.moveTop(screen.top());
        return placed;
    }
    return std::nullopt;
}

std::optional<WindowPlacement> loadWindowPlacement(QSettings& settings) {
    const QVariant geometry = settings.value(kGeometryKey);
    if (!geometry.isValid() || !geometry.canConvert<QRect>()) return std::nullopt;
    WindowPlacement placement;
    placement.geometry = geometry.toRect();
    placement.maximized = settings.value(kMaximizedKey, false).toBool();
    return placement;
}

void saveWindowPlacement(QSettings& settings, const WindowPlacement& placement) {
    settings.setValue(kGeometryKey, placement.geometry);
    settings.setValue(kMaximizedKey, placement.maximized);
    settings.sync();
}

void restoreWindowPlacement(QWindow& window) {
    QSettings settings = preferences();
    const std::optional<WindowPlacement> stored = loadWindowPlacement(settings);
    if (!stored) return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    // An area that fits no screen is not applied, yet the maximised state still is.
    if (const std::optional<QRect> geometry = restoredGeometry(stored->geometry, screens)) window.setGeometry(*geometry);
    if (stored->maximized) window.setWindowStates(Qt::WindowMaximized);
}

void storeWindowPlacement(const QWindow& window) {
    QSettings settings = preferences();
    WindowPlacement placement;
    placement.maximized = window.windowStates().testFlag(Qt::WindowMaximized) ||
                          window.windowStates().testFlag(Qt::WindowFullScreen);
    if (placement.maximized) {
        // The maximised area says nothing about the normal one: the last normal area stays.
        const std::optional<WindowPlacement> previous = loadWindowPlacement(settings);
        placement.geometry = previous ? previous->geometry : QRect();
        if (!placement.geometry.isValid()) {
            settings.setValue(kMaximizedKey, true);
            settings.sync();
            return;
        }
    } else {
        // geometry() and setGeometry() both leave out the frame, so the window does not drift by
        // the frame's size from run to run.
        placement.geometry = window.geometry();
    }
    saveWindowPlacement(settings, placement);
}

}  // namespace zilo::host

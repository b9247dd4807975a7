#pragma once
// The main window's size and position between runs, kept in the application's preferences
// (QSettings of "ZILO"/"ZILO Mail": the keys window_geometry and window_maximized).

#include <QList>
#include <QRect>
#include <optional>

class QSettings;
class QWindow;

namespace zilo::host {

struct WindowPlacement {
    QRect geometry;  // the window's area without its frame, in the desktop's logical pixels
    bool maximized = false;
};

// The smallest window size that is restored; anything smaller is taken as damage.
inline constexpr QSize kMinimumRestoredSize{400, 300};

// Where a stored placement puts the window on the screens there are now (their available areas):
// the stored area when its top strip (the title bar's place) is at least partly on one screen,
// shrunk to fit that screen; nothing when it would be off every screen or is too small.
std::optional<QRect> restoredGeometry(const QRect& stored, const QList<QRect>& screens);

std::optional<WindowPlacement> loadWindowPlacement(QSettings& settings);
void saveWindowPlacement(QSettings& settings, const WindowPlacement& placement);

// Places window from the preferences, if they hold a placement that fits the screens now.
void restoreWindowPlacement(QWindow& window);
// Writes the window's current placement to the preferences (kept: the last normal area when the
// window is maximised).
void storeWindowPlacement(const QWindow& window);

}  // namespace zilo::host

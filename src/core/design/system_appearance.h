#pragma once
// The desktop's light/dark preference as the XDG desktop portal reports it on Linux
// (org.freedesktop.appearance color-scheme), read once without blocking and followed through
// the portal's SettingChanged signal. Without a session bus or a portal it reports nothing.

#include "core/platform/desktop_setting.h"

#include <QObject>
#include <optional>

namespace zilo::design {

class SystemAppearance : public QObject {
    Q_OBJECT

public:
    explicit SystemAppearance(QObject* parent = nullptr);

    // True for "prefer dark", false for "prefer light", nothing when the desktop states no
    // preference or there is no portal to ask.
    std::optional<bool> prefersDark() const { return prefersDark_; }

    // Reads a color-scheme value: 1 is dark, 2 is light, 0 (or anything else) no preference.
    static std::optional<bool> fromColorScheme(const QVariant& value);

signals:
    void changed();

private:
    void apply(const QVariant& value);
    platform::DesktopSetting colorScheme_;
    std::optional<bool> prefersDark_;
};

}  // namespace zilo::design

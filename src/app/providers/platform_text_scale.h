#pragma once
// The text scale factor the desktop asks for, where it reports one: on Windows the accessibility
// text size ("Make text bigger", 100 to 225 %), on Linux desktops the interface text scaling
// factor that the XDG desktop portal passes on (followed while the program runs). Elsewhere, or
// without an answer, nothing. TextScale (app/state/text_scale.h) clamps whatever comes to 0.9..1.3.

#include "core/platform/desktop_setting.h"

#include <QObject>
#include <QVariant>
#include <optional>

namespace zilo::app {

class PlatformTextScale : public QObject {
    Q_OBJECT

public:
    explicit PlatformTextScale(QObject* parent = nullptr);

    std::optional<qreal> factor() const { return factor_; }

    // A reported factor: a positive number; anything else is no report.
    static std::optional<qreal> fromValue(const QVariant& value);

signals:
    void changed();

private:
    void apply(const QVariant& value);
    platform::DesktopSetting scaling_;
    std::optional<qreal> factor_;
};

}  // namespace zilo::app

#pragma once
// The text scale the pages use (QML `Providers.textScale`): the platform's factor (1 where it
// reports none) kept between 0.9 and 1.3, following the desktop while the program runs. A factor
// stated through `platform` (a test, a setting) wins over the desktop's from then on.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zilo::app {

class PlatformTextScale;

// The text scale pages see: the platform's factor kept between 0.9 and 1.3.
qreal clampTextScale(qreal factor);

class TextScale : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextScale)
    QML_UNCREATABLE("The text scale is made by the provider container")
    Q_PROPERTY(qreal platform READ platform WRITE setPlatform NOTIFY changed)
    Q_PROPERTY(qreal factor READ factor NOTIFY changed)

public:
    explicit TextScale(QObject* parent = nullptr);

    qreal platform() const { return platform_; }
    void setPlatform(qreal factor);
    qreal factor() const { return clampTextScale(platform_); }

signals:
    void changed();

private:
    PlatformTextScale* source_ = nullptr;
    qreal platform_ = 1.0;
    bool overridden_ = false;
};

}  // namespace zilo::app

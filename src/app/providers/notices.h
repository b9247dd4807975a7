#pragma once
// The application-wide notices: short messages shown at the bottom of the window by the notice
// area of the root view, so that a notice outlives the view that raised it. One notice is shown
// at a time; a new one replaces the one on screen. A plain notice goes away after the time-out;
// a notice with an action stays until it is dismissed or its action is taken. Error notices show
// describeApiError of the failure.

#include <QJSValue>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <exception>
#include <functional>

namespace zilo::app {

class Notices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Notices)
    QML_UNCREATABLE("Notices belong to the provider container")
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    // Grows with every notice shown, so that a view can tell a repeated text from the same one.
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{4000};

    explicit Notices(QObject* parent = nullptr);

    // How long a notice without an action stays.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    void show(const QString& text);
    // Stays until dismissed or its action is taken; the action runs once.
    void show(const QString& text, const QString& actionText, std::function<void()> action);
    void showError(std::exception_ptr error);
    void showError(const std::exception& error);

    Q_INVOKABLE void showText(const QString& text) { show(text); }
    Q_INVOKABLE void showWithAction(const QString& text, const QString& actionText, const QJSValue& action);
    Q_INVOKABLE void dismiss();
    // Runs the action of the notice on screen and dismisses it.
    Q_INVOKABLE void triggerAction();

    bool isVisible() const { return visible_; }
    QString text() const { return text_; }
    QString actionText() const { return actionText_; }
    int serial() const { return serial_; }

signals:
    void changed();

private:
    void present(const QString& text, const QString& actionText, std::function<void()> action);

    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    QTimer timer_;
    bool visible_ = false;
    QString text_;
    QString actionText_;
    std::function<void()> action_;
    int serial_ = 0;
};

}  // namespace zilo::app

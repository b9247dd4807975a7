/*
 * Holds one notice at a time: the show functions all end in present, which replaces it, and
 * dismiss takes it down. A single-shot timer calls dismiss for a notice without action text.
 */
#include "app/providers/notices.h"

#include "data/api/mail_api.h"

namespace zilo::app {

Notices::Notices(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Notices::dismiss);
}

void Notices::show(const QString& text) { present(text, QString(), {}); }

void Notices::show(const QString& text, const QString& actionText, std::function<void()> action) {
    present(text, actionText, std::move(action));
}

void Notices::showError(std::exception_ptr error) { show(api::describeApiError(error)); }
void Notices::showError(const std::exception& error) { show(api::describeApiError(error)); }

void Notices::showWithAction(const QString& text, const QString& actionText, const QJSValue& action) {
    present(text, actionText, [action]() mutable {
        if (action.isCallable()) action.call();
    });
}

void Notices::present(const QString& text, const QString& actionText, std::function<void()> action) {
    // A countdown left from the previous notice would otherwise dismiss one with an action, which
    // starts no timer itself.
    timer_.stop();
    visible_ = true;
    text_ = text;
    actionText_ = actionText;
    action_ = std::move(action);
    ++serial_;
    if (actionText_.isEmpty()) timer_.start(timeout_);
    emit changed();
}

void Notices::dismiss() {
    timer_.stop();
    if (!visible_) return;
    visible_ = false;
    action_ = nullptr;
    emit changed();
}

void Notices::triggerAction() {
    if (!visible_) return;
    // Taken out first because dismiss clears action_, and run last so that a notice shown by the
    // action stays up.
    auto action = std::move(action_);
    dismiss();
    if (action) action();
}

}  // namespace zilo::app

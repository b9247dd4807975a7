#include "app/providers/async_value.h"

#include "data/api/mail_api.h"

#include <QPointer>

namespace zilo::app {

AsyncValue::AsyncValue(QObject* parent) : QObject(parent) {}

void AsyncValue::load(Loader loader) {
    const quint64 generation = loads_.next();
    reloading_ = false;
    status_ = Status::Loading;
    value_.reset();
    qml_ = QVariant();
    error_ = nullptr;
    errorText_.clear();
    emit changed();
    run(std::move(loader), generation);
}

void AsyncValue::reload(Loader loader) {
    if (status_ == Status::Loading) {
        load(std::move(loader));
        return;
    }
    const quint64 generation = loads_.next();
    reloading_ = true;
    run(std::move(loader), generation);
}

void AsyncValue::patchData(Result result) {
    if (status_ != Status::Data) return;
    value_ = std::move(result.value);
    qml_ = std::move(result.qml);
    emit changed();
}

void AsyncValue::setData(Result result) {
    loads_.next();
    reloading_ = false;
    status_ = Status::Data;
    value_ = std::move(result.value);
    qml_ = std::move(result.qml);
    error_ = nullptr;
    errorText_.clear();
    emit changed();
}

QCoro::Task<> AsyncValue::run(Loader loader, quint64 generation) {
    QPointer<AsyncValue> self(this);
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        result = co_await loader();
    } catch (...) {
        failure = std::current_exception();
    }
    // Dropped with its owner, or replaced by a newer load: the answer no longer applies.
    if (!self || !loads_.isCurrent(generation)) co_return;
    if (result) {
        setData(std::move(*result));
        co_return;
    }
    status_ = Status::Error;
    reloading_ = false;
    value_.reset();
    qml_ = QVariant();
    error_ = failure;
    errorText_ = api::describeApiError(failure);
    emit changed();
}

}  // namespace zilo::app

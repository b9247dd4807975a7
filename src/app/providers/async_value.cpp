/*
 * Runs a loader coroutine and publishes its outcome. load and reload draw a number from loads_ and
 * pass it to run, which applies the answer only while that number is current. setData draws one
 * too, which makes a running loader stale; patchData does not.
 */
#include "app/providers/async_value.h"

#include "data/api/mail_api.h"

#include <QPointer>

namespace zilo::app {

AsyncValue::AsyncValue(QObject* parent) : QObject(parent) {}

void AsyncValue::load(Loader loader) {
    const quint64 generation = loads_.next();
    reloading_ = false;
    status_ = LoadState::Loading;
    value_.reset();
    error_ = nullptr;
    errorText_.clear();
    emit changed();
    run(std::move(loader), generation);
}

void AsyncValue::reload(Loader loader) {
    if (status_ == LoadState::Loading) {
        load(std::move(loader));
        return;
    }
    // No changed signal here: status, value and error stay as they are until run finishes.
    const quint64 generation = loads_.next();
    reloading_ = true;
    run(std::move(loader), generation);
}

void AsyncValue::patchData(Result result) {
    if (status_ != LoadState::Ready) return;
    value_ = std::move(result.value);
    emit changed();
}

void AsyncValue::setData(Result result) {
    loads_.next();
    reloading_ = false;
    status_ = LoadState::Ready;
    value_ = std::move(result.value);
    error_ = nullptr;
    errorText_.clear();
    emit changed();
}

// loader is taken by value, so its captures live in the coroutine frame across the await.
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
    // A failed reload ends here too, so the data shown until now is dropped.
    status_ = LoadState::Failed;
    reloading_ = false;
    value_.reset();
    error_ = failure;
    errorText_ = api::describeApiError(failure);
    emit changed();
}

}  // namespace zilo::app

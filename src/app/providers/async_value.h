#pragma once
// The value of an asynchronous provider: loading, an error (with the error object) or data.
// A new load replaces the old one; the answer of an earlier load that arrives late is dropped.

#include "app/state/generation.h"
#include "app/state/load_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <any>
#include <exception>
#include <functional>

namespace zilo::app {

class AsyncValue : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AsyncValue)
    QML_UNCREATABLE("Asynchronous values are made by the provider container")
    // Loading, Failed or Ready (never Idle).
    Q_PROPERTY(zilo::app::LoadState::Value status READ status NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // describeApiError of the failure; empty unless hasError.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:

    // The data (views read it through the controllers that own the value).
    struct Result {
        std::any value;
    };
    using Loader = std::function<QCoro::Task<Result>()>;

    explicit AsyncValue(QObject* parent = nullptr);

    // Shows loading and runs loader; its result or failure becomes the value.
    void load(Loader loader);
    // Runs loader while the current value (data or error) stays shown; its result or failure
    // then replaces it. Before any value, the same as load.
    void reload(Loader loader);
    // The value at once, without loading; a load or reload still running is dropped.
    void setData(Result result);
    // Replaces the data shown (a local change to it) and leaves a reload that is running alone:
    // its answer replaces the patched data when it arrives. Nothing happens without data.
    void patchData(Result result);

    LoadState::Value status() const { return status_; }
    bool isLoading() const { return status_ == LoadState::Loading; }
    // A reload is running behind the value shown.
    bool isReloading() const { return reloading_; }
    bool hasError() const { return status_ == LoadState::Failed; }
    QString errorText() const { return errorText_; }
    std::exception_ptr error() const { return error_; }
    // The data as T, or nullptr while loading, after an error or for another type.
    template <typename T>
    const T* value() const {
        return std::any_cast<T>(&value_);
    }

signals:
    void changed();

private:
    QCoro::Task<> run(Loader loader, quint64 generation);

    LoadState::Value status_ = LoadState::Loading;
    std::any value_;
    std::exception_ptr error_;
    QString errorText_;
    Generation loads_;
    bool reloading_ = false;
};

}  // namespace zilo::app

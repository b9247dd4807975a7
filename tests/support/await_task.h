#pragma once
// Runs a coroutine to its end from synchronous test code and returns its value or rethrows its
// exception. QCoro::waitFor of QCoro 0.8 never returns when the task throws, so tests use this.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

namespace zilo::test {

template <typename T>
T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    std::optional<T> result;
    bool done = false;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<>&& task) {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

}  // namespace zilo::test

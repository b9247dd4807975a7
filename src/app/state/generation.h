#pragma once
// The guard that keeps a late answer from replacing a newer one: every refresh, search or load
// takes the next generation when it starts and applies its answer only while that generation is
// still the current one. Starting anything new (or setting a value directly) makes every earlier
// answer stale, so two overlapping refreshes can never land out of order.

#include <QtGlobal>

namespace zilo::app {

class Generation {
public:
    // Starts a new generation and makes every earlier one stale.
    quint64 next() { return ++current_; }
    bool isCurrent(quint64 generation) const { return generation == current_; }
    quint64 current() const { return current_; }

private:
    quint64 current_ = 0;
};

}  // namespace zilo::app

#pragma once
// The keys of a cache in the order they were last used, for caches that keep the most recently
// used entries only: use() on every access, then overflow() names the entries to drop.

#include <QList>
#include <functional>

namespace zilo::app {

template <typename Key>
class RecentKeys {
public:
    explicit RecentKeys(qsizetype limit) : limit_(limit) {}

    qsizetype limit() const { return limit_; }
    void use(const Key& key) {
        order_.removeOne(key);
        order_.append(key);
    }
    // Forgets and returns the least recently used keys beyond the limit, skipping those that
    // keep() holds on to (they stay, also beyond the limit).
    QList<Key> overflow(const std::function<bool(const Key&)>& keep) {
        QList<Key> dropped;
        for (qsizetype i = 0; order_.size() > limit_ && i < order_.size();) {
            if (keep(order_[i])) {
                ++i;
                continue;
            }
            dropped.append(order_.takeAt(i));
        }
        return dropped;
    }
    // Forgets and returns the least recently used keys while the weight of those kept is above
    // maxWeight, beyond what keep() holds on to and the `spare` most recently used (which stay
    // whatever they weigh).
    QList<Key> overweight(const std::function<bool(const Key&)>& keep, const std::function<qint64(const Key&)>& weight,
                          qint64 maxWeight, qsizetype spare) {
        qint64 total = 0;
        for (const Key& key : std::as_const(order_)) total += weight(key);
        QList<Key> dropped;
        for (qsizetype i = 0; total > maxWeight && i < order_.size() - spare;) {
            if (keep(order_[i])) {
                ++i;
                continue;
            }
            total -= weight(order_[i]);
            dropped.append(order_.takeAt(i));
        }
        return dropped;
    }
    void clear() { order_.clear(); }

private:
    qsizetype limit_;
    QList<Key> order_;
};

}  // namespace zilo::app

#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace devserver {

// Staged failures for tests and demos: the next `count` requests whose path matches `path` (exactly,
// or by prefix when it ends in "*") and whose method matches `method` (any when empty) are answered
// with `status`, or have their connection dropped.
struct FaultRule {
    QString method;
    QString path;
    int status = 500;
    int remaining = 1;
    bool drop = false;
};

class Faults {
public:
    int latencyMs = 0;

    void add(const FaultRule &rule) { m_rules.append(rule); }
    void clear() { m_rules.clear(); }
    std::optional<FaultRule> take(const QString &method, const QString &path);

private:
    QList<FaultRule> m_rules;
};

}  // namespace devserver

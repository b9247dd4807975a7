/*
 * Matches a request against the staged rules in the order they were added; the first match gives
 * up one of its counts.
 */
#include "faults.h"

namespace devserver {

std::optional<FaultRule> Faults::take(const QString &method, const QString &path) {
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        FaultRule &r = m_rules[i];
        const bool pathMatches = r.path.endsWith(u'*') ? path.startsWith(r.path.chopped(1)) : path == r.path;
        if (!pathMatches || (!r.method.isEmpty() && r.method.compare(method, Qt::CaseInsensitive) != 0))
            continue;
        // Copied first, because removeAt() below would leave r dangling.
        FaultRule hit = r;
        if (--r.remaining <= 0)
            m_rules.removeAt(i);
        return hit;
    }
    return std::nullopt;
}

}  // namespace devserver

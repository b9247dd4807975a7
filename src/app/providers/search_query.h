#pragma once
// The current search: free text, an optional folder and three filters. The key of the cached
// search results, so it compares by value.

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace zilo::app {

struct SearchQuery {
    QString text;
    std::optional<QString> folder;
    bool unreadOnly = false;
    bool starredOnly = false;
    bool hasAttachment = false;

    struct Changes {
        std::optional<QString> text;
        std::optional<QString> folder;
        std::optional<bool> unreadOnly;
        std::optional<bool> starredOnly;
        std::optional<bool> hasAttachment;
    };
    // A copy with the given fields replaced. It can set a folder but never clear one: a query
    // without a folder is built anew.
    SearchQuery copyWith(const Changes& changes) const {
        SearchQuery q = *this;
        if (changes.text) q.text = *changes.text;
        if (changes.folder) q.folder = *changes.folder;
        if (changes.unreadOnly) q.unreadOnly = *changes.unreadOnly;
        if (changes.starredOnly) q.starredOnly = *changes.starredOnly;
        if (changes.hasAttachment) q.hasAttachment = *changes.hasAttachment;
        return q;
    }

    // No text and no filter; the folder does not count.
    bool isEmpty() const {
        return text.trimmed().isEmpty() && !unreadOnly && !starredOnly && !hasAttachment;
    }

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

inline size_t qHash(const SearchQuery& q, size_t seed = 0) {
    return qHashMulti(seed, q.text, q.folder.has_value(), q.folder.value_or(QString()), q.unreadOnly,
                      q.starredOnly, q.hasAttachment);
}

}  // namespace zilo::app

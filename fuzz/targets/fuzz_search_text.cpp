// The reference service's search text: what a user types becomes a full-text query. Nothing the
// user types may reach the query language as syntax, so every query built must be accepted by
// SQLite's FTS5 (with the service's own tokenizer), and a text without a letter or digit must
// give no query at all.

#include "store.h"

#include <QRegularExpression>
#include <QString>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace devserver;

namespace {

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* handle = nullptr;
        sqlite3_open(":memory:", &handle);
        sqlite3_exec(handle,
                     "CREATE VIRTUAL TABLE fts USING fts5(subject, people, body, "
                     "tokenize='unicode61 remove_diacritics 2');"
                     "INSERT INTO fts VALUES('Quarterly report', 'Alex Morgan alex@zilo.test', 'Café numbers');",
                     nullptr, nullptr, nullptr);
        return handle;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString q = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString query = ftsQueryFor(q);
    static const QRegularExpression wordChar(QStringLiteral(R"([\p{L}\p{N}])"));
    if (!q.contains(wordChar)) {
        if (!query.isEmpty()) std::abort();
        return 0;
    }
    if (query.isEmpty()) return 0;

    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = query.toUtf8();
    if (sqlite3_prepare_v2(database(), "SELECT rowid FROM fts WHERE fts MATCH ?1", -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    sqlite3_bind_text(statement, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "FTS5 refused the query built from the search text: %s\n", sqlite3_errmsg(database()));
        std::abort();
    }
    sqlite3_finalize(statement);
    return 0;
}

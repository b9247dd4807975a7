/*
 * Wraps SQLite so that failures in opening, preparing and stepping arrive as DbError exceptions.
 * Db owns the connection and a cache of compiled statements; prepare lends one out as a Stmt,
 * which is bound, stepped and read, and whose destructor resets it for the next use. A Stmt must
 * not outlive its Db, and two handles for the same SQL text share one statement.
 */
#include "db.h"

#include <sqlite3.h>

namespace devserver {

// The reset ends a read that is still open; a moved-from handle holds null and is skipped.
Stmt::~Stmt() {
    if (m_s) {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
}

Stmt &Stmt::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_s, index, value);
    return *this;
}

Stmt &Stmt::bind(int index, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    // utf8 dies when this method returns, so SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(m_s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt &Stmt::bindBlob(int index, const QByteArray &value) {
    sqlite3_bind_blob64(m_s, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt &Stmt::bindNull(int index) {
    sqlite3_bind_null(m_s, index);
    return *this;
}

bool Stmt::step() {
    const int rc = sqlite3_step(m_s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DbError(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(m_s)));
}

void Stmt::run() {
    while (step()) {
    }
}

qint64 Stmt::i64(int col) const { return sqlite3_column_int64(m_s, col); }

QString Stmt::text(int col) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_s, col));
    // The text is fetched before its length, so the byte count refers to the UTF-8 form. NULL
    // becomes a null QString.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_s, col)) : QString();
}

QByteArray Stmt::blob(int col) const {
    const void *p = sqlite3_column_blob(m_s, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_s, col)) : QByteArray();
}

bool Stmt::isNull(int col) const { return sqlite3_column_type(m_s, col) == SQLITE_NULL; }

Db::~Db() {
    // sqlite3_close refuses while statements exist, so the cache is finalized first.
    for (auto *s : std::as_const(m_cache))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close(m_db);
}

void Db::open(const QString &path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw DbError(std::string("cannot open database: ") + (m_db ? sqlite3_errmsg(m_db) : "out of memory"));
    sqlite3_busy_timeout(m_db, 2000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    // A negative size counts KiB, so this is 64 MiB.
    exec("PRAGMA cache_size=-65536");
}

void Db::exec(const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError("sqlite: " + message);
    }
}

Stmt Db::prepare(const char *sql) {
    const QByteArray key(sql);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw DbError(std::string("sqlite prepare: ") + sqlite3_errmsg(m_db));
        it = m_cache.insert(key, s);
    }
    // This also restarts a use of the same statement that is still in progress, so loops over one
    // SQL text must not be nested.
    sqlite3_reset(it.value());
    sqlite3_clear_bindings(it.value());
    return Stmt(it.value());
}

qint64 Db::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
int Db::changes() const { return sqlite3_changes(m_db); }

}  // namespace devserver

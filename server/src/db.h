#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One prepared statement, reset when the handle goes away. Values are always bound as parameters.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt *s) : m_s(s) {}
    Stmt(const Stmt &) = delete;
    Stmt(Stmt &&o) noexcept : m_s(o.m_s) { o.m_s = nullptr; }
    ~Stmt();

    Stmt &bind(int index, qint64 value);
    Stmt &bind(int index, int value) { return bind(index, qint64(value)); }
    Stmt &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Stmt &bind(int index, const QString &value);
    Stmt &bind(int index, const char *value) { return bind(index, QString::fromUtf8(value)); }
    Stmt &bindBlob(int index, const QByteArray &value);
    Stmt &bindNull(int index);

    bool step();  // true while a row is available
    void run();   // steps to completion

    qint64 i64(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    bool isNull(int col) const;

private:
    sqlite3_stmt *m_s;
};

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db &) = delete;

    void open(const QString &path);
    void exec(const char *sql);
    Stmt prepare(const char *sql);  // cached per SQL text
    qint64 lastInsertId() const;
    int changes() const;

    // Runs fn inside one transaction; rolls back when it throws.
    template <class F>
    auto transaction(F &&fn) {
        exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                exec("COMMIT");
            } else {
                auto r = fn();
                exec("COMMIT");
                return r;
            }
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
    }

private:
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_cache;
};

}  // namespace devserver

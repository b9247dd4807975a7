#pragma once
#include "clock.h"
#include "db.h"
#include "mime.h"

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>
#include <QHash>

namespace devserver {

struct Account {
    qint64 id = 0;
    QString email;
    QString displayName;
};

struct Folder {
    qint64 id = 0;
    qint64 accountId = 0;
    QString path;
    QString name;
    QString role;
    bool selectable = true;
    qint64 total = 0;
    qint64 unread = 0;
};

struct Flags {
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
};

struct Summary {
    qint64 id = 0;
    qint64 uid = 0;
    QString folder;
    QString subject;
    QJsonArray from, to;
    QString date;
    QString preview;
    qint64 size = 0;
    Flags flags;
    bool hasAttachment = false;
    QString messageId;
    QString threadId;
};

struct FullMessage {
    Summary summary;
    qint64 accountId = 0;
    QString html;
    int htmlWidth = 0;
    QString text;
    QJsonArray cc, bcc, replyTo;
    QJsonArray attachments;
    QStringList references;
    QString inReplyTo;
    QByteArray raw;
};

struct SearchFilter {
    qint64 accountId = 0;
    std::optional<qint64> folderId;  // none: every folder except junk and trash
    QString ftsQuery;                // empty: no text condition
    bool unread = false;
    bool starred = false;
    bool hasAttachment = false;
    int limit = 50;
};

struct CodeGrant {
    qint64 accountId = 0;
    QString clientId;
    QString redirectUri;
    QString challenge;
    QString scope;
    QString nonce;
    qint64 expiresMs = 0;
    bool used = false;
    qint64 sessionId = 0;
};

struct TokenOwner {
    qint64 accountId = 0;
    qint64 sessionId = 0;
};

class Store {
public:
    explicit Store(const Clock &clock) : m_clock(clock) {}
    void open(const QString &path);
    Db &db() { return m_db; }

    QString meta(const QString &key);
    void setMeta(const QString &key, const QString &value);

    qint64 ensureAccount(const QString &email, const QString &displayName);
    std::optional<Account> accountByEmail(const QString &email);
    std::optional<Account> accountById(qint64 id);
    QList<Account> accounts();
    QSet<QString> localDomains();

    qint64 ensureFolder(qint64 accountId, const QString &path, const QString &name, const QString &role,
                        bool selectable);
    QList<Folder> folders(qint64 accountId);
    std::optional<Folder> folderByPath(qint64 accountId, const QString &path);
    std::optional<Folder> folderByRole(qint64 accountId, const QString &role);
    std::optional<Folder> folderById(qint64 id);

    // Stores a message; answers its uid in the folder. `arrivalMs` orders undated messages.
    qint64 addMessage(const Folder &folder, const QByteArray &raw, const ParsedMessage &parsed, const Flags &flags,
                      qint64 arrivalMs = 0, qint64 keepUid = 0);
    // Replaces the stored copy of a message in place (the uid stays).
    void replaceMessage(const Folder &folder, qint64 uid, const QByteArray &raw, const ParsedMessage &parsed,
                        const Flags &flags);
    QList<Summary> page(qint64 folderId, int limit, qint64 offset);
    std::optional<FullMessage> message(qint64 folderId, qint64 uid);
    std::optional<Flags> flags(qint64 folderId, qint64 uid);
    bool hasMessageId(qint64 folderId, const QString &messageId);
    bool setFlag(qint64 folderId, qint64 uid, const char *column, bool value);
    std::optional<qint64> move(qint64 fromFolderId, qint64 uid, const Folder &to);
    bool remove(qint64 folderId, qint64 uid);
    QList<Summary> search(const SearchFilter &filter);
    QList<Addr> suggest(qint64 accountId, const QString &q, int limit);

    // OAuth records; every token and code is kept as its SHA-256 only.
    void addCode(const QString &hash, const CodeGrant &grant);
    std::optional<CodeGrant> code(const QString &hash);
    void markCodeUsed(const QString &hash, qint64 sessionId);
    qint64 createSession(qint64 accountId, const QString &clientId, const QString &scope, const QString &refreshHash);
    void addAccessToken(const QString &hash, qint64 sessionId, qint64 expiresMs);
    std::optional<TokenOwner> sessionByRefresh(const QString &hash, QString *clientId = nullptr,
                                               QString *scope = nullptr);
    void setRefreshHash(qint64 sessionId, const QString &hash);
    std::optional<TokenOwner> validAccessToken(const QString &hash);
    std::optional<qint64> sessionOfAnyToken(const QString &hash);
    void revokeSession(qint64 sessionId);
    // Ends every session of the account (its access and refresh tokens stop working); answers
    // how many were still valid.
    int revokeSessionsOf(qint64 accountId);

private:
    Summary readSummary(Stmt &s, int first);
    void indexMessage(qint64 rowId, const ParsedMessage &parsed);
    void addContacts(const Folder &folder, const ParsedMessage &parsed, qint64 dateMs);

    const Clock &m_clock;
    Db m_db;
    QHash<qint64, std::vector<qint64>> m_order;
    QHash<qint64, QString> m_ownAddress;  // folder id -> message ids, newest first
};

// SHA-256 of a secret, hex; what the store keeps instead of the secret.
QString secretHash(const QString &secret);
// An FTS5 query that matches every word of `q` (the last one as a prefix), with every word quoted so
// that nothing typed can act as query syntax. Empty when `q` holds no word.
QString ftsQueryFor(const QString &q);
QJsonArray addressesJson(const QList<Addr> &list);

}  // namespace devserver

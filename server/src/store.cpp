/*
 * Keeps mail, contacts and sign-in state in one SQLite database and answers queries on them.
 * Parsed mail enters through addMessage(), which fills the message row, the body row, the search
 * index and the contacts, while triggers keep the folder counters in step. Summaries are read
 * through a shared column list that readSummary() decodes by position. The newest-first order of a
 * folder is cached in m_order, so code that inserts, deletes or moves messages must drop that
 * entry. open() has to run before the other methods, since it creates the tables. Revoking a
 * session also disables its access tokens.
 */
#include "store.h"

#include "html_tools.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace devserver {

namespace {

// open() runs this at each start, and IF NOT EXISTS leaves existing objects as they are: a column
// or trigger changed here does not reach a database that already has the old one. search() names
// messages_by_date and messages_by_account_date in INDEXED BY, so its statements fail to prepare
// if these are renamed. Moving an unread message takes one from total and unread in the old folder
// and adds one to both in the new; marking it read changes only unread.
const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, display_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  path TEXT NOT NULL, name TEXT NOT NULL, role TEXT NOT NULL DEFAULT '', selectable INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL DEFAULT 0, next_uid INTEGER NOT NULL DEFAULT 1,
  total INTEGER NOT NULL DEFAULT 0, unread INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, path));
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, folder_id INTEGER NOT NULL REFERENCES folders(id),
  uid INTEGER NOT NULL, date_ms INTEGER NOT NULL, date_text TEXT NOT NULL,
  subject TEXT NOT NULL, from_json TEXT NOT NULL, to_json TEXT NOT NULL, preview TEXT NOT NULL,
  size INTEGER NOT NULL, seen INTEGER NOT NULL DEFAULT 0, flagged INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0, draft INTEGER NOT NULL DEFAULT 0, has_attachment INTEGER NOT NULL DEFAULT 0,
  message_id TEXT NOT NULL, thread_id TEXT NOT NULL,
  UNIQUE(folder_id, uid));
CREATE INDEX IF NOT EXISTS messages_by_date ON messages(folder_id, date_ms DESC, uid DESC);
CREATE INDEX IF NOT EXISTS messages_by_account_date ON messages(account_id, date_ms DESC);
CREATE INDEX IF NOT EXISTS messages_by_message_id ON messages(folder_id, message_id) WHERE message_id <> '';
-- Small partial indexes let the search filters find the few matching rows without a folder scan.
CREATE INDEX IF NOT EXISTS messages_attached_in_folder ON messages(folder_id, date_ms DESC) WHERE has_attachment = 1;
CREATE INDEX IF NOT EXISTS messages_attached_in_account ON messages(account_id, date_ms DESC) WHERE has_attachment = 1;
CREATE INDEX IF NOT EXISTS messages_flagged_in_folder ON messages(folder_id, date_ms DESC) WHERE flagged = 1;
CREATE INDEX IF NOT EXISTS messages_flagged_in_account ON messages(account_id, date_ms DESC) WHERE flagged = 1;
CREATE INDEX IF NOT EXISTS messages_unread_in_folder ON messages(folder_id, date_ms DESC) WHERE seen = 0;
CREATE INDEX IF NOT EXISTS messages_unread_in_account ON messages(account_id, date_ms DESC) WHERE seen = 0;
CREATE TABLE IF NOT EXISTS bodies(
  message INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
  cc_json TEXT NOT NULL, bcc_json TEXT NOT NULL, reply_to_json TEXT NOT NULL, in_reply_to TEXT NOT NULL,
  references_json TEXT NOT NULL, attachments_json TEXT NOT NULL,
  html TEXT NOT NULL, html_width INTEGER NOT NULL, text TEXT NOT NULL, raw BLOB NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(subject, people, body, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS contacts(
  account_id INTEGER NOT NULL, address_lc TEXT NOT NULL, address TEXT NOT NULL, name TEXT NOT NULL,
  name_lc TEXT NOT NULL, weight INTEGER NOT NULL, last_ms INTEGER NOT NULL, PRIMARY KEY(account_id, address_lc));
CREATE TABLE IF NOT EXISTS auth_codes(
  hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL, client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL,
  challenge TEXT NOT NULL, scope TEXT NOT NULL, nonce TEXT NOT NULL, expires_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0, session_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, client_id TEXT NOT NULL, scope TEXT NOT NULL,
  refresh_hash TEXT UNIQUE, revoked INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS access_tokens(
  hash TEXT PRIMARY KEY, session_id INTEGER NOT NULL REFERENCES sessions(id), expires_ms INTEGER NOT NULL);

-- Folder counters follow every change of a message.
CREATE TRIGGER IF NOT EXISTS messages_ins AFTER INSERT ON messages BEGIN
  UPDATE folders SET total = total + 1, unread = unread + (NEW.seen = 0) WHERE id = NEW.folder_id;
END;
CREATE TRIGGER IF NOT EXISTS messages_del AFTER DELETE ON messages BEGIN
  UPDATE folders SET total = total - 1, unread = unread - (OLD.seen = 0) WHERE id = OLD.folder_id;
  DELETE FROM messages_fts WHERE rowid = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS messages_upd AFTER UPDATE OF seen, folder_id ON messages BEGIN
  UPDATE folders SET total = total - 1, unread = unread - (OLD.seen = 0) WHERE id = OLD.folder_id;
  UPDATE folders SET total = total + 1, unread = unread + (NEW.seen = 0) WHERE id = NEW.folder_id;
END;
)sql";

QString jsonText(const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

QJsonArray jsonArray(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

// Finds the root of the conversation: the first entry of the references, else the in-reply-to id,
// else the message's own id. A first message with id A and a reply whose references begin with A
// thus hash the same text and share a thread id. Sixteen hex digits are kept, 64 bits of the
// digest. With none of the three the result is empty.
QString threadIdFor(const ParsedMessage &p) {
    QString root = p.references.value(0);
    if (root.isEmpty())
        root = p.inReplyTo;
    if (root.isEmpty())
        root = p.messageId;
    if (root.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// Bcc is left out, so a text search does not find a message by its blind-copied recipients.
QString peopleText(const ParsedMessage &p) {
    QStringList parts;
    for (const auto *list : {&p.from, &p.to, &p.cc})
        for (const Addr &a : *list)
            parts << a.name << a.address;
    return parts.join(u' ');
}

// readSummary() reads these sixteen columns by position, and message() starts its own columns at
// 16, so a change here must be made in all three places. The statement around the list must use
// the aliases m for messages and f for folders.
const char *kSummaryColumns =
    "m.id, m.uid, f.path, m.subject, m.from_json, m.to_json, m.date_text, m.preview, m.size, m.seen, m.flagged, "
    "m.answered, m.draft, m.has_attachment, m.message_id, m.thread_id";

// Puts a backslash before LIKE's wildcards and before the backslash itself, so "a_b" becomes
// "a\_b" and matches a literal underscore. This works only with ESCAPE in the statement, as
// suggest() has it.
QString likePattern(const QString &s) {
    QString out;
    for (QChar c : s) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

// There is no salt: the same secret gives the same 64 hex digits, so the result can serve as a key
// that is looked up by equality.
QString secretHash(const QString &secret) {
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Turns typed text into an FTS5 query. Each chunk between spaces becomes a quoted phrase of its
// letter and digit runs, so re:foo bar gives "re foo" "bar"*. The quotes keep words such as OR and
// signs such as - from acting as operators, and phrases side by side must all match. The star
// makes the last word a prefix. Text without letters or digits gives an empty string, which
// search() takes as no text filter.
QString ftsQueryFor(const QString &q) {
    static const QRegularExpression word(QStringLiteral(R"re([\p{L}\p{N}]+)re"));
    QStringList terms;
    const QStringList chunks = q.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &chunk : chunks) {
        QStringList tokens;
        auto it = word.globalMatch(chunk);
        while (it.hasNext())
            tokens << it.next().captured();
        if (!tokens.isEmpty())
            terms << u'"' + tokens.join(u' ') + u'"';
    }
    if (terms.isEmpty())
        return {};
    terms.last() += u'*';
    return terms.join(u' ');
}

QJsonArray addressesJson(const QList<Addr> &list) {
    QJsonArray out;
    for (const Addr &a : list)
        out.append(QJsonObject{{QStringLiteral("address"), a.address}, {QStringLiteral("name"), a.name}});
    return out;
}

void Store::open(const QString &path) {
    m_db.open(path);
    m_db.exec(kSchema);
    // Codes and tokens that can no longer be used are dropped at start.
    auto s = m_db.prepare("DELETE FROM auth_codes WHERE expires_ms < ?1");
    // The cut-off lies one day behind the clock, so rows that expired within the last 24 hours
    // stay. code() and sessionOfAnyToken() can still find those, as neither looks at the expiry.
    s.bind(1, m_clock.nowMs() - 24 * 3600 * 1000LL).run();
    auto t = m_db.prepare("DELETE FROM access_tokens WHERE expires_ms < ?1");
    t.bind(1, m_clock.nowMs() - 24 * 3600 * 1000LL).run();
}

QString Store::meta(const QString &key) {
    auto s = m_db.prepare("SELECT value FROM meta WHERE key = ?1");
    s.bind(1, key);
    return s.step() ? s.text(0) : QString();
}

void Store::setMeta(const QString &key, const QString &value) {
    auto s = m_db.prepare("INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
    s.bind(1, key).bind(2, value).run();
}

// An existing account is returned with its stored display name; the displayName given here is then
// ignored.
qint64 Store::ensureAccount(const QString &email, const QString &displayName) {
    if (auto a = accountByEmail(email))
        return a->id;
    auto s = m_db.prepare("INSERT INTO accounts(email, display_name) VALUES(?1, ?2)");
    s.bind(1, email).bind(2, displayName).run();
    return m_db.lastInsertId();
}

std::optional<Account> Store::accountByEmail(const QString &email) {
    auto s = m_db.prepare("SELECT id, email, display_name FROM accounts WHERE email = ?1");
    s.bind(1, email.trimmed());
    if (!s.step())
        return std::nullopt;
    return Account{s.i64(0), s.text(1), s.text(2)};
}

std::optional<Account> Store::accountById(qint64 id) {
    auto s = m_db.prepare("SELECT id, email, display_name FROM accounts WHERE id = ?1");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return Account{s.i64(0), s.text(1), s.text(2)};
}

QList<Account> Store::accounts() {
    QList<Account> out;
    auto s = m_db.prepare("SELECT id, email, display_name FROM accounts ORDER BY id");
    while (s.step())
        out.append(Account{s.i64(0), s.text(1), s.text(2)});
    return out;
}

QSet<QString> Store::localDomains() {
    QSet<QString> out;
    for (const Account &a : accounts())
        out.insert(a.email.section(u'@', 1).toLower());
    return out;
}

// An existing folder is returned untouched, whatever name, role and selectable say. The lookup
// goes through folderByPath(), so "inbox" finds a stored INBOX.
qint64 Store::ensureFolder(qint64 accountId, const QString &path, const QString &name, const QString &role,
                           bool selectable) {
    if (auto f = folderByPath(accountId, path))
        return f->id;
    // New folders go last; the first of an account gets position 1, because COALESCE turns the
    // missing maximum into 0.
    auto pos = m_db.prepare("SELECT COALESCE(MAX(position), 0) + 1 FROM folders WHERE account_id = ?1");
    pos.bind(1, accountId);
    pos.step();
    const qint64 position = pos.i64(0);
    auto s = m_db.prepare(
        "INSERT INTO folders(account_id, path, name, role, selectable, position) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, accountId).bind(2, path).bind(3, name).bind(4, role).bind(5, selectable).bind(6, position).run();
    return m_db.lastInsertId();
}

// Reads by position in the order of FOLDER_COLUMNS; reordering one without the other puts values
// in the wrong fields.
static Folder readFolder(Stmt &s) {
    Folder f;
    f.id = s.i64(0);
    f.accountId = s.i64(1);
    f.path = s.text(2);
    f.name = s.text(3);
    f.role = s.text(4);
    f.selectable = s.i64(5) != 0;
    f.total = s.i64(6);
    f.unread = s.i64(7);
    return f;
}

#define FOLDER_COLUMNS "id, account_id, path, name, role, selectable, total, unread"

QList<Folder> Store::folders(qint64 accountId) {
    QList<Folder> out;
    auto s = m_db.prepare("SELECT " FOLDER_COLUMNS " FROM folders WHERE account_id = ?1 ORDER BY position");
    s.bind(1, accountId);
    while (s.step())
        out.append(readFolder(s));
    return out;
}

std::optional<Folder> Store::folderByPath(qint64 accountId, const QString &path) {
    auto s = m_db.prepare("SELECT " FOLDER_COLUMNS " FROM folders WHERE account_id = ?1 AND path = ?2");
    // As in IMAP, the name INBOX is not case-sensitive.
    const bool inbox = path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0;
    // Only a path equal to INBOX as a whole is folded; others, such as inbox/Work, are compared as
    // given.
    s.bind(1, accountId).bind(2, inbox ? QStringLiteral("INBOX") : path);
    if (!s.step())
        return std::nullopt;
    return readFolder(s);
}

// If several folders share a role, the one with the lowest position wins. An empty role is refused
// because it is the column's default and would match some folder without a special role.
std::optional<Folder> Store::folderByRole(qint64 accountId, const QString &role) {
    auto s = m_db.prepare(
        "SELECT " FOLDER_COLUMNS " FROM folders WHERE account_id = ?1 AND role = ?2 ORDER BY position LIMIT 1");
    s.bind(1, accountId).bind(2, role);
    if (role.isEmpty() || !s.step())
        return std::nullopt;
    return readFolder(s);
}

std::optional<Folder> Store::folderById(qint64 id) {
    auto s = m_db.prepare("SELECT " FOLDER_COLUMNS " FROM folders WHERE id = ?1");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readFolder(s);
}

// Stores one parsed message and returns its uid in the folder. keepUid 0 asks for a new uid,
// another value is used as it is; arrivalMs 0 means now. The messages row must be written first,
// since the body and search rows are keyed by its id.
qint64 Store::addMessage(const Folder &folder, const QByteArray &raw, const ParsedMessage &p, const Flags &flags,
                         qint64 arrivalMs, qint64 keepUid) {
    qint64 uid = keepUid;
    if (uid == 0) {
        // RETURNING sees the row after the update, hence the minus one: with next_uid at 7 the
        // column becomes 8 and the message gets 7. As the counter only grows, it does not hand out
        // the uid of a deleted message again.
        auto next = m_db.prepare("UPDATE folders SET next_uid = next_uid + 1 WHERE id = ?1 RETURNING next_uid - 1");
        next.bind(1, folder.id);
        if (!next.step())
            throw DbError("no such folder");
        uid = next.i64(0);
        next.run();
    }

    if (arrivalMs == 0)
        arrivalMs = m_clock.nowMs();
    // A message without a date is filed under its arrival time in UTC. date_ms holds the instant
    // used for sorting, while date_text keeps the declared offset: 10:00+02:00 sorts as 08:00 UTC
    // but is stored as 10:00+02:00.
    const QDateTime date = p.date.value_or(QDateTime::fromMSecsSinceEpoch(arrivalMs, Qt::UTC));
    bool hasAttachment = false;
    // Inline parts do not set the flag, though attachments_json below lists them as well.
    for (const auto &a : p.attachments)
        hasAttachment |= !a.isInline;

    auto s = m_db.prepare(
        "INSERT INTO messages(account_id, folder_id, uid, date_ms, date_text, subject, from_json, to_json, preview, "
        "size, seen, flagged, answered, draft, has_attachment, message_id, thread_id) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    s.bind(1, folder.accountId)
        .bind(2, folder.id)
        .bind(3, uid)
        .bind(4, date.toMSecsSinceEpoch())
        .bind(5, date.toString(Qt::ISODate))
        .bind(6, p.subject)
        .bind(7, jsonText(addressesJson(p.from)))
        .bind(8, jsonText(addressesJson(p.to)))
        .bind(9, previewOf(p.text))
        .bind(10, qint64(raw.size()))
        .bind(11, flags.seen)
        .bind(12, flags.flagged)
        .bind(13, flags.answered)
        .bind(14, flags.draft)
        .bind(15, hasAttachment)
        .bind(16, p.messageId)
        .bind(17, threadIdFor(p))
        .run();
    // bodies.message and the FTS rowid both take this value: message() joins on the first, and
    // search() and the delete trigger rely on the second.
    const qint64 rowId = m_db.lastInsertId();
    m_order.remove(folder.id);

    QJsonArray attachments;
    for (const auto &a : p.attachments)
        attachments.append(QJsonObject{{QStringLiteral("id"), a.id},
                                       {QStringLiteral("filename"), a.filename},
                                       {QStringLiteral("contentType"), a.contentType},
                                       {QStringLiteral("size"), a.size},
                                       {QStringLiteral("inline"), a.isInline},
                                       {QStringLiteral("contentId"), a.contentId}});
    auto b = m_db.prepare(
        "INSERT INTO bodies(message, cc_json, bcc_json, reply_to_json, in_reply_to, references_json, "
        "attachments_json, html, html_width, text, raw) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    b.bind(1, rowId)
        .bind(2, jsonText(addressesJson(p.cc)))
        .bind(3, jsonText(addressesJson(p.bcc)))
        .bind(4, jsonText(addressesJson(p.replyTo)))
        .bind(5, p.inReplyTo)
        .bind(6, jsonText(QJsonArray::fromStringList(p.references)))
        .bind(7, jsonText(attachments))
        .bind(8, p.html)
        .bind(9, declaredWidth(p.html))
        .bind(10, p.text)
        .bindBlob(11, raw)
        .run();
    indexMessage(rowId, p);
    addContacts(folder, p, date.toMSecsSinceEpoch());
    return uid;
}

// Swaps the content under an unchanged uid, so a client's folder and uid still lead to the
// message. The old row has to go first because (folder_id, uid) is unique. Passing the uid on
// leaves next_uid alone, and the 0 before it makes an undated message count as arriving now.
void Store::replaceMessage(const Folder &folder, qint64 uid, const QByteArray &raw, const ParsedMessage &p,
                           const Flags &flags) {
    auto del = m_db.prepare("DELETE FROM messages WHERE folder_id = ?1 AND uid = ?2");
    del.bind(1, folder.id).bind(2, uid).run();
    if (m_db.changes() == 0)
        throw DbError("no such message");
    m_order.remove(folder.id);
    addMessage(folder, raw, p, flags, 0, uid);
}

// Only the first 65536 UTF-16 units of the body are indexed, so a text search does not find words
// beyond them.
void Store::indexMessage(qint64 rowId, const ParsedMessage &p) {
    auto s = m_db.prepare("INSERT INTO messages_fts(rowid, subject, people, body) VALUES(?1, ?2, ?3, ?4)");
    s.bind(1, rowId).bind(2, p.subject).bind(3, peopleText(p)).bind(4, p.text.left(64 * 1024)).run();
}

// Collects addresses for suggest(): the recipients of sent mail, the sender of other mail, and
// nothing from junk, drafts or trash. Weights add up over messages, so two mails sent to a person
// and one received give 3 + 3 + 1 = 7.
void Store::addContacts(const Folder &folder, const ParsedMessage &p, qint64 dateMs) {
    if (folder.role == QStringLiteral("junk") || folder.role == QStringLiteral("drafts") ||
        folder.role == QStringLiteral("trash"))
        return;
    // The first call for an account creates an empty entry, which is then filled, so later
    // messages need no account query. The address is kept in lower case to compare with lc below.
    QString &own = m_ownAddress[folder.accountId];
    if (own.isEmpty())
        if (auto account = accountById(folder.accountId))
            own = account->email.toLower();
    QList<Addr> people;
    if (folder.role == QStringLiteral("sent"))
        people = p.to + p.cc + p.bcc;
    else
        people = p.from;
    // For a known address, last_ms takes the later time, so importing old mail does not set it
    // back, and an empty name does not erase a stored one. The address column is not in the
    // update, so it keeps the spelling first seen.
    auto s = m_db.prepare(
        "INSERT INTO contacts(account_id, address_lc, address, name, name_lc, weight, last_ms) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(account_id, address_lc) DO UPDATE SET "
        "weight = weight + excluded.weight, last_ms = MAX(last_ms, excluded.last_ms), "
        "name = CASE WHEN excluded.name <> '' THEN excluded.name ELSE name END, "
        "name_lc = CASE WHEN excluded.name <> '' THEN excluded.name_lc ELSE name_lc END");
    for (const Addr &a : people) {
        const QString lc = a.address.toLower();
        if (lc.isEmpty() || lc == own)
            continue;
        // Writing to someone counts more than receiving from them.
        const int weight = folder.role == QStringLiteral("sent") ? 3 : 1;
        s.bind(1, folder.accountId).bind(2, lc).bind(3, a.address).bind(4, a.name).bind(5, a.name.toLower());
        s.bind(6, weight).bind(7, dateMs).run();
    }
}

Summary Store::readSummary(Stmt &s, int c) {
    Summary r;
    r.id = s.i64(c + 0);
    r.uid = s.i64(c + 1);
    r.folder = s.text(c + 2);
    r.subject = s.text(c + 3);
    r.from = jsonArray(s.text(c + 4));
    r.to = jsonArray(s.text(c + 5));
    r.date = s.text(c + 6);
    r.preview = s.text(c + 7);
    r.size = s.i64(c + 8);
    r.flags = Flags{s.i64(c + 9) != 0, s.i64(c + 10) != 0, s.i64(c + 11) != 0, s.i64(c + 12) != 0};
    r.hasAttachment = s.i64(c + 13) != 0;
    r.messageId = s.text(c + 14);
    r.threadId = s.text(c + 15);
    return r;
}

QList<Summary> Store::page(qint64 folderId, int limit, qint64 offset) {
    // The folder's order (newest first) is kept in memory, like the message sequence numbers of a
    // mail server, so that a page at any offset costs the same. Any insert, move or delete in the
    // folder drops it; flag changes do not change the order.
    auto it = m_order.find(folderId);
    if (it == m_order.end()) {
        std::vector<qint64> ids;
        auto s = m_db.prepare("SELECT id FROM messages WHERE folder_id = ?1 ORDER BY date_ms DESC, uid DESC");
        s.bind(1, folderId);
        while (s.step())
            ids.push_back(s.i64(0));
        it = m_order.insert(folderId, std::move(ids));
    }
    const std::vector<qint64> &ids = *it;
    QList<Summary> out;
    if (offset >= qint64(ids.size()))
        return out;
    // The last page is cut to what is left: with 120 ids, offset 100 and limit 50, count is 20.
    // One placeholder is then written for each id.
    const qsizetype count = std::min<qsizetype>(limit, qsizetype(ids.size()) - offset);
    QByteArray sql = QByteArray("SELECT ") + kSummaryColumns +
                     " FROM messages m JOIN folders f ON f.id = m.folder_id WHERE m.id IN (";
    for (qsizetype i = 0; i < count; ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    auto s = m_db.prepare(sql.constData());
    // IN promises no row order, so each id is mapped to its place on the page and its row is
    // written there. Places whose id was not found keep a default row, which the check after the
    // loop removes by its id of 0.
    QHash<qint64, qsizetype> position;
    for (qsizetype i = 0; i < count; ++i) {
        s.bind(int(i + 1), ids[size_t(offset + i)]);
        position.insert(ids[size_t(offset + i)], i);
    }
    out.resize(count);
    qsizetype found = 0;
    while (s.step()) {
        Summary row = readSummary(s, 0);
        out[position.value(row.id)] = std::move(row);
        ++found;
    }
    if (found != count) {  // changed underneath: rebuild the order next time
        m_order.remove(folderId);
        out.removeIf([](const Summary &r) { return r.id == 0; });
    }
    return out;
}

// The inner join on bodies means that a message without a body row counts as not found.
std::optional<FullMessage> Store::message(qint64 folderId, qint64 uid) {
    static const QByteArray sql =
        QByteArray("SELECT ") + kSummaryColumns +
        ", m.account_id, b.cc_json, b.bcc_json, b.reply_to_json, b.in_reply_to, b.references_json, "
        "b.attachments_json, b.html, b.html_width, b.text, b.raw "
        "FROM messages m JOIN folders f ON f.id = m.folder_id JOIN bodies b ON b.message = m.id "
        "WHERE m.folder_id = ?1 AND m.uid = ?2";
    auto s = m_db.prepare(sql.constData());
    s.bind(1, folderId).bind(2, uid);
    if (!s.step())
        return std::nullopt;
    FullMessage m;
    m.summary = readSummary(s, 0);
    m.accountId = s.i64(16);
    m.cc = jsonArray(s.text(17));
    m.bcc = jsonArray(s.text(18));
    m.replyTo = jsonArray(s.text(19));
    m.inReplyTo = s.text(20);
    for (const auto &v : jsonArray(s.text(21)))
        m.references.append(v.toString());
    m.attachments = jsonArray(s.text(22));
    m.html = s.text(23);
    m.htmlWidth = int(s.i64(24));
    m.text = s.text(25);
    m.raw = s.blob(26);
    return m;
}

bool Store::hasMessageId(qint64 folderId, const QString &messageId) {
    if (messageId.isEmpty())
        return false;
    // The message_id <> '' condition repeats the test above because SQLite can use the partial
    // index messages_by_message_id only when the statement itself implies the index's condition.
    auto s = m_db.prepare("SELECT 1 FROM messages WHERE folder_id = ?1 AND message_id = ?2 AND message_id <> ''");
    s.bind(1, folderId).bind(2, messageId);
    return s.step();
}

std::optional<Flags> Store::flags(qint64 folderId, qint64 uid) {
    auto s = m_db.prepare("SELECT seen, flagged, answered, draft FROM messages WHERE folder_id = ?1 AND uid = ?2");
    s.bind(1, folderId).bind(2, uid);
    if (!s.step())
        return std::nullopt;
    return Flags{s.i64(0) != 0, s.i64(1) != 0, s.i64(2) != 0, s.i64(3) != 0};
}

// Setting seen fires the messages_upd trigger, which corrects the unread counter; the other flags
// do not. Writing the value already stored still returns true, so false means that no such message
// exists.
bool Store::setFlag(qint64 folderId, qint64 uid, const char *column, bool value) {
    // `column` is one of the fixed flag names chosen by the caller, never client text.
    const QByteArray sql = QByteArray("UPDATE messages SET ") + column + " = ?3 WHERE folder_id = ?1 AND uid = ?2";
    auto s = m_db.prepare(sql.constData());
    s.bind(1, folderId).bind(2, uid).bind(3, value).run();
    return m_db.changes() > 0;
}

// Gives the message a new uid in the target folder, since each folder counts its own. The row id
// stays, so the body and the search entry need no change, and the trigger moves the counters. A
// missing target gives nullopt, and a move within one folder keeps the uid and changes nothing.
std::optional<qint64> Store::move(qint64 fromFolderId, qint64 uid, const Folder &to) {
    if (fromFolderId == to.id)
        return uid;
    m_order.remove(fromFolderId);
    m_order.remove(to.id);
    return m_db.transaction([&]() -> std::optional<qint64> {
        auto next = m_db.prepare("UPDATE folders SET next_uid = next_uid + 1 WHERE id = ?1 RETURNING next_uid - 1");
        next.bind(1, to.id);
        if (!next.step())
            return std::nullopt;
        const qint64 newUid = next.i64(0);
        next.run();
        auto s = m_db.prepare("UPDATE messages SET folder_id = ?3, uid = ?4 WHERE folder_id = ?1 AND uid = ?2");
        s.bind(1, fromFolderId).bind(2, uid).bind(3, to.id).bind(4, newUid).run();
        if (m_db.changes() == 0)
            throw DbError("gone");  // rolls the uid counter back
        return newUid;
    });
}

// The delete trigger lowers the folder counters and removes the search entry, so neither is done
// here.
bool Store::remove(qint64 folderId, qint64 uid) {
    m_order.remove(folderId);
    auto s = m_db.prepare("DELETE FROM messages WHERE folder_id = ?1 AND uid = ?2");
    s.bind(1, folderId).bind(2, uid).run();
    return m_db.changes() > 0;
}

QList<Summary> Store::search(const SearchFilter &f) {
    // The statement is assembled from fixed fragments only; every value is a bound parameter.
    // A text search without flag filters walks the folder newest first and stops at `limit` hits:
    // quick for common words, bounded for rare ones. Flag filters have small indexes of their own.
    const bool byDate = !f.ftsQuery.isEmpty() && !f.unread && !f.starred && !f.hasAttachment;
    QByteArray sql = QByteArray("SELECT ") + kSummaryColumns + " FROM messages m ";
    if (byDate)
        sql += f.folderId ? "INDEXED BY messages_by_date " : "INDEXED BY messages_by_account_date ";
    sql += "JOIN folders f ON f.id = m.folder_id ";
    // A search over the whole account skips junk and trash; these are searched only when their
    // folder is given.
    sql += f.folderId ? "WHERE m.folder_id = ?2 " : "WHERE m.account_id = ?1 AND f.role NOT IN ('junk', 'trash') ";
    if (!f.ftsQuery.isEmpty())
        sql += "AND m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?3) ";
    if (f.unread)
        sql += "AND m.seen = 0 ";
    if (f.starred)
        sql += "AND m.flagged = 1 ";
    if (f.hasAttachment)
        sql += "AND m.has_attachment = 1 ";
    sql += "ORDER BY m.date_ms DESC, m.id DESC LIMIT ?4";
    auto s = m_db.prepare(sql.constData());
    // The parameters are numbered, so the statement holds either ?1 or ?2 and only that one is
    // bound.
    if (f.folderId)
        s.bind(2, *f.folderId);
    else
        s.bind(1, f.accountId);
    if (!f.ftsQuery.isEmpty())
        s.bind(3, f.ftsQuery);
    s.bind(4, qint64(f.limit));
    QList<Summary> out;
    while (s.step())
        out.append(readSummary(s, 0));
    return out;
}

QList<Addr> Store::suggest(qint64 accountId, const QString &q, int limit) {
    const QString needle = likePattern(q.trimmed().toLower());
    auto s = m_db.prepare(
        "SELECT address, name FROM contacts WHERE account_id = ?1 AND "
        "(address_lc LIKE ?2 || '%' ESCAPE '\\' OR name_lc LIKE ?2 || '%' ESCAPE '\\' "
        " OR name_lc LIKE '% ' || ?2 || '%' ESCAPE '\\' OR address_lc LIKE '%@' || ?2 || '%' ESCAPE '\\' "
        " OR address_lc LIKE '%.' || ?2 || '%' ESCAPE '\\') "
        "ORDER BY (name_lc LIKE ?2 || '%' ESCAPE '\\' OR address_lc LIKE ?2 || '%' ESCAPE '\\') DESC, "
        "weight DESC, last_ms DESC, address_lc LIMIT ?3");
    s.bind(1, accountId).bind(2, needle).bind(3, qint64(limit));
    // The statement returns address before name, while Addr has name first, hence the swapped
    // indexes.
    QList<Addr> out;
    while (s.step())
        out.append(Addr{s.text(1), s.text(0)});
    return out;
}

void Store::addCode(const QString &hash, const CodeGrant &g) {
    auto s = m_db.prepare(
        "INSERT INTO auth_codes(hash, account_id, client_id, redirect_uri, challenge, scope, nonce, expires_ms) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, hash).bind(2, g.accountId).bind(3, g.clientId).bind(4, g.redirectUri).bind(5, g.challenge);
    s.bind(6, g.scope).bind(7, g.nonce).bind(8, g.expiresMs).run();
}

// Used and expired codes are returned too, so the caller has to check both. For a used code the
// session id tells which session it opened.
std::optional<CodeGrant> Store::code(const QString &hash) {
    auto s = m_db.prepare(
        "SELECT account_id, client_id, redirect_uri, challenge, scope, nonce, expires_ms, used, session_id "
        "FROM auth_codes WHERE hash = ?1");
    s.bind(1, hash);
    if (!s.step())
        return std::nullopt;
    return CodeGrant{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.i64(6), s.i64(7) != 0,
                     s.i64(8)};
}

// The session must be created first, because its id is stored together with the mark.
void Store::markCodeUsed(const QString &hash, qint64 sessionId) {
    auto s = m_db.prepare("UPDATE auth_codes SET used = 1, session_id = ?2 WHERE hash = ?1");
    s.bind(1, hash).bind(2, sessionId).run();
}

qint64 Store::createSession(qint64 accountId, const QString &clientId, const QString &scope,
                            const QString &refreshHash) {
    auto s = m_db.prepare(
        "INSERT INTO sessions(account_id, client_id, scope, refresh_hash, created_ms) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bind(1, accountId).bind(2, clientId).bind(3, scope).bind(4, refreshHash).bind(5, m_clock.nowMs()).run();
    return m_db.lastInsertId();
}

void Store::addAccessToken(const QString &hash, qint64 sessionId, qint64 expiresMs) {
    auto s = m_db.prepare("INSERT INTO access_tokens(hash, session_id, expires_ms) VALUES(?1, ?2, ?3)");
    s.bind(1, hash).bind(2, sessionId).bind(3, expiresMs).run();
}

// Revoked sessions are not found, and no expiry is checked for refresh tokens. clientId and scope
// may be null; they are left unchanged when nothing is found.
std::optional<TokenOwner> Store::sessionByRefresh(const QString &hash, QString *clientId, QString *scope) {
    auto s = m_db.prepare(
        "SELECT account_id, id, client_id, scope FROM sessions WHERE refresh_hash = ?1 AND revoked = 0");
    s.bind(1, hash);
    if (!s.step())
        return std::nullopt;
    if (clientId)
        *clientId = s.text(2);
    if (scope)
        *scope = s.text(3);
    return TokenOwner{s.i64(0), s.i64(1)};
}

// Overwriting the hash is what ends the old refresh token: it no longer matches in
// sessionByRefresh() or sessionOfAnyToken(). Access tokens of the session are not touched.
void Store::setRefreshHash(qint64 sessionId, const QString &hash) {
    auto s = m_db.prepare("UPDATE sessions SET refresh_hash = ?2 WHERE id = ?1");
    s.bind(1, sessionId).bind(2, hash).run();
}

// The join checks the session at each use, so revoking it stops its access tokens without a change
// to their rows. The comparison is strict: a token whose expiry equals the current time is already
// refused.
std::optional<TokenOwner> Store::validAccessToken(const QString &hash) {
    auto s = m_db.prepare(
        "SELECT s.account_id, s.id FROM access_tokens t JOIN sessions s ON s.id = t.session_id "
        "WHERE t.hash = ?1 AND s.revoked = 0 AND t.expires_ms > ?2");
    s.bind(1, hash).bind(2, m_clock.nowMs());
    if (!s.step())
        return std::nullopt;
    return TokenOwner{s.i64(0), s.i64(1)};
}

// Takes the hash of an access or a refresh token and ignores expiry and revocation, so the session
// behind an outdated access token can still be found while its row exists.
std::optional<qint64> Store::sessionOfAnyToken(const QString &hash) {
    auto a = m_db.prepare("SELECT session_id FROM access_tokens WHERE hash = ?1");
    a.bind(1, hash);
    if (a.step())
        return a.i64(0);
    auto r = m_db.prepare("SELECT id FROM sessions WHERE refresh_hash = ?1");
    r.bind(1, hash);
    if (r.step())
        return r.i64(0);
    return std::nullopt;
}

// Returns how many sessions were live before the call. They are counted first because the update
// also matches sessions already revoked, so its own row count would be too high.
int Store::revokeSessionsOf(qint64 accountId) {
    auto c = m_db.prepare("SELECT COUNT(*) FROM sessions WHERE account_id = ?1 AND revoked = 0");
    c.bind(1, accountId);
    const int count = c.step() ? int(c.i64(0)) : 0;
    auto s = m_db.prepare("UPDATE sessions SET revoked = 1 WHERE account_id = ?1");
    s.bind(1, accountId).run();
    return count;
}

// The row stays and only the mark changes; sessionByRefresh() and validAccessToken() filter on it.
// Repeating the call does no harm.
void Store::revokeSession(qint64 sessionId) {
    auto s = m_db.prepare("UPDATE sessions SET revoked = 1 WHERE id = ?1");
    s.bind(1, sessionId).run();
}

}  // namespace devserver

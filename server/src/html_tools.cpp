#include "html_tools.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace devserver {

namespace {
const QString kTransparentPixel =
    QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

namespace {

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool startsWithAt(const QString &s, qsizetype at, QLatin1StringView what) {
    return QStringView(s).mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

}  // namespace

namespace {

// One attribute of a tag as the tokenizer read it: [start, end) covers the white space before it,
// its name and its value; the name and value are views into the markup.
struct Attribute {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringView name;
    QStringView value;
};

// A start or end tag read from "<" up to its ">".
struct Tag {
    qsizetype end = 0;  // just past the ">" (or the end of the text when not closed)
    QStringView name;
    bool endTag = false;
    bool closed = false;  // false: cut off by the end of the text
    QList<Attribute> attributes;
    QStringView trailing;  // white space and "/" between the last attribute and ">"
};

// What starts at a "<": the markup a browser's tokenizer reads there.
enum class Markup { Comment, Declaration, Text, Tag };

Markup markupAt(const QString &html, qsizetype i) {
    const qsizetype n = html.size();
    if (startsWithAt(html, i, QLatin1StringView("<!--")))
        return Markup::Comment;
    const bool endTag = i + 1 < n && html[i + 1] == u'/';
    const qsizetype j = i + (endTag ? 2 : 1);
    if (i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?' || (endTag && j < n && !html[j].isLetter())))
        return Markup::Declaration;
    if (j >= n || !html[j].isLetter())
        return Markup::Text;
    return Markup::Tag;
}

// The end of a comment starting at i: a browser may end one earlier than it seems ("<!-->",
// "--!>"); an unclosed one runs to the end of the text.
qsizetype commentEnd(const QString &html, qsizetype i) {
    qsizetype close = html.indexOf(QLatin1StringView("-->"), i + 2);
    const qsizetype bang = html.indexOf(QLatin1StringView("--!>"), i + 2);
    if (close < 0 || (bang >= 0 && bang < close))
        close = bang < 0 ? -1 : bang + 1;
    return close < 0 ? html.size() : close + 3;
}

// The end of a doctype, processing instruction or broken end tag: the next ">".
qsizetype declarationEnd(const QString &html, qsizetype i) {
    const qsizetype gt = html.indexOf(u'>', i + 1);
    return gt < 0 ? html.size() : gt + 1;
}

// Reads the tag at i (markupAt(html, i) == Markup::Tag): quotes are respected, a tag name ends at
// white space, "/" or ">", and an attribute name has at least one character, even "=" or a quote.
Tag readTag(const QString &html, qsizetype i) {
    const qsizetype n = html.size();
    Tag tag;
    tag.endTag = html[i + 1] == u'/';
    qsizetype j = i + (tag.endTag ? 2 : 1);
    const qsizetype nameStart = j;
    while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>')
        ++j;
    tag.name = QStringView(html).mid(nameStart, j - nameStart);
    while (j < n) {
        const qsizetype attrStart = j;
        while (j < n && (isSpace(html[j]) || html[j] == u'/'))
            ++j;
        if (j >= n)
            break;
        if (html[j] == u'>') {
            tag.trailing = QStringView(html).mid(attrStart, j - attrStart);
            tag.closed = true;
            ++j;
            break;
        }
        Attribute a;
        a.start = attrStart;
        const qsizetype attrName = j;
        ++j;
        while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>' && html[j] != u'=')
            ++j;
        a.name = QStringView(html).mid(attrName, j - attrName);
        qsizetype k = j;
        while (k < n && isSpace(html[k]))
            ++k;
        if (k < n && html[k] == u'=') {
            ++k;
            while (k < n && isSpace(html[k]))
                ++k;
            if (k < n && (html[k] == u'"' || html[k] == u'\'')) {
                const qsizetype quoteEnd = html.indexOf(html[k], k + 1);
                a.value = QStringView(html).mid(k + 1, (quoteEnd < 0 ? n : quoteEnd) - k - 1);
                k = quoteEnd < 0 ? n : quoteEnd + 1;
            } else {
                const qsizetype valueStart = k;
                while (k < n && !isSpace(html[k]) && html[k] != u'>')
                    ++k;
                a.value = QStringView(html).mid(valueStart, k - valueStart);
            }
            j = k;
        }
        a.end = j;
        tag.attributes.append(a);
    }
    tag.end = j;
    return tag;
}

// The end of a raw-text element's content (script, style) starting at from: its end tag, whose
// name must end there, or the end of the text.
qsizetype rawTextEnd(const QString &html, qsizetype from, QLatin1StringView endTag) {
    const qsizetype n = html.size();
    qsizetype close = from;
    for (;;) {
        close = html.indexOf(endTag, close, Qt::CaseInsensitive);
        const qsizetype after = close + endTag.size();
        if (close < 0 || after >= n || isSpace(html[after]) || html[after] == u'>' || html[after] == u'/')
            break;
        close = after;
    }
    return close < 0 ? n : close;
}

}  // namespace

// Reads the markup the way an HTML tokenizer splits it into tags, so that no spelling a browser
// would read as a script or a handler gets past: script elements go with their content (an
// unclosed one up to the end), on* attributes go from every tag, comments and doctypes go, and
// every "<" that starts no tag is written as "&lt;", so that the pieces around a removed element
// can never join into a new tag. Cleaning what was cleaned changes nothing.
QString stripScripts(const QString &html) {
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c != u'<') {
            out += c;
            ++i;
            continue;
        }
        switch (markupAt(html, i)) {
        case Markup::Comment:
            i = commentEnd(html, i);
            continue;
        case Markup::Declaration:
            i = declarationEnd(html, i);
            continue;
        case Markup::Text:
            // A "<" that starts no tag is text, written so that it can never start one later.
            out += QStringLiteral("&lt;");
            ++i;
            continue;
        case Markup::Tag:
            break;
        }
        const Tag tag = readTag(html, i);
        if (tag.name.contains(u'<')) {
            out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        if (!tag.closed) {
            // A tag cut off by the end of the text is no tag for a browser either.
            break;
        }
        if (tag.name.compare(QLatin1StringView("script"), Qt::CaseInsensitive) == 0) {
            i = tag.end;
            if (!tag.endTag) {
                // The element and everything in it, up to its end tag (or the end of the text).
                const qsizetype close = rawTextEnd(html, i, QLatin1StringView("</script"));
                i = close >= n ? n : declarationEnd(html, close);
            }
            continue;
        }
        out += u'<';
        if (tag.endTag)
            out += u'/';
        out += tag.name;
        bool separate = false;  // a handler was dropped: the next attribute needs white space before it
        for (const Attribute &a : tag.attributes) {
            // A name that starts with "=" (what follows a value directly: a="b"="c") means nothing,
            // and once a handler before it is gone it would read as the previous attribute's value.
            if (a.name.startsWith(QLatin1StringView("on"), Qt::CaseInsensitive) || a.name.startsWith(u'=')) {
                separate = true;
                continue;
            }
            // Even a "/" needs white space before it: after an unquoted value it would join it.
            if (separate && !isSpace(html[a.start]))
                out += u' ';
            separate = false;
            out += QStringView(html).mid(a.start, a.end - a.start);
        }
        if (separate && !tag.trailing.isEmpty() && !isSpace(tag.trailing.front()))
            out += u' ';
        out += tag.trailing;
        out += u'>';
        i = tag.end;
    }
    return out;
}

QString htmlToText(const QString &html) {
    static const QRegularExpression dropped(QStringLiteral(R"re(<(style|head|script|title)\b[^>]*>.*?</\1\s*>)re"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral(R"re(<(br|/p|/div|/tr|/h[1-6]|/li)\b[^>]*>)re"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral(R"re(<[^>]*>)re"));
    static const QRegularExpression blanks(QStringLiteral(R"re([ \t\r\f]+)re"));
    static const QRegularExpression lines(QStringLiteral(R"re(\n\s*\n+)re"));
    QString s = html;
    s.remove(dropped);
    s.replace(breaks, QStringLiteral("\n"));
    s.remove(tags);
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&middot;"), QStringLiteral("·"));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    s.replace(blanks, QStringLiteral(" "));
    s.replace(lines, QStringLiteral("\n\n"));
    return s.trimmed();
}

int declaredWidth(const QString &html) {
    static const QRegularExpression element(QStringLiteral(R"re(<(table|div|td|center|body)\b([^>]*)>)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attr(QStringLiteral(R"re(\bwidth\s*=\s*["']?\s*(\d{2,4})\s*(px)?\s*["'\s>/]|\bwidth\s*=\s*(\d{2,4})$)re"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression css(QStringLiteral(R"re((?:^|[;\s"'])(?:max-)?width\s*:\s*(\d{2,4})px)re"),
                                        QRegularExpression::CaseInsensitiveOption);
    int best = 0;
    auto it = element.globalMatch(html);
    while (it.hasNext()) {
        const QString attrs = it.next().captured(2);
        auto a = attr.match(attrs);
        if (a.hasMatch())
            best = std::max(best, (a.captured(1).isEmpty() ? a.captured(3) : a.captured(1)).toInt());
        auto c = css.globalMatch(attrs);
        while (c.hasNext())
            best = std::max(best, c.next().captured(1).toInt());
    }
    return best >= 200 && best <= 2000 ? best : 0;
}

namespace {

// An attribute value as a browser reads it: character references decoded (numeric ones, and the
// named ones that can spell a URL's scheme and slashes).
QString decodeReferences(QStringView raw) {
    if (!raw.contains(u'&'))
        return raw.toString();
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},     {QStringLiteral("colon"), QStringLiteral(":")},
        {QStringLiteral("sol"), QStringLiteral("/")},    {QStringLiteral("bsol"), QStringLiteral("\\")},
        {QStringLiteral("lpar"), QStringLiteral("(")},   {QStringLiteral("rpar"), QStringLiteral(")")},
        {QStringLiteral("Tab"), QStringLiteral("\t")},   {QStringLiteral("NewLine"), QStringLiteral("\n")},
        {QStringLiteral("nbsp"), QStringLiteral("\u00a0")}, {QStringLiteral("period"), QStringLiteral(".")},
    };
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != u'&') {
            out += raw[i++];
            continue;
        }
        qsizetype j = i + 1;
        if (j < raw.size() && raw[j] == u'#') {
            ++j;
            const bool hex = j < raw.size() && (raw[j] == u'x' || raw[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digits = j;
            while (j < raw.size() && (hex ? isxdigit(raw[j].unicode()) != 0 : raw[j].isDigit()) && j - digits < 8)
                ++j;
            bool ok = false;
            const uint code = raw.mid(digits, j - digits).toUInt(&ok, hex ? 16 : 10);
            if (ok && j > digits) {
                if (j < raw.size() && raw[j] == u';')
                    ++j;
                const char32_t c = code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code;
                out += QString::fromUcs4(&c, 1);
                i = j;
                continue;
            }
        } else {
            while (j < raw.size() && raw[j].isLetterOrNumber() && j - i < 32)
                ++j;
            const auto it = named.constFind(raw.mid(i + 1, j - i - 1).toString());
            if (it != named.constEnd()) {
                if (j < raw.size() && raw[j] == u';')
                    ++j;
                out += *it;
                i = j;
                continue;
            }
        }
        out += raw[i++];
    }
    return out;
}

// Whether a URL names a remote resource: http(s), or protocol-relative. A browser drops tabs and
// line breaks anywhere in a URL and reads "\" as "/", so the check does too.
bool isRemoteReference(const QString &value) {
    QString t = value.trimmed();
    t.remove(u'\t');
    t.remove(u'\n');
    t.remove(u'\r');
    t.replace(u'\\', u'/');
    return t.startsWith(QLatin1StringView("http:"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1StringView("https:"), Qt::CaseInsensitive) || t.startsWith(QLatin1StringView("//"));
}

// Whether a srcset names any remote candidate.
bool hasRemoteCandidate(const QString &srcset) {
    static const QRegularExpression remote(QStringLiteral(R"re((^|[\s,])(https?:|[/\\]{2}))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    return remote.match(srcset).hasMatch();
}

// Replaces every CSS url() that names a remote image with "none"; an unclosed url( runs to the end,
// as it does for a browser. Returns the number replaced.
int withholdCssUrls(QString &css) {
    static const QRegularExpression cssUrl(QStringLiteral(R"re(url\(\s*["']?\s*(https?:|[/\\]{2})[^)]*(\)|$))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    auto it = cssUrl.globalMatch(css);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    if (count > 0)
        css.replace(cssUrl, QStringLiteral("none"));
    return count;
}

// A value written back as a double-quoted attribute value that reads as the same text.
QString quotedValue(const QString &value) {
    QString v = value;
    v.replace(u'&', QStringLiteral("&amp;"));
    v.replace(u'"', QStringLiteral("&quot;"));
    return u'"' + v + u'"';
}

}  // namespace

// Walks the markup with the same tokenizer as the cleaning, so that a tag is read here exactly as
// a browser reads it (a ">" inside a quoted value does not end it): an img's remote src becomes a
// transparent pixel and its remote srcset is emptied, a remote background attribute is emptied on any tag,
// and remote CSS url()s in style attributes and style elements become "none". Comments and
// declarations are copied as they stand. Withholding what was withheld finds nothing more.
int withholdRemoteImages(QString &html) {
    int count = 0;
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        i = lt;
        qsizetype next = i + 1;
        switch (markupAt(html, i)) {
        case Markup::Comment:
            next = commentEnd(html, i);
            break;
        case Markup::Declaration:
            next = declarationEnd(html, i);
            break;
        case Markup::Text:
            break;
        case Markup::Tag:
            next = -1;
            break;
        }
        if (next >= 0) {
            out += QStringView(html).mid(i, next - i);
            i = next;
            continue;
        }
        const Tag tag = readTag(html, i);
        if (!tag.closed) {
            // Cut off by the end of the text: no tag for a browser, and nothing to load.
            break;
        }
        const bool img = !tag.endTag && tag.name.compare(QLatin1StringView("img"), Qt::CaseInsensitive) == 0;
        bool remoteImg = false;
        out += u'<';
        if (tag.endTag)
            out += u'/';
        out += tag.name;
        for (const Attribute &a : tag.attributes) {
            const QStringView whole = QStringView(html).mid(a.start, a.end - a.start);
            qsizetype space = 0;
            while (space < whole.size() && (isSpace(whole[space]) || whole[space] == u'/'))
                ++space;
            // What goes before a rewritten attribute keeps it apart from the one before.
            const QString lead = space > 0 ? whole.left(space).toString() : QStringLiteral(" ");
            const auto is = [&a](const char *name) {
                return a.name.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
            };
            const bool src = img && is("src");
            const bool srcset = img && is("srcset");
            const bool background = is("background");
            const bool style = is("style");
            if (!src && !srcset && !background && !style) {
                out += whole;
                continue;
            }
            const QString value = decodeReferences(a.value);
            if (src && isRemoteReference(value)) {
                remoteImg = true;
                out += lead + QStringLiteral("src=\"") + kTransparentPixel + u'"';
            } else if (srcset && hasRemoteCandidate(value)) {
                // Any remote candidate withholds the whole list; src stays as the image. An empty
                // value rather than no attribute keeps what follows reading as it did.
                remoteImg = true;
                out += lead + QStringLiteral("srcset=\"\"");
            } else if (background && isRemoteReference(value)) {
                ++count;
                out += lead + QStringLiteral("background=\"\"");
            } else if (style) {
                QString css = value;
                const int found = withholdCssUrls(css);
                if (found > 0) {
                    count += found;
                    out += lead + QStringLiteral("style=") + quotedValue(css);
                } else {
                    out += whole;
                }
            } else {
                out += whole;
            }
        }
        out += tag.trailing;
        out += u'>';
        if (remoteImg)
            ++count;
        i = tag.end;
        if (!tag.endTag && tag.name.compare(QLatin1StringView("style"), Qt::CaseInsensitive) == 0) {
            // A style element's content is CSS up to its end tag.
            const qsizetype close = rawTextEnd(html, i, QLatin1StringView("</style"));
            QString css = html.mid(i, close - i);
            count += withholdCssUrls(css);
            out += css;
            i = close;
        }
    }
    html = out;
    return count;
}

QString previewOf(const QString &text, int maxChars) {
    QStringList kept;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == QStringLiteral("--") || line == QStringLiteral("-- "))
            break;
        if (line.startsWith(u'>'))
            continue;
        if (line.startsWith(QStringLiteral("On ")) && line.endsWith(QStringLiteral("wrote:")))
            continue;
        if (!line.isEmpty())
            kept.append(line);
        if (kept.join(u' ').size() > maxChars)
            break;
    }
    QString out = kept.join(u' ').simplified();
    if (out.size() > maxChars)
        out = out.left(maxChars).trimmed() + QStringLiteral("…");
    return out;
}

}  // namespace devserver

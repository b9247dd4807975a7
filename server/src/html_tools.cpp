#include "html_tools.h"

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

// Reads the markup the way an HTML tokenizer splits it into tags (quotes respected, a tag name
// ends at white space, "/" or ">"), so that no spelling a browser would read as a script or a
// handler gets past: script elements go with their content (an unclosed one up to the end), on*
// attributes go from every tag, comments and doctypes go, and every "<" that starts no tag is
// written as "&lt;", so that the pieces around a removed element can never join into a new tag.
// Cleaning what was cleaned changes nothing.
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
        if (startsWithAt(html, i, QLatin1StringView("<!--"))) {
            // Comments go: a browser may end one earlier than it seems ("<!-->", "--!>").
            qsizetype close = html.indexOf(QLatin1StringView("-->"), i + 2);
            const qsizetype bang = html.indexOf(QLatin1StringView("--!>"), i + 2);
            if (close < 0 || (bang >= 0 && bang < close))
                close = bang < 0 ? -1 : bang + 1;
            i = close < 0 ? n : close + 3;
            continue;
        }
        const bool endTag = i + 1 < n && html[i + 1] == u'/';
        qsizetype j = i + (endTag ? 2 : 1);
        if (i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?' || (endTag && j < n && !html[j].isLetter()))) {
            // A doctype, a processing instruction or a broken end tag: ignored up to the next ">".
            const qsizetype gt = html.indexOf(u'>', i + 1);
            i = gt < 0 ? n : gt + 1;
            continue;
        }
        if (j >= n || !html[j].isLetter()) {
            // A "<" that starts no tag is text, written so that it can never start one later.
            out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>')
            ++j;
        const QString name = html.mid(nameStart, j - nameStart);
        if (name.contains(u'<')) {
            out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        // The attributes, each with the white space before it.
        QString kept;
        bool closed = false;
        bool separate = false;  // a handler was dropped: the next attribute needs white space before it
        while (j < n) {
            const qsizetype attrStart = j;
            while (j < n && (isSpace(html[j]) || html[j] == u'/'))
                ++j;
            if (j >= n)
                break;
            if (html[j] == u'>') {
                kept += QStringView(html).mid(attrStart, j - attrStart);
                closed = true;
                ++j;
                break;
            }
            const qsizetype attrName = j;
            ++j;  // an attribute name has at least one character, even "=" or a quote
            while (j < n && !isSpace(html[j]) && html[j] != u'/' && html[j] != u'>' && html[j] != u'=')
                ++j;
            const bool handler = startsWithAt(html, attrName, QLatin1StringView("on"));
            qsizetype k = j;
            while (k < n && isSpace(html[k]))
                ++k;
            if (k < n && html[k] == u'=') {
                ++k;
                while (k < n && isSpace(html[k]))
                    ++k;
                if (k < n && (html[k] == u'"' || html[k] == u'\'')) {
                    const qsizetype quoteEnd = html.indexOf(html[k], k + 1);
                    k = quoteEnd < 0 ? n : quoteEnd + 1;
                } else {
                    while (k < n && !isSpace(html[k]) && html[k] != u'>')
                        ++k;
                }
                j = k;
            }
            if (handler) {
                separate = true;
            } else {
                if (separate && !isSpace(html[attrStart]) && html[attrStart] != u'/')
                    kept += u' ';
                separate = false;
                kept += QStringView(html).mid(attrStart, j - attrStart);
            }
        }
        if (!closed) {
            // A tag cut off by the end of the text is no tag for a browser either.
            break;
        }
        if (name.compare(QLatin1StringView("script"), Qt::CaseInsensitive) == 0) {
            if (!endTag) {
                // The element and everything in it, up to its end tag (or the end of the text).
                qsizetype close = j;
                for (;;) {
                    close = html.indexOf(QLatin1StringView("</script"), close, Qt::CaseInsensitive);
                    if (close < 0 || close + 8 >= n || isSpace(html[close + 8]) || html[close + 8] == u'>' ||
                        html[close + 8] == u'/')
                        break;
                    close += 8;
                }
                if (close < 0) {
                    j = n;
                } else {
                    const qsizetype gt = html.indexOf(u'>', close);
                    j = gt < 0 ? n : gt + 1;
                }
            }
            i = j;
            continue;
        }
        out += u'<';
        if (endTag)
            out += u'/';
        out += name;
        out += kept;
        out += u'>';
        i = j;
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

int withholdRemoteImages(QString &html) {
    static const QRegularExpression img(QStringLiteral(R"re(<img\b[^>]*>)re"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral(R"re(\b(src|srcset)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression background(
        QStringLiteral(R"re(\bbackground\s*=\s*("\s*(https?:)?//[^"]*"|'\s*(https?:)?//[^']*'))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssUrl(QStringLiteral(R"re(url\(\s*["']?\s*(https?:)?//[^)]*\))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    auto isRemote = [](const QString &v) {
        const QString t = v.trimmed().toLower();
        return t.startsWith(QStringLiteral("http://")) || t.startsWith(QStringLiteral("https://")) ||
               t.startsWith(QStringLiteral("//"));
    };
    int count = 0;
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = img.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        QString tag = m.captured();
        bool remote = false;
        QString rebuilt;
        qsizetype tagLast = 0;
        auto s = src.globalMatch(tag);
        while (s.hasNext()) {
            const auto sm = s.next();
            const QString value = sm.captured(3) + sm.captured(4) + sm.captured(5);
            rebuilt += QStringView(tag).mid(tagLast, sm.capturedStart() - tagLast);
            if (isRemote(value)) {
                remote = true;
                rebuilt += sm.captured(1).toLower() == QStringLiteral("src")
                               ? QStringLiteral("src=\"") + kTransparentPixel + u'"'
                               : QString();
            } else {
                rebuilt += sm.captured();
            }
            tagLast = sm.capturedEnd();
        }
        rebuilt += QStringView(tag).mid(tagLast);
        if (remote)
            ++count;
        out += remote ? rebuilt : tag;
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);

    auto bg = background.globalMatch(out);
    while (bg.hasNext()) {
        bg.next();
        ++count;
    }
    out.remove(background);
    auto cu = cssUrl.globalMatch(out);
    while (cu.hasNext()) {
        cu.next();
        ++count;
    }
    out.replace(cssUrl, QStringLiteral("none"));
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

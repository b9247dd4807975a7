#include "html_tools.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace devserver {

namespace {
const QString kTransparentPixel =
    QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

QString stripScripts(const QString &html) {
    static const QRegularExpression script(QStringLiteral(R"re(<script\b[^>]*>.*?</script\s*>)re"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression handlers(
        QStringLiteral(R"re((<[^>]*?)\s+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.remove(script);
    // Repeat until no handler attribute is left (several may sit on one element).
    for (int i = 0; i < 16; ++i) {
        const QString before = out;
        out.replace(handlers, QStringLiteral("\\1"));
        if (out == before)
            break;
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

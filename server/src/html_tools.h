#pragma once
#include <QString>

namespace devserver {

// Removes <script> elements and on* event attributes; mail HTML never needs them.
QString stripScripts(const QString &html);
// Plain text of an HTML body, for previews and the search index.
QString htmlToText(const QString &html);
// The layout width the HTML declares: the largest pixel width given to a table, div, td, center or
// body element (attribute or CSS width/max-width). 0 when none is declared.
int declaredWidth(const QString &html);
// Replaces remote image references (img src, background attributes, CSS url()) with nothing
// remote; returns the number withheld.
int withholdRemoteImages(QString &html);
// A one-line preview of a plain-text body: quotes and signatures left out, blanks collapsed.
QString previewOf(const QString &text, int maxChars = 160);

}  // namespace devserver

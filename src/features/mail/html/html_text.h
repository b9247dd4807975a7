#pragma once
// The text of a laid-out document, besides its picture: the readable text (visible text only,
// blocks on lines of their own, image descriptions; for screen readers and the accessible
// description), and the painted runs with their places and the links with their areas (for
// selection, copying and link hits). Selection on the runs (HtmlDocument's positionAt,
// textBetween, rectsBetween and linkAt) is defined in html_text.cpp too.

#include "features/mail/html/html_document.h"

#include <litehtml/litehtml.h>

#include <vector>

namespace zilo::mail::html {

QString readableText(const litehtml::element::ptr& root);
void collectText(const litehtml::element::ptr& root, std::vector<TextRun>& runs, std::vector<LinkTarget>& links);

}  // namespace zilo::mail::html

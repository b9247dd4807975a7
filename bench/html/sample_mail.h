/*
 * Builds HTML text in memory by appending fixed templates to a string, with no input besides the
 * arguments and no randomness, so equal arguments give equal mails and runs stay comparable. One
 * generator writes an opening, then repeats numbered sections until a size is reached, then closes
 * what the opening left open. The other repeats a numbered paragraph a given number of times and
 * adds no document frame. The functions share no state and are inline, so several benchmark
 * programs can include them.
 */
#pragma once
// Generated HTML mails for the benchmarks: a designed newsletter of a given size (a centred
// 600-pixel table layout with a style sheet and a media query), and a very tall plain message.

#include <QString>

namespace zilo::bench {

// A designed newsletter as retailers and services send them: most of its bytes are markup
// (nested layout tables, inline styles on every cell and link, spacer rows), with a few sentences
// per block. textHeavy: each block carries a long paragraph instead of the product grid.
inline QString newsletter(int targetBytes, bool textHeavy = false) {
    // Repeated inline in the cells through the place markers below, which adds to the share of
    // markup.
    const QString font = QStringLiteral("font-family:Helvetica,Arial,sans-serif;");
    // Leaves the outer table, its cell and the 600-pixel inner table open: each section adds rows
    // to the inner one, and the footer closes them all. The reader benchmark replaces the hidden
    // words "This week: new arrivals" to give every newsletter its own text, so changing them here
    // would make those mails identical.
    QString html = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
        "<title>Digest</title><style type=\"text/css\">\n"
        "body { margin:0; padding:0; background:#eef1f5; } table { border-collapse:collapse; }\n"
        "img { border:0; outline:none; text-decoration:none; } a img { border:none; }\n"
        ".title { font-size:20px; font-weight:bold; color:#202124; } .muted { color:#5f6368; font-size:12px; }\n"
        "@media only screen and (max-width:480px) { .wrap { width:100% !important; } "
        ".col { display:block !important; width:100% !important; } .hide { display:none !important; } }\n"
        "</style></head><body style=\"margin:0;padding:0;background-color:#eef1f5;\">\n"
        "<div style=\"display:none;max-height:0;overflow:hidden;\">This week: new arrivals and more"
        "&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;</div>\n"
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" bgcolor=\"#eef1f5\"><tr>"
        "<td align=\"center\" valign=\"top\" style=\"padding:24px 0;\">\n"
        "<table class=\"wrap\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
        "bgcolor=\"#ffffff\" style=\"width:600px;\">\n");
    int block = 0;
    // The 800 characters held back leave room for the footer. For 102400 the loop stops at the
    // first section that reaches 101600, so the result only comes near the target and can pass it
    // by part of a section. A target smaller than the opening gives no sections at all. The text
    // is plain ASCII (special characters are entities), so characters counted here equal UTF-8
    // bytes.
    while (html.size() < targetBytes - 800) {
        // The number is taken before the increment: in the first section n is "0" while block is
        // already 1 for the price below.
        const QString n = QString::number(block++);
        html += QStringLiteral(
                    "<tr><td height=\"24\" style=\"font-size:1px;line-height:1px;\">&nbsp;</td></tr>\n"
                    "<tr><td align=\"left\" valign=\"top\" style=\"padding:0 24px;%1font-size:22px;"
                    "line-height:28px;color:#202124;font-weight:bold;\">Section %2: this week's picks</td></tr>\n")
                    .arg(font, n);
        if (textHeavy) {
            html += QStringLiteral(
                        "<tr><td style=\"padding:8px 24px;%1font-size:15px;line-height:22px;color:#3c4043;\">"
                        "<p style=\"margin:0 0 12px 0;\">Lorem ipsum dolor sit amet, consectetur adipiscing elit, "
                        "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim "
                        "veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. "
                        "Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat "
                        "nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia "
                        "deserunt mollit anim id est laborum.</p></td></tr>\n")
                        .arg(font);
            // Back to the size check, as a text section has no grid to open or close.
            continue;
        }
        html += QStringLiteral("<tr><td style=\"padding:12px 16px;\"><table width=\"100%\" cellpadding=\"0\" "
                               "cellspacing=\"0\" border=\"0\"><tr>\n");
        for (int item = 0; item < 2; ++item) {
            // Section and column, such as "0-1", keep the link and image addresses of each product
            // distinct.
            const QString id = n + QLatin1Char('-') + QString::number(item);
            // The three-argument arg() fills every %1, %2 and %3 in one pass. Prices run from 19
            // to 98: section 0 gives 19 + 7 = 26 and 19 + 10 = 29, and in section 10 the second
            // item has (77 + 3) % 80 = 0, so 19.
            html += QStringLiteral(
                        "<td class=\"col\" width=\"50%\" align=\"center\" valign=\"top\" style=\"padding:8px;\">"
                        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
                        "style=\"border:1px solid #e8eaed;border-radius:6px;\"><tr><td align=\"center\" "
                        "style=\"padding:12px;\"><a href=\"https://shop.example.com/p/%1?utm_source=mail&amp;"
                        "utm_medium=digest&amp;utm_campaign=week\" target=\"_blank\" style=\"text-decoration:none;\">"
                        "<img src=\"https://images.example.com/p/%1.jpg\" width=\"236\" height=\"160\" "
                        "alt=\"Product %1\" style=\"display:block;width:236px;height:160px;border:0;\"></a></td></tr>"
                        "<tr><td align=\"left\" style=\"padding:0 12px 4px 12px;%2font-size:16px;line-height:22px;"
                        "color:#202124;font-weight:bold;\">Product %1</td></tr><tr><td align=\"left\" "
                        "style=\"padding:0 12px 8px 12px;%2font-size:14px;line-height:20px;color:#5f6368;\">"
                        "Light, warm and made to last.</td></tr><tr><td align=\"left\" style=\"padding:0 12px 12px "
                        "12px;\"><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td bgcolor=\"#1a73e8\" "
                        "style=\"border-radius:4px;\"><a href=\"https://shop.example.com/p/%1\" target=\"_blank\" "
                        "style=\"display:inline-block;padding:8px 16px;%2font-size:14px;color:#ffffff;"
                        "text-decoration:none;font-weight:bold;\">Buy for $%3</a></td></tr></table></td></tr>"
                        "</table></td>\n")
                        .arg(id, font, QString::number(19 + (block * 7 + item * 3) % 80));
        }
        // Closes the grid's row and table, then the cell and row that hold it, so the next section
        // starts as a row of the 600-pixel table.
        html += QStringLiteral("</tr></table></td></tr>\n");
    }
    // Ends the inner table first, then the outer one, in the reverse order of the opening.
    html += QStringLiteral(
                "<tr><td align=\"center\" class=\"muted\" style=\"padding:16px;border-top:1px solid #dadce0;%1"
                "font-size:12px;color:#5f6368;\">You receive this mail because you follow these shops.<br>"
                "<a href=\"https://example.com/u\" style=\"color:#5f6368;\">Unsubscribe</a></td></tr>\n"
                "</table></td></tr></table></body></html>\n")
                .arg(font);
    return html;
}

// A plain message about `height` pixels tall at 600 pixels wide: paragraphs of text.
inline QString tallMessage(int paragraphs) {
    QString html;
    // The count sets the height only indirectly, through how the text wraps; zero or less returns
    // an empty string. The number makes each paragraph's text different.
    for (int i = 0; i < paragraphs; ++i) {
        html += QStringLiteral("<p>Paragraph %1. The quick brown fox jumps over the lazy dog; pack my box with five "
                               "dozen liquor jugs. How vexingly quick daft zebras jump!</p>\n")
                    .arg(i);
    }
    return html;
}

}  // namespace zilo::bench

/*
 * Fills a mail store with two accounts and sample mail, and makes the pictures that the
 * newsletters link to. createAccounts has to run before seed, which expects the accounts and
 * folders to exist. In seed a message starts in Seeder::msg, may get more headers, HTML or
 * attachments, and goes through Seeder::put into a folder. Hand-written mail comes first and is
 * counted, then generated mail fills up Alex's Inbox. Most dates are computed from the current
 * time, so the mailbox looks recent whenever it is seeded.
 */
#include "demo.h"

#include "files.h"

#include <QDate>
#include <QTimeZone>
#include <random>

namespace devserver::demo {

namespace {

const Addr kAlex{QStringLiteral("Alex Morgan"), QStringLiteral("demo@zilo.test")};
const Addr kSam{QStringLiteral("Sam Rivera"), QStringLiteral("sam@zilo.test")};
const Addr kPriya{QStringLiteral("Priya Natarajan"), QStringLiteral("priya@northwind.example")};
const Addr kJonas{QStringLiteral("Jonas Müller"), QStringLiteral("jonas.mueller@example.de")};
const Addr kZoe{QStringLiteral("Zoë Dubois"), QStringLiteral("zoe@atelier.example")};
const Addr kKenji{QStringLiteral("渡辺 健二"), QStringLiteral("kenji@example.jp")};
const Addr kLena{QStringLiteral("Lena Ødegaard"), QStringLiteral("lena@fjord.example")};
const Addr kWeekly{QStringLiteral("The Weekly Byte"), QStringLiteral("news@weeklybyte.example")};
const Addr kTrail{QStringLiteral("Trailhead Outfitters"), QStringLiteral("deals@trailhead.example")};
const Addr kNimbus{QStringLiteral("Nimbus Cloud Billing"), QStringLiteral("billing@nimbus.example")};
const Addr kPrize{QStringLiteral("Prize Department"), QStringLiteral("winner@lucky-draw.example")};

// Instants relative to now, in the machine's zone, written with their offset.
QDateTime local(const QDateTime &dt) { return dt.toOffsetFromUtc(dt.offsetFromUtc()); }
// Earlier today: `m` minutes ago, but never before the day began (so it still reads as today).
QDateTime minutesAgo(int m) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime dayStart(QDate::currentDate(), QTime(0, 1));
    const QDateTime at = now.addSecs(-60LL * m);
    // With m = 35 at 00:20 the plain result is 23:45 yesterday, so 00:01 today is used instead. In
    // the first minute of the day 00:01 is still ahead, and std::min then picks the current time
    // to keep the result out of the future.
    return local(at < dayStart ? std::min(now, dayStart) : at);
}
// Earlier this year: halfway between the first of January and today.
QDateTime earlierThisYear() {
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), 1, 1);
    // Integer division rounds down: on 11 January ten days have passed, which gives 6 January. On
    // 31 December of a common year it is 364 / 2 = 182 days after 1 January, which is 2 July.
    return local(QDateTime(first.addDays(first.daysTo(today) / 2), QTime(17, 30)));
}
// Counts calendar days, not spans of 24 hours: daysAgo(2, 9, 12) is 09:12 on the day before
// yesterday, whatever the time is now. The offset is the one in force on that day, so it can
// differ from today's across a daylight saving change.
QDateTime daysAgo(int d, int hour, int minute) {
    QDateTime dt(QDate::currentDate().addDays(-d), QTime(hour, minute));
    return local(dt);
}

// Raised before use and set back to 0 by seed, so the first message gets demo-1. The number alone
// keeps the ids of one run apart, since many messages share a domain.
int g_counter = 0;
QString mid(const QString &domain) { return QStringLiteral("demo-%1@%2").arg(++g_counter).arg(domain); }

// Keeps the store and the two account ids together for the helpers below. The ids are 0 until seed
// has looked them up, and the store is held by reference, so it must outlive this object.
struct Seeder {
    Store &store;
    QString mailBase;
    qint64 alex = 0, sam = 0;

    // The path must name an existing folder, since the lookup result is dereferenced without a
    // check.
    Folder folder(qint64 account, const QString &path) { return *store.folderByPath(account, path); }

    // Serialises the message and parses the bytes again, so the parsed fields handed to the store
    // come from the raw text and not from the OutgoingMessage. One message can be put in several
    // folders, and each copy keeps the same Message-ID.
    QString put(qint64 account, const QString &path, const OutgoingMessage &m, Flags flags) {
        const QByteArray raw = buildMessage(m);
        ParsedMessage parsed;
        parseMessage(raw, parsed);
        // The date goes to the store in milliseconds since the epoch; an invalid one is passed as
        // 0.
        store.addMessage(folder(account, path), raw, parsed, flags, m.date.isValid() ? m.date.toMSecsSinceEpoch() : 0);
        return m.messageId;
    }

    // Sets only the common fields. Callers add cc, html, threading headers and attachments to the
    // returned message before they hand it to put.
    OutgoingMessage msg(const Addr &from, QList<Addr> to, const QString &subject, const QString &text,
                        const QDateTime &date) {
        OutgoingMessage m;
        m.from = from;
        m.to = std::move(to);
        m.subject = subject;
        m.text = text;
        m.date = date;
        m.messageId = mid(from.address.isEmpty() ? QStringLiteral("zilo.test") : from.address.section(u'@', 1));
        return m;
    }
};

// arg replaces each %1 with the base, so one argument serves all the picture links. The percent
// signs in widths such as 100% stay as they are because no digit follows them. The picture names
// must match the keys in assets().
QString weeklyHtml(const QString &base) {
    return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>The Weekly Byte</title></head>
<body style="margin:0;padding:0;background-color:#eef1f6">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" style="background-color:#eef1f6"><tr><td align="center">
<table role="presentation" width="600" cellpadding="0" cellspacing="0" style="width:600px;background-color:#ffffff;font-family:Georgia,serif">
<tr><td style="background-color:#1b2a4a;padding:24px;color:#ffffff;font-size:26px;font-weight:bold">The Weekly Byte <span style="font-size:14px;color:#9fb3d9">Issue 42</span></td></tr>
<tr><td><img src="%1/assets/weekly-hero.png" width="600" height="240" alt="Mountains at dawn" style="display:block"></td></tr>
<tr><td style="padding:24px;font-size:16px;line-height:1.5;color:#222">
<h2 style="margin:0 0 12px;color:#1b2a4a">Why small tools win</h2>
<p>This week we look at tiny programs that do one job well, the joy of plain text, and a reader's question about keyboards.</p>
<table role="presentation" width="100%" cellpadding="0" cellspacing="0"><tr>
<td width="50%" style="padding-right:8px"><img src="%1/assets/weekly-thumb-1.png" width="270" height="150" alt="" style="display:block"><p style="font-size:14px">Plain text forever: notes that outlive their apps.</p></td>
<td width="50%" style="padding-left:8px"><img src="%1/assets/weekly-thumb-2.png" width="270" height="150" alt="" style="display:block"><p style="font-size:14px">Reader mail: split keyboards, one year later.</p></td>
</tr></table>
<p style="text-align:center;margin:24px 0"><a href="https://weeklybyte.example/issues/42" style="background-color:#e4572e;color:#ffffff;padding:12px 24px;border-radius:6px;text-decoration:none">Read the full issue</a></p>
</td></tr>
<tr><td style="background-color:#f5f6f8;padding:16px;font-size:12px;color:#777;text-align:center">You receive this because you subscribed at weeklybyte.example. <a href="https://weeklybyte.example/unsubscribe">Unsubscribe</a><img src="%1/assets/pixel.gif" width="1" height="1" alt=""></td></tr>
</table></td></tr></table></body></html>)").arg(base);
}

// Filled in like weeklyHtml. The hero picture is used twice, as a CSS background and as an img, so
// both ways of loading a remote picture occur in one message.
QString trailHtml(const QString &base) {
    return QStringLiteral(R"(<html><body style="margin:0;background-color:#f3efe6">
<center><table width="640" cellpadding="0" cellspacing="0" bgcolor="#ffffff" style="max-width:640px;font-family:Helvetica,Arial,sans-serif">
<tr><td style="background-color:#2f4f3a;color:#f3efe6;padding:18px 24px;font-size:22px;letter-spacing:2px">TRAILHEAD OUTFITTERS</td></tr>
<tr><td style="background:url('%1/assets/trail-hero.jpg') center/cover;height:260px"><img src="%1/assets/trail-hero.jpg" width="640" alt="Winter trail" style="display:block;width:100%"></td></tr>
<tr><td style="padding:24px;color:#2b2b2b"><h1 style="margin:0;font-size:30px">Winter sale: up to 40% off</h1>
<p style="font-size:16px">Warm layers, waterproof boots and everything for the first snow. Ends Sunday.</p></td></tr>
<tr><td><table width="100%" cellpadding="12"><tr>
<td align="center" style="background-color:#f7f4ee"><img src="%1/assets/trail-item-1.jpg" width="180" alt=""><br><b>Down jacket</b><br><s>$249</s> $149</td>
<td align="center" style="background-color:#f7f4ee"><img src="%1/assets/trail-item-2.jpg" width="180" alt=""><br><b>Trail boots</b><br><s>$189</s> $129</td>
</tr></table></td></tr>
<tr><td style="padding:16px;font-size:11px;color:#888;text-align:center">Trailhead Outfitters · 12 Pine Road · <a href="https://trailhead.example/prefs">Email preferences</a></td></tr>
</table></center></body></html>)").arg(base);
}

}  // namespace

// Maps a file name, the part after /assets/ in the newsletter links, to its content type and
// bytes. Nothing is cached here: the pictures are requested from files::picture again on each
// call.
QHash<QString, QPair<QByteArray, QByteArray>> assets() {
    QHash<QString, QPair<QByteArray, QByteArray>> out;
    // The pixel sizes follow the newsletter markup, here 600 by 240, so a changed layout needs a
    // change here as well.
    out.insert(QStringLiteral("weekly-hero.png"), {"image/png", files::picture(600, 240, 11, "PNG")});
    out.insert(QStringLiteral("weekly-thumb-1.png"), {"image/png", files::picture(270, 150, 12, "PNG")});
    out.insert(QStringLiteral("weekly-thumb-2.png"), {"image/png", files::picture(270, 150, 13, "PNG")});
    out.insert(QStringLiteral("trail-hero.jpg"), {"image/jpeg", files::picture(640, 260, 21, "JPEG")});
    out.insert(QStringLiteral("trail-item-1.jpg"), {"image/jpeg", files::picture(180, 180, 22, "JPEG")});
    out.insert(QStringLiteral("trail-item-2.jpg"), {"image/jpeg", files::picture(180, 180, 23, "JPEG")});
    out.insert(QStringLiteral("pixel.gif"),
               {"image/gif", QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")});
    return out;
}

void createAccounts(Store &store) {
    // Both accounts get the same six standard folders. The fourth argument is a fixed lower-case
    // word for each, and for Spam it is junk, not the folder's name. The extra folders for Alex
    // pass an empty string there.
    for (const Addr &who : {kAlex, kSam}) {
        const qint64 id = store.ensureAccount(who.address, who.name);
        store.ensureFolder(id, QStringLiteral("INBOX"), QStringLiteral("Inbox"), QStringLiteral("inbox"), true);
        store.ensureFolder(id, QStringLiteral("Sent"), QStringLiteral("Sent"), QStringLiteral("sent"), true);
        store.ensureFolder(id, QStringLiteral("Drafts"), QStringLiteral("Drafts"), QStringLiteral("drafts"), true);
        store.ensureFolder(id, QStringLiteral("Archive"), QStringLiteral("Archive"), QStringLiteral("archive"), true);
        store.ensureFolder(id, QStringLiteral("Spam"), QStringLiteral("Spam"), QStringLiteral("junk"), true);
        store.ensureFolder(id, QStringLiteral("Trash"), QStringLiteral("Trash"), QStringLiteral("trash"), true);
    }
    const qint64 alex = store.accountByEmail(kAlex.address)->id;
    store.ensureFolder(alex, QStringLiteral("Receipts"), QStringLiteral("Receipts"), QString(), true);
    // The parent goes in before its child. The child's path repeats the parent's path and joins
    // the parts with a slash, while its display name is the last part alone.
    store.ensureFolder(alex, QStringLiteral("Projects"), QStringLiteral("Projects"), QString(), false);
    store.ensureFolder(alex, QStringLiteral("Projects/Q3 Launch"), QStringLiteral("Q3 Launch"), QString(), true);
}

// inboxMessages is a target for Alex's Inbox, not a limit: the 14 hand-written messages there are
// stored even when it is smaller. Message ids follow the order of the msg calls, so a message
// inserted early shifts the numbers of those after it.
void seed(Store &store, const QString &mailBase, int inboxMessages) {
    g_counter = 0;
    Seeder s{store, mailBase};
    s.alex = store.accountByEmail(kAlex.address)->id;
    s.sam = store.accountByEmail(kSam.address)->id;
    // These are filled by position: the first value marks a message as read, the second as
    // starred, the third as answered. The fourth is true for the draft further down.
    const Flags unread{}, read{true, false, false, false};
    const Flags starredUnread{false, true, false, false}, starredRead{true, true, false, false};
    const Flags answered{true, false, true, false};
    int curatedInbox = 0;
    // Counts what goes into Alex's Inbox, so that the generator knows how many messages are still
    // needed. Mail for other folders, and for Sam's Inbox, goes directly through put and stays out
    // of the count.
    auto inbox = [&](const OutgoingMessage &m, Flags f) {
        ++curatedInbox;
        return s.put(s.alex, QStringLiteral("INBOX"), m, f);
    };

    // A conversation with quoting and References, in both mailboxes.
    auto c1 = s.msg(kSam, {kAlex}, QStringLiteral("Q3 launch plan"),
                    QStringLiteral("Hi Alex,\n\nI put together a first plan for the Q3 launch. The short version:\n"
                                   "- beta opens on the 4th\n- press kit ready a week before\n- we need the pricing page by Friday\n\n"
                                   "Can you look at the timeline and tell me what I missed?\n\nThanks,\nSam"),
                    daysAgo(2, 9, 12));
    // The same message object goes into the sender's Sent folder and the receiver's Inbox, so both
    // copies carry the Message-ID that c2 refers to. Alex's copy is marked answered because c2 is
    // the reply to it.
    s.put(s.sam, QStringLiteral("Sent"), c1, read);
    inbox(c1, answered);
    // The date in the quote line comes from the same daysAgo(2, 9, 12) that dates c1; if one
    // changes, the other has to follow.
    auto c2 = s.msg(kAlex, {kSam}, QStringLiteral("Re: Q3 launch plan"),
                    QStringLiteral("Looks good. Two things: the press kit needs the new screenshots, and legal wants "
                                   "two more days for the terms.\n\nAlex\n\nOn %1, Sam Rivera wrote:\n> Hi Alex,\n>\n"
                                   "> I put together a first plan for the Q3 launch. The short version:\n> - beta opens on the 4th\n"
                                   "> - press kit ready a week before\n> - we need the pricing page by Friday\n")
                        .arg(daysAgo(2, 9, 12).toString(QStringLiteral("ddd, MMM d"))),
                    daysAgo(2, 11, 40));
    c2.inReplyTo = c1.messageId;
    c2.references = {c1.messageId};
    s.put(s.alex, QStringLiteral("Sent"), c2, read);
    s.put(s.sam, QStringLiteral("INBOX"), c2, answered);
    auto c3 = s.msg(kSam, {kAlex}, QStringLiteral("Re: Q3 launch plan"),
                    QStringLiteral("Perfect, I moved the terms to the 6th and asked design for screenshots.\n\nSam\n\n"
                                   "> Looks good. Two things: the press kit needs the new screenshots, and legal wants\n"
                                   "> two more days for the terms.\n"),
                    minutesAgo(35));
    c3.cc = {kPriya};
    // Threading headers have to be set before put, which serialises the message at once.
    // In-Reply-To names the direct parent, c2, while References lists the chain from the oldest
    // message on, c1 and then c2.
    c3.inReplyTo = c2.messageId;
    c3.references = {c1.messageId, c2.messageId};
    s.put(s.sam, QStringLiteral("Sent"), c3, read);
    inbox(c3, unread);

    // Designed newsletters whose pictures come from this server.
    auto n1 = s.msg(kWeekly, {kAlex}, QStringLiteral("The Weekly Byte #42: Why small tools win"),
                    QStringLiteral("Why small tools win. This week: plain text forever, and reader mail about split keyboards."),
                    daysAgo(3, 7, 0));
    n1.html = weeklyHtml(mailBase);
    inbox(n1, unread);
    auto n2 = s.msg(kTrail, {kAlex}, QStringLiteral("Winter sale: up to 40% off ❄️"),
                    QStringLiteral("Winter sale: up to 40% off warm layers and boots. Ends Sunday."), daysAgo(1, 18, 5));
    n2.html = trailHtml(mailBase);
    inbox(n2, read);

    // Photos with a non-ASCII sender, subject and file names.
    auto p1 = s.msg(kJonas, {kAlex}, QStringLiteral("Grüße aus München – Fotos vom Wochenende"),
                    QStringLiteral("Hallo Alex,\n\nhier sind die Fotos von der Stadtführung. Das große ist fürs Poster.\n\nViele Grüße\nJonas"),
                    daysAgo(1, 8, 30));
    // An attachment is given as file name, content type, bytes, a flag and a content id. Ordinary
    // attachments like these have the flag false and the id empty; the team photo below shows the
    // other case.
    p1.attachments = {{QStringLiteral("Stadtführung.jpg"), "image/jpeg", files::picture(1280, 853, 31, "JPEG"), false, {}},
                      {QStringLiteral("Marienplatz klein.jpg"), "image/jpeg", files::picture(480, 320, 32, "JPEG"), false, {}},
                      {QStringLiteral("Übersicht.png"), "image/png", files::picture(800, 500, 33, "PNG"), false, {}}};
    inbox(p1, starredUnread);

    auto big = s.msg(kZoe, {kAlex}, QStringLiteral("Panorama in full resolution"),
                     QStringLiteral("Here is the full-size panorama for the print shop. It is big, sorry!\n\nZoë"),
                     daysAgo(4, 16, 20));
    big.attachments = {{QStringLiteral("panorama-full.png"), "image/png", files::picture(1900, 1100, 41, "PNG", 100, true), false, {}}};
    inbox(big, read);

    auto team = s.msg(kZoe, {kAlex, kSam}, QStringLiteral("Team photo from Friday"),
                      QStringLiteral("The team photo from Friday, and the logo sketch."), daysAgo(5, 13, 0));
    // The cid: links point to pictures inside the message itself. Each must equal the content id
    // of an attachment below, and those attachments have the flag set to true. An id changed on
    // one side only leaves the picture without a source.
    team.html = QStringLiteral("<p>Hi both,</p><p>The team photo from Friday:</p><p><img src=\"cid:team-photo@atelier\" "
                               "width=\"480\" alt=\"Team photo\"></p><p>And the logo sketch: <img src=\"cid:logo@atelier\" "
                               "width=\"96\" alt=\"Logo\"></p><p>Zoë</p>");
    team.attachments = {{QStringLiteral("team.jpg"), "image/jpeg", files::picture(480, 320, 51, "JPEG"), true, QStringLiteral("team-photo@atelier")},
                        {QStringLiteral("logo.png"), "image/png", files::picture(96, 96, 52, "PNG"), true, QStringLiteral("logo@atelier")}};
    inbox(team, read);

    auto docs = s.msg(kPriya, {kAlex}, QStringLiteral("Contract draft and budget"),
                      QStringLiteral("Alex, attached are the contract draft and the budget sheet for review.\n\nPriya"),
                      daysAgo(6, 10, 15));
    // Both files are built at run time from the texts given here. The sheet is a list of rows,
    // each a list of cells, with the headings Item and Cost in the first row and the amounts
    // passed as strings.
    docs.attachments = {{QStringLiteral("Contract draft.docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                         files::docx(QStringLiteral("Services agreement"), {QStringLiteral("1. Scope of work."), QStringLiteral("2. Payment within 30 days.")}), false, {}},
                        {QStringLiteral("Budget Q3.xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                         files::xlsx({{QStringLiteral("Item"), QStringLiteral("Cost")}, {QStringLiteral("Design"), QStringLiteral("4200")}, {QStringLiteral("Ads"), QStringLiteral("2500")}}), false, {}}};
    inbox(docs, starredRead);

    auto memo = s.msg(kSam, {kAlex}, QStringLiteral("Voice memo: ideas for the keynote"),
                      QStringLiteral("Recorded this on the train, have a listen."), daysAgo(3, 19, 45));
    memo.attachments = {{QStringLiteral("keynote ideas.wav"), "audio/wav", files::wav(2.5, 61), false, {}}};
    inbox(memo, read);

    auto video = s.msg(kKenji, {kAlex}, QStringLiteral("オフサイトの動画 (offsite clip)"),
                       QStringLiteral("Alexさん、オフサイトの短い動画です。\nA short clip from the offsite."), daysAgo(8, 21, 0));
    video.attachments = {{QStringLiteral("offsite.avi"), "video/x-msvideo", files::avi(160, 120, 12, 71), false, {}}};
    inbox(video, unread);

    // The null QString leaves the subject empty, so code that lists or quotes mail meets a message
    // without one.
    inbox(s.msg(kSam, {kAlex}, QString(), QStringLiteral("Call me when you have a minute."), minutesAgo(90)), unread);
    {
        // The sender has neither name nor address, the case for which msg has its fallback domain.
        auto nosender = s.msg(Addr{}, {kAlex}, QStringLiteral("Mailbox storage notice"),
                              QStringLiteral("Your mailbox is using 41% of its storage."), minutesAgo(150));
        nosender.messageId = mid(QStringLiteral("zilo.test"));
        inbox(nosender, unread);
    }
    // Dated three days ahead of now, so a list sorted by date with the newest first starts with
    // this message.
    inbox(s.msg(kLena, {kAlex}, QStringLiteral("Reminder: board meeting"),
                QStringLiteral("This is scheduled ahead: the board meets next Tuesday at 10:00."),
                local(QDateTime::currentDateTime().addDays(3))),
          unread);
    inbox(s.msg(kLena, {kAlex}, QStringLiteral("Trip photos from Bergen"),
                QStringLiteral("We finally sorted the photos from the spring trip. Link follows."), earlierThisYear()),
          read);

    // Other folders.
    auto invoice = s.msg(kNimbus, {kAlex}, QStringLiteral("Your invoice for November"),
                         QStringLiteral("Thank you for your payment. Your invoice is attached."), daysAgo(14, 4, 0));
    // The invoice month in the file name and title is fixed text and does not follow the computed
    // date of the message.
    invoice.attachments = {{QStringLiteral("invoice-2026-11.pdf"), "application/pdf",
                            files::pdf(QStringLiteral("Invoice 2026-11"), {QStringLiteral("Nimbus Cloud, monthly plan"), QStringLiteral("Total: 12.00 USD")}), false, {}}};
    s.put(s.alex, QStringLiteral("Receipts"), invoice, read);
    auto assetsZip = s.msg(kPriya, {kAlex}, QStringLiteral("Launch assets (zip)"),
                           QStringLiteral("All logos and banners in one archive."), daysAgo(9, 12, 0));
    assetsZip.attachments = {{QStringLiteral("launch-assets.zip"), "application/zip",
                              files::zip({{QStringLiteral("README.txt"), "Logos and banners for the Q3 launch.\n"},
                                          {QStringLiteral("logo.png"), files::picture(128, 128, 81, "PNG")}}), false, {}}};
    s.put(s.alex, QStringLiteral("Projects/Q3 Launch"), assetsZip, starredRead);
    // Dated 1 January two years back, so seeding in 2026 gives 2024-01-01 09:00.
    s.put(s.alex, QStringLiteral("Archive"),
          s.msg(kKenji, {kAlex}, QStringLiteral("Happy new year!"), QStringLiteral("あけましておめでとう! Happy new year from Tokyo."),
                local(QDateTime(QDate(QDate::currentDate().year() - 2, 1, 1), QTime(9, 0)))),
          read);
    s.put(s.alex, QStringLiteral("Spam"),
          s.msg(kPrize, {kAlex}, QStringLiteral("You have WON a prize!!!"), QStringLiteral("Click here to claim your prize now."),
                daysAgo(2, 3, 3)),
          unread);
    s.put(s.alex, QStringLiteral("Trash"),
          s.msg(kTrail, {kAlex}, QStringLiteral("Last chance: autumn sale"), QStringLiteral("The autumn sale ends tonight."), daysAgo(40, 9, 0)),
          read);
    // 300 minutes are five hours, so when seeding runs before 05:01 the draft is dated 00:01 or,
    // in the first minute of the day, the current time.
    auto draft = s.msg(kAlex, {kPriya}, QStringLiteral("Notes for Monday"), QStringLiteral("Agenda:\n- budget\n- hiring"), minutesAgo(300));
    s.put(s.alex, QStringLiteral("Drafts"), draft, Flags{true, false, false, true});
    for (const Addr &to : {kPriya, kJonas, kLena}) {
        // Three separate messages with equal subject, text and date. Each has its own Message-ID
        // and no In-Reply-To, so they form no conversation by their headers although the subjects
        // match.
        auto sent = s.msg(kAlex, {to}, QStringLiteral("Quick question"),
                          QStringLiteral("Do you have ten minutes tomorrow?"), daysAgo(10, 15, 0));
        s.put(s.alex, QStringLiteral("Sent"), sent, read);
    }
    s.put(s.sam, QStringLiteral("INBOX"),
          s.msg(kPriya, {kSam}, QStringLiteral("Press kit"), QStringLiteral("Sam, the press kit is ready for review."), daysAgo(1, 10, 0)),
          unread);

    // Generated mail until the Inbox holds the requested number.
    const Addr people[] = {kPriya, kJonas, kZoe, kKenji, kLena, kSam,
                           {QStringLiteral("Marta Silva"), QStringLiteral("marta@example.pt")},
                           {QStringLiteral("Omar Haddad"), QStringLiteral("omar@example.org")},
                           {QStringLiteral("Chloé Martin"), QStringLiteral("chloe@example.fr")},
                           {QStringLiteral("Dev Patel"), QStringLiteral("dev@example.in")},
                           {QStringLiteral("Grace Kim"), QStringLiteral("grace@example.kr")},
                           {QStringLiteral("Build Bot"), QStringLiteral("ci@builds.example")}};
    // people and topics have 12 entries each and are indexed with rng() % 12, and lastId has one
    // slot per topic. The lines below have 8 entries and use rng() % 8. A list that changes length
    // needs its modulus changed too.
    const QString topics[] = {QStringLiteral("Budget review"),    QStringLiteral("Design sync"),
                              QStringLiteral("Weekly report"),    QStringLiteral("Travel plans"),
                              QStringLiteral("Invoice question"), QStringLiteral("Lunch on Thursday?"),
                              QStringLiteral("Release notes"),    QStringLiteral("Customer feedback"),
                              QStringLiteral("Hiring update"),    QStringLiteral("Build failed on main"),
                              QStringLiteral("Conference talk"),  QStringLiteral("Quarterly goals")};
    const QString lines[] = {QStringLiteral("Following up on what we discussed earlier."),
                             QStringLiteral("The numbers look better than last month."),
                             QStringLiteral("Can we move this to next week?"),
                             QStringLiteral("I attached my notes below."),
                             QStringLiteral("Let me know what you think about the proposal."),
                             QStringLiteral("The client approved the second draft."),
                             QStringLiteral("Tests are green again after the fix."),
                             QStringLiteral("Booking the flights today unless someone objects.")};
    // The fixed seed gives the same choices in each run with the same inboxMessages, since the
    // standard defines the output of mt19937. Each draw advances the sequence, so an added,
    // removed or reordered draw changes the messages after it. The dates still move with the
    // current time.
    std::mt19937 rng(20261215);
    // With inboxMessages = 50 and 14 counted messages, 36 are generated; with 10 the difference is
    // -4 and none are.
    const int generated = std::max(0, inboxMessages - curatedInbox);
    const qint64 span = 3LL * 365 * 24 * 3600;
    // Spreads the mail over about three years: 1000 messages give 94608000 / 1000 = 94608 seconds,
    // a little over 26 hours. The floor of 60 seconds takes effect above 1576800 messages, and the
    // test on generated avoids a division by zero.
    const qint64 step = generated > 0 ? std::max<qint64>(60, span / generated) : 0;
    // Starting three hours back keeps generated mail older than the hand-written messages from 35,
    // 90 and 150 minutes ago, which stay near the top of the Inbox.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3 * 3600);
    QString lastId[12];
    for (int i = 0; i < generated; ++i) {
        const int who = int(rng() % 12), topic = int(rng() % 12);
        QString body;
        // The limit is drawn again at each test, and each draw is 2, 3 or 4. The first two
        // sentences are therefore certain, a third follows in two of three cases, and the loop
        // ends after four at the latest. A sentence can occur twice in one body.
        for (int k = 0; k < 2 + int(rng() % 3); ++k)
            body += lines[rng() % 8] + u' ';
        // Signs with the first word of the sender's name: Marta Silva signs as Marta, and Build
        // Bot as Build.
        body += QStringLiteral("\n\n%1").arg(people[who].name.section(u' ', 0, 0));
        // Goes back in time as i grows. The random part is smaller than step, so messages never
        // swap places: with step = 94608, message 2 lies between 189216 and 283823 seconds before
        // start. The inner maximum keeps the modulus above zero.
        const QDateTime date = local(start.addSecs(-qint64(i) * step - qint64(rng() % quint32(std::max<qint64>(1, step)))));
        // For a topic's first message the left side is false and no random number is drawn; after
        // that, about one message in three becomes a reply.
        const bool reply = !lastId[topic].isEmpty() && rng() % 3 == 0;
        // The number belongs to the topic and does not count messages: index 3 always gives
        // "Travel plans #4", so messages on one topic share a subject apart from the "Re: ".
        auto m = s.msg(people[who], {kAlex}, (reply ? QStringLiteral("Re: ") : QString()) + topics[topic] + QStringLiteral(" #%1").arg(topic + 1),
                       body, date);
        if (reply) {
            m.inReplyTo = lastId[topic];
            m.references = {lastId[topic]};
        }
        lastId[topic] = m.messageId;
        Flags f;
        // The newest 21 messages, i from 0 to 20, are read about half the time; older ones are
        // unread in about one of 20 cases. Either branch draws exactly one number.
        f.seen = i > 20 ? rng() % 20 != 0 : rng() % 2 == 0;
        // Starred and answered are drawn separately, about one in 25 and one in 15, so a message
        // can be both, and it can be either while still unread.
        f.flagged = rng() % 25 == 0;
        f.answered = rng() % 15 == 0;
        s.put(s.alex, QStringLiteral("INBOX"), m, f);
    }
}

}  // namespace devserver::demo

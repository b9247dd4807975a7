#pragma once
// Tells the desktop about new mail: when the inbox's list brings unread messages newer than any
// it had seen, one notification names the sender and the subject (never the body), or one
// summary names how many arrived. Nothing is sent while the setting is off (read at the moment
// mail arrives, so the switch acts at once), while nobody is signed in, or while the window has
// the focus and shows the inbox itself. Mail that was there when the list first loaded is never
// announced (the list announces only what arrives after that).
//
// Pressing a notification opens its message in the inbox (the newest one of a summary) and
// asks for the window to come up; signing out takes back every notification still shown.

#include "app/state/mail_actions.h"
#include "app/state/mailbox_state.h"
#include "app/state/message_store.h"
#include "core/platform/desktop_notifications.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace zilo::app {

class NewMailNotifier : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        MessageStore* store = nullptr;
        MailboxState* mailbox = nullptr;
        MailActions* actions = nullptr;
        // The setting "Notify me when new mail arrives.", read when mail arrives.
        std::function<bool()> enabled;
        std::function<bool()> signedIn;
        // The application's window has the keyboard focus.
        std::function<bool()> windowFocused;
    };

    NewMailNotifier(Inputs inputs, std::shared_ptr<platform::DesktopNotifications> desktop, QObject* parent = nullptr);

    // Messages that arrived in folder's list (newest first, as the list holds them).
    void onArrived(const QString& folder, const QList<MessageKey>& keys);
    // Signing out: takes back what is shown and forgets what it pointed at.
    void reset();

    // The texts of a notification for these messages (one, or a summary of several).
    struct Texts {
        QString title;
        QString body;
    };
    static Texts textsFor(const QList<SummaryRow>& rows);

signals:
    // A notification was pressed: the window should come up (its message is open by then).
    void windowWanted();

private:
    void onActivated(const QString& key);

    Inputs in_;
    std::shared_ptr<platform::DesktopNotifications> desktop_;
    // What each notification shown opens.
    QHash<QString, MessageKey> opens_;
    quint64 serial_ = 0;
};

}  // namespace zilo::app

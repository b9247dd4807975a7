#pragma once
// What the compose forms use of the application: the session (a form sends nothing for an account
// that is signed out), the draft saves, the mail service, the notices, the mailbox's view state
// and its lists (a sent message refreshes the folder shown and the folder counts), and the form's
// timings. The views hand it to each form (`Compose.services`).

#include "app/providers/auth_controller.h"
#include "app/providers/notices.h"
#include "app/state/draft_saves.h"
#include "app/state/mailbox_data.h"
#include "app/state/mailbox_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>

namespace zilo::api {
class MailApi;
}

namespace zilo::features {

class ComposeServices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ComposeServices)
    QML_UNCREATABLE("Made with the compose logic")

public:
    struct Deps {
        app::AuthController* session = nullptr;
        app::DraftSaves* saves = nullptr;
        app::MailboxState* mailbox = nullptr;
        app::MailboxData* data = nullptr;
        app::Notices* notices = nullptr;
        std::shared_ptr<api::MailApi> mailApi;
        // Fetches the folder list again (its counts).
        std::function<void()> invalidateFolders;
        // The pause after the last change before a draft is saved, and the first wait before a
        // failed save is tried again.
        std::chrono::milliseconds saveDelay = std::chrono::seconds(3);
        std::chrono::milliseconds retryDelay = std::chrono::seconds(5);
    };

    explicit ComposeServices(Deps deps, QObject* parent = nullptr) : QObject(parent), deps_(std::move(deps)) {}
    const Deps& deps() const { return deps_; }

private:
    Deps deps_;
};

}  // namespace zilo::features

#pragma once
#include "store.h"

#include <QHash>

namespace devserver::demo {

// The two accounts and their folders (also what `--seed none` leaves).
void createAccounts(Store &store);
// The demo mailbox: curated mail of every kind plus generated mail until demo@zilo.test's Inbox
// holds `inboxMessages` messages. Deterministic for a given day: the same text, files and flags.
void seed(Store &store, const QString &mailBase, int inboxMessages);
// Pictures that the demo newsletters load from <mail service>/assets/<name>.
QHash<QString, QPair<QByteArray, QByteArray>> assets();

}  // namespace devserver::demo

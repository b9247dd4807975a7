#pragma once
#include "clock.h"
#include "faults.h"
#include "options.h"
#include "store.h"

namespace devserver {

// What both services share: the store, the clock, the staged faults and the settings that the
// control endpoint may change while running.
struct Context {
    Options &options;
    Store &store;
    Clock &clock;
    Faults &faults;
    QString mailBase;  // http://127.0.0.1:PORT
    QString idBase;
    int tokenLifetime = 3600;
    bool rotateRefreshTokens = true;
};

QString randomToken(int bytes = 32);
QString base64Url(const QByteArray &bytes);

}  // namespace devserver

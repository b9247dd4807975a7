#pragma once
#include <QDateTime>

// The server's notion of "now". Tests can move it forward (through the fault-control endpoint) to
// expire codes and tokens without waiting.
struct Clock {
    qint64 offsetMs = 0;
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch() + offsetMs; }
    qint64 nowSecs() const { return nowMs() / 1000; }
};

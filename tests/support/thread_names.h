#pragma once
// The names of this process's threads, as the system keeps them (Linux: the first 15 bytes of
// each name); an empty list where the system does not list them. For checks that no thread
// outlives what started it.

#include <QDir>
#include <QFile>
#include <QStringList>

namespace zilo::test {

inline QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

}  // namespace zilo::test

#pragma once
// Which message is open, and whether with remote images: the key of the cached messages.

#include <QHashFunctions>
#include <QString>

namespace zilo::app {

struct MessageRef {
    QString folder;
    qint64 uid = 0;
    bool remoteImages = false;

    friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

inline size_t qHash(const MessageRef& ref, size_t seed = 0) {
    return qHashMulti(seed, ref.folder, ref.uid, ref.remoteImages);
}

}  // namespace zilo::app

#pragma once
// Finding Qt Quick items by objectName in a scene, for tests and the screen tool.

#include <QQuickItem>
#include <QString>

namespace zilo::test {

enum class ItemVisibility { Any, Visible };

// The first item called objectName under root (root included), depth first. With
// ItemVisibility::Visible only an item that is shown counts, so a page or popup that has gone
// away is not found.
inline QQuickItem* findItem(QQuickItem* root, const QString& objectName,
                            ItemVisibility visibility = ItemVisibility::Visible) {
    if (!root) return nullptr;
    if (root->objectName() == objectName && (visibility == ItemVisibility::Any || root->isVisible())) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, objectName, visibility)) return found;
    }
    return nullptr;
}

}  // namespace zilo::test

#include "app/startup/drawn_report.h"

#include "core/platform/startup_steps.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zilo::app {

namespace {

const char* markName(DrawnReport::Mark mark) {
    switch (mark) {
    case DrawnReport::SignIn: return "sign-in screen";
    case DrawnReport::Mailbox: return "mailbox";
    case DrawnReport::FirstRows: return "first rows";
    case DrawnReport::MarkCount: break;
    }
    return "";
}

// The first visible item called name under item (item included), depth first.
QQuickItem* visibleItem(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = visibleItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

DrawnReport* DrawnReport::startIfAsked(QQuickWindow* window) {
    if (!window || !qEnvironmentVariableIsSet("ZILO_REPORT_DRAWN")) return nullptr;
    return new DrawnReport(window);
}

DrawnReport::DrawnReport(QQuickWindow* window) : QObject(window), window_(window) {
    sinceStart_.start();
    // Both signals come from the thread that renders (the window's own with the software
    // adaptation's render loop, the render thread with the threaded one): direct connections.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &DrawnReport::onBeforeSynchronizing,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &DrawnReport::onFrameSwapped, Qt::DirectConnection);
}

bool DrawnReport::onScreen(Mark mark) const {
    QQuickItem* root = window_ ? window_->contentItem() : nullptr;
    switch (mark) {
    case SignIn: return visibleItem(root, QStringLiteral("signInScreen")) != nullptr;
    case Mailbox: return visibleItem(root, QStringLiteral("mailShell")) != nullptr;
    case FirstRows: {
        // A row delegate of the folder's list, shown.
        QQuickItem* body = visibleItem(root, QStringLiteral("folderBody"));
        QQuickItem* list = body ? visibleItem(body, QStringLiteral("messageList")) : nullptr;
        const auto* flickable = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!flickable) return false;
        const auto rows = flickable->childItems();
        for (QQuickItem* row : rows) {
            if (row->isVisible() && row->objectName().startsWith(QLatin1String("messageRow_"))) return true;
        }
        return false;
    }
    case MarkCount: break;
    }
    return false;
}

void DrawnReport::onBeforeSynchronizing() {
    // Nothing is looked for once the rows are reported; the sign-in screen no longer once the
    // mailbox is.
    if (reported_[FirstRows]) return;
    for (int m = reported_[Mailbox] ? Mailbox : SignIn; m < MarkCount; ++m) {
        if (!reported_[m] && !inFrame_[m] && onScreen(Mark(m))) inFrame_[m] = true;
    }
}

void DrawnReport::onFrameSwapped() {
    for (int m = 0; m < MarkCount; ++m) {
        if (!inFrame_[m] || reported_[m].exchange(true)) continue;
        const double processor = platform::processorMs();
        if (const std::optional<double> sinceLaunch = platform::msSinceLaunch()) {
            std::fprintf(stderr, "zilo_mail: drawn %s after launch %.1f ms (processor %.1f ms)\n",
                         markName(Mark(m)), *sinceLaunch, processor);
        } else {
            std::fprintf(stderr, "zilo_mail: drawn %s after %.1f ms (processor %.1f ms)\n", markName(Mark(m)),
                         sinceStart_.nsecsElapsed() / 1e6, processor);
        }
    }
}

}  // namespace zilo::app

/*
 * Hands a valid URL to the desktop and refuses an invalid one.
 */
#include "core/platform/url_opener.h"

#include <QDesktopServices>

namespace zilo::platform {

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace zilo::platform

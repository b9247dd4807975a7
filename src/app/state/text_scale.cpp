/*
 * Keeps the platform's raw factor in platform_ and clamps it only when it is read; the desktop's
 * signal and setPlatform() both skip near-equal values before emitting changed().
 */
#include "app/state/text_scale.h"

#include "app/providers/platform_text_scale.h"

#include <algorithm>

namespace zilo::app {

qreal clampTextScale(qreal factor) {
    // Written as a negation so that NaN, which fails every ordering comparison, lands here too.
    if (!(factor > 0)) return 1.0;  // no report (or nonsense): the plain size
    return std::clamp(factor, 0.9, 1.3);
}

TextScale::TextScale(QObject* parent) : QObject(parent), source_(new PlatformTextScale(this)) {
    platform_ = source_->factor().value_or(1.0);
    connect(source_, &PlatformTextScale::changed, this, [this] {
        if (overridden_) return;
        const qreal factor = source_->factor().value_or(1.0);
        if (qFuzzyCompare(factor, platform_)) return;
        platform_ = factor;
        emit changed();
    });
}

void TextScale::setPlatform(qreal factor) {
    // Set before the comparison, so stating the current factor also detaches the desktop.
    overridden_ = true;
    if (qFuzzyCompare(factor, platform_)) return;
    platform_ = factor;
    emit changed();
}

}  // namespace zilo::app

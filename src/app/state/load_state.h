#pragma once
// The one vocabulary of loading for every controller and view: nothing asked for yet (Idle), a
// load under way with nothing to show (Loading), a load that failed with nothing to show
// (Failed), or something to show (Ready). QML reads it as `LoadState.Ready` and so on.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zilo::app::LoadState {
Q_NAMESPACE
QML_NAMED_ELEMENT(LoadState)

enum Value { Idle, Loading, Failed, Ready };
Q_ENUM_NS(Value)

}  // namespace zilo::app::LoadState

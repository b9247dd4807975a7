#pragma once
// Start-up steps of the application module on stderr, in the form of the host's start-up report
// (ZILO_REPORT_STARTUP=1): "zilo_mail: startup <step> at X ms (processor Y ms)", X since the
// launch time the launcher gives in ZILO_LAUNCH_EPOCH_NS (or since the first step without it),
// Y the processor time of the process so far. Each step is printed once; nothing without the
// variable. For the benchmarks under bench/ and for finding where start-up time goes.

#include <optional>

namespace zilo::platform {

void startupStep(const char* name);

// Processor time (user and system, all threads) of this process so far, in ms.
double processorMs();
// Milliseconds since the launch time in ZILO_LAUNCH_EPOCH_NS, when the launcher gave one.
std::optional<double> msSinceLaunch();

}  // namespace zilo::platform

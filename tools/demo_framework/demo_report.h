// Demo mode: calls every operation of the driver's two interfaces once, as an update framework
// would, reports what they answer, then updates with a wrong-sized image and with the firmware
// file.
#pragma once

#include "tools/demo_framework/framework_run.h"

// Returns whether every answer was what the driver must give for this firmware file (a file of
// the wrong size must be rejected).
bool ReportDemo(const FrameworkRun &Run);

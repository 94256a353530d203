// Check mode: every operation of the driver's two interfaces, called on real firmware, with its
// result compared byte for byte with what the driver must answer. One "PASS" or "FAIL" line per
// check, then "Check: N passed, M failed".
#pragma once

#include "tools/demo_framework/framework_run.h"

// Returns whether every check passed.
bool CheckDriver(const FrameworkRun &Run);

// What the run found out about Secure Boot: whether the firmware enforces it and, where the run
// brought them, how it answered the unsigned and the tampered copy of the driver. A firmware that
// does not enforce it is named as such: the refusals are then not checked, and a run that
// requires enforcement fails.
#pragma once

#include "tools/demo_framework/check_tally.h"
#include "tools/demo_framework/framework_run.h"

// In check mode (Tally given) each verdict is a counted PASS or FAIL line; in demo mode a line of
// the report. Returns whether everything was as it must be.
bool ReportSecureBoot(const FrameworkRun &Run, CheckTally *Tally);

// Check mode for a run whose driver must be refused: these verdicts alone, and their count.
bool CheckSecureBootOnly(const FrameworkRun &Run);

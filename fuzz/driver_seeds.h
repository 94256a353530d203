// Seed inputs of the driver fuzz target, drawn from the driver's test cases.
#pragma once

#include "fuzz/driver_input.h"

std::vector<std::vector<UINT8>> DriverSeeds();

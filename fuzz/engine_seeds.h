// Seed inputs of the engine fuzz target, drawn from the engine's test tables.
#pragma once

#include "fuzz/engine_input.h"

std::vector<std::vector<UINT8>> EngineSeeds();

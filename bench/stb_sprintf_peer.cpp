// stb_sprintf, the benchmarks' peer built under the same constraints as the engine: compiled with
// the firmware's code generation (general-purpose registers only, -Os), without floating point,
// from the build folder's patched copy of its header.
#define STB_SPRINTF_IMPLEMENTATION
#define STB_SPRINTF_NOFLOAT
#include "stb/stb_sprintf.h"

# cmake -DSOURCE=<stb/stb_sprintf.h> -DTARGET=<copy> -P patch_stb_sprintf.cmake
# Writes a copy of stb_sprintf.h for a build with general-purpose registers only. Its NOFLOAT
# build still reads a double argument for the floating-point conversions, to skip it, which such
# a build refuses: the copy reads the 8-byte slot as an integer instead. Nothing else changes;
# the benchmarks use no floating-point conversion.
set(DOUBLE_READ "va_arg(va, double); // eat it")
set(INTEGER_READ "va_arg(va, stbsp__uint64); // eat it (patched copy: no double in this build)")
file(READ ${SOURCE} TEXT)
string(FIND "${TEXT}" "${DOUBLE_READ}" FOUND)
if(FOUND EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: the NOFLOAT read of a double was not found; the patch is stale")
endif()
string(REPLACE "${DOUBLE_READ}" "${INTEGER_READ}" TEXT "${TEXT}")
file(WRITE ${TARGET} "${TEXT}")

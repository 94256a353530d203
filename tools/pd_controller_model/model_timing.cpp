// The times the model keeps: the bus's clock, and the flash's erase, program and read times.

#include "tools/pd_controller_model/controller_parts.h"

namespace {

constexpr UINT64 NANOSECONDS_PER_SECOND = 1000000000;
// A page of the flash: what one page program writes.
constexpr UINT64 PAGE_BYTES = 256;
constexpr UINT64 KIBIBYTE = 1024;

// Count / Divisor, rounded up: a time is never shorter than it is.
UINT64 DivideRoundingUp(UINT64 Count, UINT64 Divisor) {
  return Divisor == 0 ? 0 : (Count + Divisor - 1) / Divisor;
}

} // namespace

// The flash's figures are the typical ones of a 3 V serial NOR flash of a few megabits, the kind a
// PD controller boots from, as its data sheet gives them: a 4 KiB sector erases in 45 ms, a
// 256-byte page programs in 0.7 ms, and a fast read runs at 50 MHz on one data line (8 clocks a
// byte: 163.84 microseconds a KiB). The controller's own times are ours.
PdModelTiming PdModelTypicalTiming(UINT32 BusHertz) {
  PdModelTiming Timing{};
  Timing.BusHertz = BusHertz;
  Timing.SectorEraseNanoseconds = 45000000;
  Timing.PageProgramNanoseconds = 700000;
  Timing.ReadNanosecondsPerKibibyte = 163840;
  // The controller's firmware takes a 4CC from its I2C interrupt and starts it: 10 us (ours).
  Timing.CommandNanoseconds = 10000;
  // From the reset to the end of the boot, the flash's reads aside: 10 ms (ours), of which the
  // first PD_MODEL_RESET_SILENT_NANOSECONDS the controller does not acknowledge.
  Timing.BootNanoseconds = 10000000;
  return Timing;
}

UINT64 PdModelBusNanoseconds(const PdModelTiming &Timing, UINT64 Clocks) {
  return DivideRoundingUp(Clocks * NANOSECONDS_PER_SECOND, Timing.BusHertz);
}

UINT64 PdModelReadNanoseconds(const PdModelTiming &Timing, UINT64 Bytes) {
  return DivideRoundingUp(Bytes * Timing.ReadNanosecondsPerKibibyte, KIBIBYTE);
}

UINT64 PdModelProgramNanoseconds(const PdModelTiming &Timing, UINT64 Bytes) {
  return DivideRoundingUp(Bytes * Timing.PageProgramNanoseconds, PAGE_BYTES);
}

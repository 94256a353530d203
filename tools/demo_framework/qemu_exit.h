// Ends the emulated machine through QEMU's isa-debug-exit device at I/O port 0xF4: QEMU then exits
// with the status (Value << 1) | 1. On a machine without that device the write has no effect and
// the caller goes on.
#pragma once

#include "uefi/base_types.h"

#define QEMU_DEBUG_EXIT_PORT 0xF4
// QEMU exit statuses 33 and 35. Neither is 0 or 1, which QEMU gives on its own when the guest
// resets or powers off.
#define QEMU_EXIT_PASS 0x10
#define QEMU_EXIT_FAIL 0x11

inline void ExitQemu(UINT8 Value) {
  __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"((UINT16)QEMU_DEBUG_EXIT_PORT));
}

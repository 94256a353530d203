// Ends the emulated machine with a status of the framework's choice, so that the host learns the
// verdict from QEMU's exit status: 33 after a pass, 35 after a failure. Neither is 0 or 1, which
// QEMU gives on its own when the guest resets or powers off.
//   x86-64: QEMU's isa-debug-exit device at I/O port 0xF4; QEMU exits with (Value << 1) | 1. On a
//           machine without that device the write has no effect and the caller goes on.
//   AArch64: semihosting (QEMU's -semihosting), call SYS_EXIT with the reason "application exit"
//            and the status as its subcode. Without a semihosting host the HLT instruction is
//            undefined, so this is called only when the run settings ask for it.
#pragma once

#include "uefi/base_types.h"

#define QEMU_EXIT_STATUS_PASS 33
#define QEMU_EXIT_STATUS_FAIL 35

#if defined(__x86_64__)

#define QEMU_DEBUG_EXIT_PORT 0xF4

inline void ExitQemu(UINT8 Status) {
  const UINT8 Value = (UINT8)(Status >> 1);
  __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"((UINT16)QEMU_DEBUG_EXIT_PORT));
}

#elif defined(__aarch64__)

#define SEMIHOSTING_SYS_EXIT 0x18
#define SEMIHOSTING_APPLICATION_EXIT 0x20026

inline void ExitQemu(UINT8 Status) {
  // The call's parameter block: the reason, then the subcode.
  const UINT64 Block[2] = {SEMIHOSTING_APPLICATION_EXIT, Status};
  register UINT64 Operation __asm__("x0") = SEMIHOSTING_SYS_EXIT;
  register const UINT64 *Parameters __asm__("x1") = Block;
  __asm__ volatile("hlt #0xf000" : "+r"(Operation) : "r"(Parameters) : "memory");
}

#else
#error "no way to end QEMU known for this target"
#endif

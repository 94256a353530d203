// An EFI application that stops at its first instruction with an undefined one (x86-64's UD2,
// AArch64's BRK): the processor takes an exception in firmware. The firmware runner must call that
// run a crash (tools/qemu/check-runner-verdicts).
#include "uefi/system_table.h"

extern "C" EFI_STATUS EFIAPI CrashingApplicationEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  __builtin_trap();
}

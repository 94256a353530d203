// The demo firmware-update framework's entry point (an EFI application). Under the runner it ends
// the emulated machine itself, so that the host learns the verdict from QEMU's exit status; the
// completion line before it is the second half of that verdict. Elsewhere it returns its verdict
// to the firmware.
#include "firmware_console/console.h"
#include "tools/demo_framework/framework_run.h"
#include "tools/demo_framework/qemu_exit.h"

extern "C" EFI_STATUS EFIAPI DemoFrameworkEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  Report(u"\nPD demo framework on %s, firmware revision %x\n", SystemTable->FirmwareVendor,
         SystemTable->FirmwareRevision);
  const FrameworkOutcome Outcome = RunFramework(ImageHandle, SystemTable);
  Report(Outcome.Passed ? u"PD demo framework: PASS\n" : u"PD demo framework: FAIL\n");
  if (Outcome.QemuExit) {
    ExitQemu(Outcome.Passed ? QEMU_EXIT_STATUS_PASS : QEMU_EXIT_STATUS_FAIL);
  }
  return Outcome.Passed ? EFI_SUCCESS : EFI_ABORTED;
}

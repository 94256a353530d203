// The demo firmware-update framework's entry point (an EFI application). It ends the emulated
// machine itself, so that the runner on the host learns the verdict from QEMU's exit status; the
// completion line before it is the second half of that verdict.
#include "tools/demo_framework/console.h"
#include "tools/demo_framework/framework_run.h"
#include "tools/demo_framework/qemu_exit.h"

extern "C" EFI_STATUS EFIAPI DemoFrameworkEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  Report(u"\nPD demo framework on %s, firmware revision %x\n", SystemTable->FirmwareVendor,
         SystemTable->FirmwareRevision);
  const bool Passed = RunFramework(ImageHandle, SystemTable);
  Report(Passed ? u"PD demo framework: PASS\n" : u"PD demo framework: FAIL\n");
  ExitQemu(Passed ? QEMU_EXIT_PASS : QEMU_EXIT_FAIL);
  return Passed ? EFI_SUCCESS : EFI_ABORTED;
}

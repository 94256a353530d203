// The demo firmware-update framework's entry point (an EFI application).
#include "tools/demo_framework/console.h"
#include "tools/demo_framework/qemu_exit.h"
#include "uefi/system_table.h"

extern "C" EFI_STATUS EFIAPI DemoFrameworkEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  AttachConsole(SystemTable->ConOut);
  Report(u"\nPD demo framework on %s, revision %x\n", SystemTable->FirmwareVendor,
         SystemTable->FirmwareRevision);
  Report(u"PD demo framework: PASS\n");
  ExitQemu(QEMU_EXIT_PASS);
  return EFI_SUCCESS;
}

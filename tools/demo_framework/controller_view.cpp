#include "tools/demo_framework/controller_view.h"

#include "firmware_console/console.h"

ControllerView ReadControllerView(EFI_BOOT_SERVICES *BootServices) {
  ControllerView View{};
  PD_FLASH_PROTOCOL *Flash = nullptr;
  View.Status = BootServices->LocateProtocol(&PD_FLASH_PROTOCOL_GUID, nullptr, (VOID **)&Flash);
  if (EfiIsError(View.Status)) {
    return View;
  }
  if (Flash->Revision < PD_FLASH_PROTOCOL_REVISION || Flash->ReadRunningImage == nullptr) {
    View.Status = EFI_UNSUPPORTED;
    return View;
  }
  View.Status = Flash->ReadRunningImage(Flash, 0, &View.Running);
  return View;
}

void ReportControllerView(const CHAR16 *Label, const ControllerView &View) {
  if (View.Status == EFI_UNSUPPORTED) {
    Report(u"%s not reported by this flash service (revision 0)\n", Label);
  } else if (EfiIsError(View.Status)) {
    Report(u"%s ReadRunningImage %r\n", Label, View.Status);
  } else if (View.Running.Region == PD_FLASH_NO_REGION) {
    Report(u"%s blank flash: no valid region, no image runs (boot flags 0x%X)\n", Label,
           View.Running.BootFlags);
  } else {
    Report(u"%s region %u: version 0x%08X, %,u bytes, CRC-32 %08X, sequence %u (boot flags "
           u"0x%X)\n",
           Label, View.Running.Region, View.Running.Version, View.Running.ImageSize,
           View.Running.ImageCrc32, View.Running.Sequence, View.Running.BootFlags);
  }
}

bool SameRunningImage(const ControllerView &Before, const ControllerView &After) {
  return Before.Status == After.Status && Before.Running.Region == After.Running.Region &&
         Before.Running.Sequence == After.Running.Sequence &&
         Before.Running.ImageCrc32 == After.Running.ImageCrc32 &&
         Before.Running.ImageSize == After.Running.ImageSize;
}

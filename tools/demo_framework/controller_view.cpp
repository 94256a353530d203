#include "tools/demo_framework/controller_view.h"

#include "firmware_console/console.h"
#include "firmware_console/mode_text.h"
#include "pd/controller_i2c_device.h"
#include "tools/demo_framework/same_guid.h"
#include "uefi/i2c_io.h"

namespace {

// A register read: a write of the register's number, then, after a repeated start, a read of the
// length byte and the register's bytes.
struct RegisterReadPacket {
  UINTN OperationCount;
  EFI_I2C_OPERATION Operation[2];
};
static_assert(__builtin_offsetof(RegisterReadPacket, Operation) ==
              __builtin_offsetof(EFI_I2C_REQUEST_PACKET, Operation));

const EFI_I2C_IO_PROTOCOL *FindControllerDevice(EFI_BOOT_SERVICES *BootServices, UINTN Target) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EfiIsError(BootServices->LocateHandleBuffer(ByProtocol, &EFI_I2C_IO_PROTOCOL_GUID, nullptr,
                                                  &Count, &Handles))) {
    return nullptr;
  }
  const EFI_I2C_IO_PROTOCOL *Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_I2C_IO_PROTOCOL *Io = nullptr;
    if (!EfiIsError(BootServices->HandleProtocol(Handles[Index], &EFI_I2C_IO_PROTOCOL_GUID,
                                                 (VOID **)&Io)) &&
        Io != nullptr && Io->DeviceGuid != nullptr &&
        SameGuid(*Io->DeviceGuid, PD_CONTROLLER_I2C_DEVICE_GUID) && Io->DeviceIndex == Target) {
      Found = Io;
    }
  }
  BootServices->FreePool(Handles);
  return Found;
}

EFI_STATUS ReadMode(EFI_BOOT_SERVICES *BootServices, UINTN Target, UINT32 *Mode) {
  const EFI_I2C_IO_PROTOCOL *Io = FindControllerDevice(BootServices, Target);
  if (Io == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Register = PD_REG_MODE;
  UINT8 Answer[1 + PD_REG_MODE_BYTES] = {};
  RegisterReadPacket Packet{
      2, {{0, sizeof(Register), &Register}, {I2C_FLAG_READ, sizeof(Answer), Answer}}};
  const EFI_STATUS Status =
      Io->QueueRequest(Io, 0, nullptr, (EFI_I2C_REQUEST_PACKET *)&Packet, nullptr);
  if (EfiIsError(Status)) {
    return Status;
  }
  *Mode = (UINT32)Answer[1] | (UINT32)Answer[2] << 8 | (UINT32)Answer[3] << 16 |
          (UINT32)Answer[4] << 24;
  return EFI_SUCCESS;
}

void ReportMode(const ControllerView &View) {
  if (View.ModeStatus == EFI_NOT_FOUND) {
    return;
  }
  if (EfiIsError(View.ModeStatus)) {
    Report(u" MODE %r,", View.ModeStatus);
  } else {
    Report(u" MODE %a,", PdModeTextOf(View.Mode).Text);
  }
}

} // namespace

ControllerView ReadControllerView(EFI_BOOT_SERVICES *BootServices, UINTN Target) {
  ControllerView View{};
  View.ModeStatus = ReadMode(BootServices, Target, &View.Mode);
  PD_FLASH_PROTOCOL *Flash = nullptr;
  View.Status = BootServices->LocateProtocol(&PD_FLASH_PROTOCOL_GUID, nullptr, (VOID **)&Flash);
  if (EfiIsError(View.Status)) {
    return View;
  }
  if (Flash->Revision < PD_FLASH_PROTOCOL_REVISION || Flash->ReadRunningImage == nullptr) {
    View.Status = EFI_UNSUPPORTED;
    return View;
  }
  View.Status = Flash->ReadRunningImage(Flash, Target, &View.Running);
  return View;
}

void ReportControllerView(const CHAR16 *Label, const ControllerView &View) {
  Report(u"%s", Label);
  ReportMode(View);
  if (View.Status == EFI_UNSUPPORTED) {
    Report(u" not reported by this flash service (revision 0)\n");
  } else if (EfiIsError(View.Status)) {
    Report(u" ReadRunningImage %r\n", View.Status);
  } else if (View.Running.Region == PD_FLASH_NO_REGION) {
    Report(u" blank flash: no valid region, no image runs (boot flags 0x%X)\n",
           View.Running.BootFlags);
  } else {
    Report(u" region %u: version 0x%08X, %,u bytes, CRC-32 %08X, sequence %u (boot flags "
           u"0x%X)\n",
           View.Running.Region, View.Running.Version, View.Running.ImageSize,
           View.Running.ImageCrc32, View.Running.Sequence, View.Running.BootFlags);
  }
}

bool SameRunningImage(const ControllerView &Before, const ControllerView &After) {
  return Before.Status == After.Status && Before.Running.Region == After.Running.Region &&
         Before.Running.Sequence == After.Running.Sequence &&
         Before.Running.ImageCrc32 == After.Running.ImageCrc32 &&
         Before.Running.ImageSize == After.Running.ImageSize;
}

ControllerViews ReadControllerViews(EFI_BOOT_SERVICES *BootServices) {
  ControllerViews Views{};
  for (UINTN Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    Views.Target[Target] = ReadControllerView(BootServices, Target);
  }
  return Views;
}

void ReportControllerViews(const CHAR16 *const (&Labels)[PD_CONTROLLER_COUNT],
                           const ControllerViews &Views) {
  for (UINTN Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    ReportControllerView(Labels[Target], Views.Target[Target]);
  }
}

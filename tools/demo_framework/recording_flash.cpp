/*
 * Publishes a flash protocol whose write routine keeps its arguments and a CRC-32 in one shared
 * record, then returns a preset answer. A caller clears the record, lets a driver write, and reads
 * the record back.
 */
#include "tools/demo_framework/recording_flash.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

FlashWriteRecord Record;
BOOLEAN Answer = TRUE;
EFI_HANDLE FlashHandle;

BOOLEAN EFIAPI SimulatedWriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  Record.Calls++;
  Record.Target = Target;
  Record.Image = Image;
  Record.ImageSize = ImageSize;
  Record.Crc32 = 0;
  // A write refused here still counts and keeps its arguments, but its CRC stays 0 and Answer is
  // not consulted.
  if (Image == nullptr || ImageSize > RECORDING_FLASH_CAPACITY) {
    return FALSE;
  }
  Record.Crc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, Image, ImageSize);
  return Answer;
}

// The three members before WriteImage are the flash driver's own business; the update driver
// never calls them, so this service leaves them empty.
PD_FLASH_PROTOCOL FlashInstance = {0, nullptr, nullptr, SimulatedWriteImage};

} // namespace

EFI_STATUS PublishRecordingFlash(EFI_BOOT_SERVICES *BootServices) {
  // A null handle asks the firmware to create a new one for the protocol.
  FlashHandle = nullptr;
  return BootServices->InstallProtocolInterface(&FlashHandle, &PD_FLASH_PROTOCOL_GUID,
                                                EFI_NATIVE_INTERFACE, &FlashInstance);
}

EFI_STATUS WithdrawRecordingFlash(EFI_BOOT_SERVICES *BootServices) {
  const EFI_STATUS Status = BootServices->UninstallProtocolInterface(
      FlashHandle, &PD_FLASH_PROTOCOL_GUID, &FlashInstance);
  // If uninstalling fails the handle is kept, so that withdrawing can be tried again.
  if (!EfiIsError(Status)) {
    FlashHandle = nullptr;
  }
  return Status;
}

void ClearFlashRecord() {
  Record = FlashWriteRecord{};
}

const FlashWriteRecord &LastFlashWrite() {
  return Record;
}

void SetFlashAnswer(BOOLEAN NewAnswer) {
  Answer = NewAnswer;
}

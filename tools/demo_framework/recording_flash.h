// The framework's own flash service in memory, revision 0: a PD_FLASH_PROTOCOL that programs
// nothing and reports nothing of the controller. WriteImage records what it received, with a
// CRC-32 of the bytes, and gives the answer that the framework chose; ReadRunningImage and
// SetNextImageVersion are absent (NULL), as revision 0 allows.
#pragma once

#include "pd/flash_protocol.h"
#include "uefi/system_table.h"

// The device's capacity: a larger write is refused without reading the image.
#define RECORDING_FLASH_CAPACITY 0x20000U

struct FlashWriteRecord {
  UINTN Calls; // WriteImage calls since the record was last cleared
  // The last call's arguments, and the CRC-32 of the ImageSize bytes at Image when they fit.
  UINTN Target;
  const VOID *Image;
  UINTN ImageSize;
  UINT32 Crc32;
};

// Installs the service on a handle of its own; withdrawing uninstalls it again.
EFI_STATUS PublishRecordingFlash(EFI_BOOT_SERVICES *BootServices);
EFI_STATUS WithdrawRecordingFlash(EFI_BOOT_SERVICES *BootServices);

void ClearFlashRecord();
const FlashWriteRecord &LastFlashWrite();
// What WriteImage returns for an image that fits: TRUE at first; any BOOLEAN value can be chosen.
void SetFlashAnswer(BOOLEAN Answer);

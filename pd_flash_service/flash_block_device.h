// The PD controller's flash as the platform reaches it: a raw disk of its own under
// EFI_BLOCK_IO_PROTOCOL (a second QEMU drive in the runs). It is told from every other disk by
// three things together: it is a whole disk, not a partition; its size is exactly the flash's
// (PD_FLASH_DEVICE_SIZE); and its last 4 KiB block is the flash's identification block, which
// the host's flash tool writes when it makes the flash. Exactly one disk may match.
#pragma once

#include "pd_controller_flash/flash_device.h"
#include "uefi/block_io.h"
#include "uefi/boot_services.h"

struct PdFlashBlockDevice {
  EFI_BLOCK_IO_PROTOCOL *BlockIo;
  UINT32 MediaId;
  UINT32 SectorsPerBlock; // the disk's blocks in one 4 KiB flash block
};

enum class PdFlashSearch : UINT8 { Found, NoDisks, NoneMatches, SeveralMatch };

struct PdFlashSearchResult {
  PdFlashSearch Outcome;
  UINTN DisksSeen;
};

// Looks at every disk for the PD controller's flash; Scratch is working memory for the
// identification block. Found holds the flash when the outcome is Found.
PdFlashSearchResult FindPdFlashBlockDevice(EFI_BOOT_SERVICES *BootServices, PdFlashScratch &Scratch,
                                           PdFlashBlockDevice *Found);

// The flash code's view of the disk: its reads and writes go straight to the disk, and each write
// is flushed before it counts as done. Buffers must be aligned to PD_FLASH_BLOCK_SIZE.
PdFlashDevice PdFlashDeviceOver(PdFlashBlockDevice &Disk);

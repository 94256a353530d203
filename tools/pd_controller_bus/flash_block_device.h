// The PD controllers' flashes as the platform's test equipment reaches them: each a raw disk of
// its own under EFI_BLOCK_IO_PROTOCOL (a QEMU drive in the runs). A controller's flash is told
// from every other disk by three things together: it is a whole disk, not a partition; its size
// is exactly the flash's (PD_FLASH_DEVICE_SIZE); and its last 4 KiB block is the flash's
// identification block, which the host's flash tool writes when it makes the flash, with the
// controller's number in it (flash_controller_number.h). Exactly one disk may match a controller.
// The I2C bus's test image puts each controller's model over its disk; the fault injection finds
// controller 0's disk the same way.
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

// Looks at every disk for controller Controller's flash; Scratch is working memory for the
// identification block. Found holds the flash when the outcome is Found.
PdFlashSearchResult FindControllerFlashDisk(EFI_BOOT_SERVICES *BootServices, UINT32 Controller,
                                            PdFlashScratch &Scratch, PdFlashBlockDevice *Found);

// The flash code's view of the disk: its reads and writes go straight to the disk, and each write
// is flushed before it counts as done. Buffers may lie anywhere: the transfers go through a
// buffer aligned to PD_FLASH_BLOCK_SIZE.
PdFlashDevice PdFlashDeviceOver(PdFlashBlockDevice &Disk);

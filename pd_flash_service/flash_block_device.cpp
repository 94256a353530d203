#include "pd_flash_service/flash_block_device.h"

#include "pd_controller_flash/boot_rule.h"

namespace {

bool ReadFlashBlock(VOID *Context, UINT32 Block, VOID *Buffer) {
  auto &Disk = *(PdFlashBlockDevice *)Context;
  return !EfiIsError(Disk.BlockIo->ReadBlocks(Disk.BlockIo, Disk.MediaId,
                                              (EFI_LBA)Block * Disk.SectorsPerBlock,
                                              PD_FLASH_BLOCK_SIZE, Buffer));
}

bool WriteFlashBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  auto &Disk = *(PdFlashBlockDevice *)Context;
  if (EfiIsError(Disk.BlockIo->WriteBlocks(Disk.BlockIo, Disk.MediaId,
                                           (EFI_LBA)Block * Disk.SectorsPerBlock,
                                           PD_FLASH_BLOCK_SIZE, (VOID *)Buffer))) {
    return false;
  }
  return !EfiIsError(Disk.BlockIo->FlushBlocks(Disk.BlockIo));
}

// Whether the disk behind BlockIo is the PD controller's flash.
bool IsPdFlash(EFI_BLOCK_IO_PROTOCOL *BlockIo, PdFlashScratch &Scratch, PdFlashBlockDevice *Disk) {
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  if (Media == nullptr || Media->LogicalPartition || !Media->MediaPresent ||
      Media->BlockSize == 0 || PD_FLASH_BLOCK_SIZE % Media->BlockSize != 0 ||
      (Media->LastBlock + 1) * Media->BlockSize != PD_FLASH_DEVICE_SIZE) {
    return false;
  }
  Disk->BlockIo = BlockIo;
  Disk->MediaId = Media->MediaId;
  Disk->SectorsPerBlock = PD_FLASH_BLOCK_SIZE / Media->BlockSize;
  return ReadFlashBlock(Disk, PD_FLASH_IDENTIFICATION_BLOCK, Scratch.Bytes) &&
         PdFlashIdentificationValid(Scratch.Bytes);
}

} // namespace

PdFlashSearchResult FindPdFlashBlockDevice(EFI_BOOT_SERVICES *BootServices, PdFlashScratch &Scratch,
                                           PdFlashBlockDevice *Found) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EfiIsError(BootServices->LocateHandleBuffer(ByProtocol, &EFI_BLOCK_IO_PROTOCOL_GUID, nullptr,
                                                  &Count, &Handles))) {
    return {PdFlashSearch::NoDisks, 0};
  }
  UINTN Matches = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    PdFlashBlockDevice Disk{};
    if (!EfiIsError(BootServices->HandleProtocol(Handles[Index], &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                 (VOID **)&BlockIo)) &&
        BlockIo != nullptr && IsPdFlash(BlockIo, Scratch, &Disk)) {
      *Found = Disk;
      Matches++;
    }
  }
  BootServices->FreePool(Handles);
  const PdFlashSearch Outcome = Matches == 1   ? PdFlashSearch::Found
                                : Matches == 0 ? PdFlashSearch::NoneMatches
                                               : PdFlashSearch::SeveralMatch;
  return {Outcome, Count};
}

PdFlashDevice PdFlashDeviceOver(PdFlashBlockDevice &Disk) {
  return {&Disk, ReadFlashBlock, WriteFlashBlock};
}

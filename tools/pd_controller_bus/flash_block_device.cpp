#include "tools/pd_controller_bus/flash_block_device.h"

#include "pd_controller_flash/boot_rule.h"
#include "tools/pd_controller_bus/flash_controller_number.h"

namespace {

// The disks' transfers go through this block, which satisfies any alignment a disk asks for.
alignas(PD_FLASH_BLOCK_SIZE) PdFlashScratch Transfer;

bool ReadFlashBlock(VOID *Context, UINT32 Block, VOID *Buffer) {
  auto &Disk = *(PdFlashBlockDevice *)Context;
  if (EfiIsError(Disk.BlockIo->ReadBlocks(Disk.BlockIo, Disk.MediaId,
                                          (EFI_LBA)Block * Disk.SectorsPerBlock,
                                          PD_FLASH_BLOCK_SIZE, Transfer.Bytes))) {
    return false;
  }
  __builtin_memcpy(Buffer, Transfer.Bytes, PD_FLASH_BLOCK_SIZE);
  return true;
}

bool WriteFlashBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  auto &Disk = *(PdFlashBlockDevice *)Context;
  __builtin_memcpy(Transfer.Bytes, Buffer, PD_FLASH_BLOCK_SIZE);
  if (EfiIsError(Disk.BlockIo->WriteBlocks(Disk.BlockIo, Disk.MediaId,
                                           (EFI_LBA)Block * Disk.SectorsPerBlock,
                                           PD_FLASH_BLOCK_SIZE, Transfer.Bytes))) {
    return false;
  }
  return !EfiIsError(Disk.BlockIo->FlushBlocks(Disk.BlockIo));
}

// A run of erased blocks, written in one WriteBlocks: a region's FLem is one write of the disk,
// as a flash erases a run of sectors in one command (a longer run: a write per region's length).
alignas(PD_FLASH_BLOCK_SIZE) UINT8 ErasedRun[PD_FLASH_REGION_SIZE];

bool EraseFlashBlocks(VOID *Context, UINT32 First, UINT32 Count) {
  auto &Disk = *(PdFlashBlockDevice *)Context;
  constexpr UINT32 RunBlocks = sizeof(ErasedRun) / PD_FLASH_BLOCK_SIZE;
  __builtin_memset(ErasedRun, PD_FLASH_ERASED_BYTE, sizeof(ErasedRun));
  while (Count != 0) {
    const UINT32 Blocks = Count < RunBlocks ? Count : RunBlocks;
    if (EfiIsError(Disk.BlockIo->WriteBlocks(Disk.BlockIo, Disk.MediaId,
                                             (EFI_LBA)First * Disk.SectorsPerBlock,
                                             (UINTN)Blocks * PD_FLASH_BLOCK_SIZE, ErasedRun)) ||
        EfiIsError(Disk.BlockIo->FlushBlocks(Disk.BlockIo))) {
      return false;
    }
    First += Blocks;
    Count -= Blocks;
  }
  return true;
}

// Whether the disk behind BlockIo is controller Controller's flash.
bool IsControllerFlash(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 Controller, PdFlashScratch &Scratch,
                       PdFlashBlockDevice *Disk) {
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  if (Media == nullptr || Media->LogicalPartition || !Media->MediaPresent ||
      Media->BlockSize == 0 || PD_FLASH_BLOCK_SIZE % Media->BlockSize != 0 ||
      (Media->LastBlock + 1) * Media->BlockSize != PD_FLASH_DEVICE_SIZE) {
    return false;
  }
  Disk->BlockIo = BlockIo;
  Disk->MediaId = Media->MediaId;
  Disk->SectorsPerBlock = PD_FLASH_BLOCK_SIZE / Media->BlockSize;
  UINT32 Named = 0;
  return ReadFlashBlock(Disk, PD_FLASH_IDENTIFICATION_BLOCK, Scratch.Bytes) &&
         PdFlashIdentificationValid(Scratch.Bytes) &&
         ReadPdFlashControllerRecord(Scratch.Bytes, &Named) && Named == Controller;
}

} // namespace

PdFlashSearchResult FindControllerFlashDisk(EFI_BOOT_SERVICES *BootServices, UINT32 Controller,
                                            PdFlashScratch &Scratch, PdFlashBlockDevice *Found) {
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
        BlockIo != nullptr && IsControllerFlash(BlockIo, Controller, Scratch, &Disk)) {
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
  return {&Disk, ReadFlashBlock, WriteFlashBlock, EraseFlashBlocks};
}

#include "pd_controller_flash/boot_rule.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

bool RegionImageMatches(const PdFlashDevice &Device, PdFlashScratch &Scratch, UINT32 Region,
                        const PD_FLASH_REGION_HEADER &Header, bool *Matches) {
  UINT32 Crc = PD_FLASH_CRC32_START;
  UINT32 Offset = Header.ApplicationOffset;
  UINT32 Remaining = Header.ImageSize;
  while (Remaining != 0) {
    const UINT32 Block = PdFlashRegionFirstBlock(Region) + Offset / PD_FLASH_BLOCK_SIZE;
    if (!Device.ReadBlock(Device.Context, Block, Scratch.Bytes)) {
      return false;
    }
    const UINT32 Start = Offset % PD_FLASH_BLOCK_SIZE;
    const UINT32 Length =
        Remaining < PD_FLASH_BLOCK_SIZE - Start ? Remaining : PD_FLASH_BLOCK_SIZE - Start;
    Crc = PdFlashCrc32Update(Crc, Scratch.Bytes + Start, Length);
    Offset += Length;
    Remaining -= Length;
  }
  *Matches = Crc == Header.ImageCrc32;
  return true;
}

} // namespace

bool PdFlashHeaderIntact(const VOID *HeaderBlock, UINT32 Region, PD_FLASH_REGION_HEADER *Header) {
  __builtin_memcpy(Header, HeaderBlock, sizeof(*Header));
  return Header->Magic == PD_FLASH_HEADER_MAGIC &&
         Header->LayoutRevision == PD_FLASH_LAYOUT_REVISION &&
         Header->HeaderSize == sizeof(PD_FLASH_REGION_HEADER) &&
         Header->HeaderCrc32 ==
             PdFlashCrc32Update(PD_FLASH_CRC32_START, Header,
                                __builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32)) &&
         Header->RegionPointer == PdFlashRegionPointer(Region) && Header->ImageSize != 0 &&
         Header->ApplicationOffset <= PD_FLASH_REGION_SIZE &&
         Header->ImageSize <= PD_FLASH_REGION_SIZE - Header->ApplicationOffset;
}

bool ReadPdFlashRegionState(const PdFlashDevice &Device, PdFlashScratch &Scratch, UINT32 Region,
                            PdFlashRegionState *Found) {
  *Found = PdFlashRegionState{};
  if (!Device.ReadBlock(Device.Context, PdFlashHeaderBlock(Region), Scratch.Bytes)) {
    return false;
  }
  Found->HeaderIntact = PdFlashHeaderIntact(Scratch.Bytes, Region, &Found->Header);
  bool Matches = false;
  if (Found->HeaderIntact &&
      !RegionImageMatches(Device, Scratch, Region, Found->Header, &Matches)) {
    return false;
  }
  Found->ImageIntact = Matches;
  return true;
}

bool ReadPdFlashBootState(const PdFlashDevice &Device, PdFlashScratch &Scratch,
                          PdFlashBootState *State) {
  *State = PdFlashBootState{};
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
    if (!ReadPdFlashRegionState(Device, Scratch, Region, &State->Regions[Region])) {
      return false;
    }
  }
  State->RunningRegion =
      PdFlashBootRegion(State->Regions[0].ImageIntact, State->Regions[1].ImageIntact);
  return true;
}

PD_FLASH_RUNNING_IMAGE PdFlashRunningImage(const PdFlashBootState &State) {
  PD_FLASH_RUNNING_IMAGE Running{};
  Running.BootFlags = (State.Regions[0].ImageIntact ? PD_FLASH_BOOT_REGION0_VALID : 0U) |
                      (State.Regions[1].ImageIntact ? PD_FLASH_BOOT_REGION1_VALID : 0U) |
                      (State.RunningRegion == 1 ? PD_FLASH_BOOT_RUNS_REGION1 : 0U);
  Running.Region = State.RunningRegion;
  Running.Version = PD_FLASH_VERSION_UNKNOWN;
  if (State.RunningRegion != PD_FLASH_NO_REGION) {
    const PD_FLASH_REGION_HEADER &Header = State.Regions[State.RunningRegion].Header;
    Running.Version = Header.Version;
    Running.ImageSize = Header.ImageSize;
    Running.ImageCrc32 = Header.ImageCrc32;
    Running.Sequence = Header.Sequence;
  }
  return Running;
}

bool PdFlashIdentificationValid(const VOID *Block) {
  PD_FLASH_IDENTIFICATION Identification;
  __builtin_memcpy(&Identification, Block, sizeof(Identification));
  return Identification.Magic == PD_FLASH_IDENTIFICATION_MAGIC &&
         Identification.LayoutRevision == PD_FLASH_LAYOUT_REVISION &&
         Identification.BlockSize == PD_FLASH_BLOCK_SIZE &&
         Identification.BlockCount == PD_FLASH_BLOCK_COUNT &&
         Identification.Crc32 ==
             PdFlashCrc32Update(PD_FLASH_CRC32_START, &Identification,
                                __builtin_offsetof(PD_FLASH_IDENTIFICATION, Crc32));
}

void BuildPdFlashIdentification(VOID *Block) {
  __builtin_memset(Block, PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
  PD_FLASH_IDENTIFICATION Identification{};
  Identification.Magic = PD_FLASH_IDENTIFICATION_MAGIC;
  Identification.LayoutRevision = PD_FLASH_LAYOUT_REVISION;
  Identification.BlockSize = PD_FLASH_BLOCK_SIZE;
  Identification.BlockCount = PD_FLASH_BLOCK_COUNT;
  Identification.Crc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Identification,
                                            __builtin_offsetof(PD_FLASH_IDENTIFICATION, Crc32));
  __builtin_memcpy(Block, &Identification, sizeof(Identification));
}

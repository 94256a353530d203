#include "pd_controller_flash/region_programming.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

void Tell(const PdFlashProgress *Progress, PdFlashStep Step, UINT32 Region, UINT32 Index) {
  if (Progress != nullptr && Progress->StepDone != nullptr) {
    Progress->StepDone(Progress->Context, Step, Region, Index);
  }
}

// The Index-th block of the image, padded with erased bytes after its end.
void ImageBlock(const UINT8 *Image, UINT32 ImageSize, UINT32 Index, UINT8 *Block) {
  const UINT32 Start = Index * PD_FLASH_BLOCK_SIZE;
  const UINT32 Length =
      ImageSize - Start < PD_FLASH_BLOCK_SIZE ? ImageSize - Start : PD_FLASH_BLOCK_SIZE;
  __builtin_memcpy(Block, Image + Start, Length);
  __builtin_memset(Block + Length, PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE - Length);
}

bool EraseHeader(const PdFlashDevice &Device, PdFlashScratch &Scratch, UINT32 Region) {
  __builtin_memset(Scratch.Bytes, PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
  return Device.WriteBlock(Device.Context, PdFlashHeaderBlock(Region), Scratch.Bytes);
}

bool SameBytes(const UINT8 *Left, const UINT8 *Right, UINT32 Size) {
  for (UINT32 Index = 0; Index < Size; Index++) {
    if (Left[Index] != Right[Index]) {
      return false;
    }
  }
  return true;
}

bool SameHeader(const PD_FLASH_REGION_HEADER &Left, const PD_FLASH_REGION_HEADER &Right) {
  return SameBytes((const UINT8 *)&Left, (const UINT8 *)&Right, sizeof(Left));
}

bool SameBootState(const PdFlashBootState &Left, const PdFlashBootState &Right) {
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
    const PdFlashRegionState &One = Left.Regions[Region];
    const PdFlashRegionState &Other = Right.Regions[Region];
    if (One.HeaderIntact != Other.HeaderIntact || One.ImageIntact != Other.ImageIntact ||
        (One.HeaderIntact && !SameHeader(One.Header, Other.Header))) {
      return false;
    }
  }
  return Left.RunningRegion == Right.RunningRegion;
}

// Whether a region is valid under exactly the header that this programming wrote.
bool HoldsWritten(const PdFlashRegionState &Region, const PD_FLASH_REGION_HEADER &Header) {
  return Region.ImageIntact && SameHeader(Region.Header, Header);
}

} // namespace

void BuildPdFlashHeaderBlock(UINT32 Region, const VOID *Image, UINT32 ImageSize, UINT32 Version,
                             UINT32 Sequence, VOID *Block) {
  PD_FLASH_REGION_HEADER Header{};
  Header.Magic = PD_FLASH_HEADER_MAGIC;
  Header.LayoutRevision = PD_FLASH_LAYOUT_REVISION;
  Header.HeaderSize = sizeof(PD_FLASH_REGION_HEADER);
  Header.RegionPointer = PdFlashRegionPointer(Region);
  Header.ApplicationOffset = 0;
  Header.ImageSize = ImageSize;
  Header.ImageCrc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, Image, ImageSize);
  Header.Sequence = Sequence;
  Header.Version = Version;
  Header.Reserved = 0;
  Header.HeaderCrc32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Header,
                                          __builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32));
  __builtin_memset(Block, PD_FLASH_ERASED_BYTE, PD_FLASH_BLOCK_SIZE);
  __builtin_memcpy(Block, &Header, sizeof(Header));
}

PdFlashWriteResult ProgramPdFlashImage(const PdFlashDevice &Device, PdFlashScratch &Scratch,
                                       const VOID *Image, UINT32 ImageSize, UINT32 Version,
                                       const PdFlashProgress *Progress) {
  if (Image == nullptr || ImageSize == 0 || ImageSize > PD_FLASH_REGION_SIZE) {
    return PdFlashWriteResult::ImageRefused;
  }
  // What runs decides which region may be written: it is read twice, and a flash that does not
  // answer the same way twice is not written at all.
  PdFlashBootState Before{};
  PdFlashBootState Again{};
  if (!ReadPdFlashBootState(Device, Scratch, &Before) ||
      !ReadPdFlashBootState(Device, Scratch, &Again)) {
    return PdFlashWriteResult::DeviceError;
  }
  if (!SameBootState(Before, Again)) {
    return PdFlashWriteResult::ReadBackMismatch;
  }
  const UINT32 Running = Before.RunningRegion;
  // The region that does not run: region 1 while region 0 runs, region 0 otherwise.
  const UINT32 Target = Running == 0 ? 1U : 0U;
  const UINT32 Sequence =
      Running == PD_FLASH_NO_REGION ? 1U : Before.Regions[Running].Header.Sequence + 1U;
  const UINT8 *Bytes = (const UINT8 *)Image;
  const UINT32 Blocks = (ImageSize + PD_FLASH_BLOCK_SIZE - 1) / PD_FLASH_BLOCK_SIZE;

  // 1. Whatever the target's header said, it no longer describes the bytes about to change.
  if (!EraseHeader(Device, Scratch, Target)) {
    return PdFlashWriteResult::DeviceError;
  }
  Tell(Progress, PdFlashStep::TargetHeaderErased, Target, 0);

  // 2. The image, block by block.
  for (UINT32 Index = 0; Index < Blocks; Index++) {
    ImageBlock(Bytes, ImageSize, Index, Scratch.Bytes);
    if (!Device.WriteBlock(Device.Context, PdFlashRegionFirstBlock(Target) + Index,
                           Scratch.Bytes)) {
      return PdFlashWriteResult::DeviceError;
    }
    Tell(Progress, PdFlashStep::RegionBlockWritten, Target, Index);
  }

  // 3. What the region holds now, against the image.
  for (UINT32 Index = 0; Index < Blocks; Index++) {
    if (!Device.ReadBlock(Device.Context, PdFlashRegionFirstBlock(Target) + Index, Scratch.Bytes)) {
      return PdFlashWriteResult::DeviceError;
    }
    const UINT32 Start = Index * PD_FLASH_BLOCK_SIZE;
    const UINT32 Length =
        ImageSize - Start < PD_FLASH_BLOCK_SIZE ? ImageSize - Start : PD_FLASH_BLOCK_SIZE;
    if (!SameBytes(Scratch.Bytes, Bytes + Start, Length)) {
      return PdFlashWriteResult::ReadBackMismatch;
    }
  }
  Tell(Progress, PdFlashStep::RegionReadBack, Target, 0);

  // 4. The target's header: from here on the region is valid.
  BuildPdFlashHeaderBlock(Target, Image, ImageSize, Version, Sequence, Scratch.Bytes);
  PD_FLASH_REGION_HEADER Header;
  __builtin_memcpy(&Header, Scratch.Bytes, sizeof(Header));
  if (!Device.WriteBlock(Device.Context, PdFlashHeaderBlock(Target), Scratch.Bytes)) {
    return PdFlashWriteResult::DeviceError;
  }
  Tell(Progress, PdFlashStep::TargetHeaderWritten, Target, 0);

  // The flash may have reported a write that did not land: the new region must be valid by the
  // boot rule, read from the flash, before the running header may go.
  PdFlashBootState Written{};
  if (!ReadPdFlashBootState(Device, Scratch, &Written)) {
    return PdFlashWriteResult::DeviceError;
  }
  if (!HoldsWritten(Written.Regions[Target], Header)) {
    return PdFlashWriteResult::ReadBackMismatch;
  }

  // 5. Region 0 wins while it is valid: its header goes, and region 1 boots.
  if (Target == 1) {
    if (!EraseHeader(Device, Scratch, 0)) {
      return PdFlashWriteResult::DeviceError;
    }
    Tell(Progress, PdFlashStep::RunningHeaderErased, 0, 0);
  }

  // The controller must now boot exactly this image.
  PdFlashBootState After{};
  if (!ReadPdFlashBootState(Device, Scratch, &After)) {
    return PdFlashWriteResult::DeviceError;
  }
  const bool Switched =
      After.RunningRegion == Target && HoldsWritten(After.Regions[Target], Header);
  return Switched ? PdFlashWriteResult::Written : PdFlashWriteResult::ReadBackMismatch;
}

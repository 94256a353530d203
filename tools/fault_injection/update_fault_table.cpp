#include "tools/fault_injection/update_fault_table.h"

#include "pd_controller_flash/flash_layout.h"
#include "print/print.h"

namespace {

// The flash points of an update into Target, after the attempt's variable: the target header's
// erase, the region's blocks, the target header, and while region 0 ran its header's erase.
UINT32 FlashPointCount(UINT32 Target) {
  return 1 + PD_FLASH_REGION_BLOCKS + 1 + (Target == 1 ? 1 : 0);
}

constexpr const CHAR8 *FaultNames[FLASH_FAULT_COUNT] = {
    "power-cut",           "write-lost",  "write-torn", "write-fails",
    "write-fails-written", "flush-fails", "read-fails", "read-corrupt"};

} // namespace

UINT32 UpdatePointCount(UINT32 Target) {
  return 1 + FlashPointCount(Target) + 2;
}

UpdatePoint UpdatePointAt(UINT32 Target, UINT32 Number) {
  const UINT32 FlashPoints = FlashPointCount(Target);
  if (Number == 1) {
    // The attempt is stored; the programming reads the flash first.
    return {UpdatePointKind::VariableWritten, 0, false, true};
  }
  if (Number == FlashPoints + 2) {
    return {UpdatePointKind::FlashReturned, 0, false, false};
  }
  if (Number == FlashPoints + 3) {
    return {UpdatePointKind::VariableWritten, 0, false, false};
  }
  const UINT32 Step = Number - 2; // 0: the target header's erase
  if (Step == 0) {
    return {UpdatePointKind::FlashBlockWritten, PdFlashHeaderBlock(Target), true, false};
  }
  if (Step <= PD_FLASH_REGION_BLOCKS) {
    // The region is read back after its last block.
    return {UpdatePointKind::FlashBlockWritten, PdFlashRegionFirstBlock(Target) + Step - 1, false,
            Step == PD_FLASH_REGION_BLOCKS};
  }
  if (Step == PD_FLASH_REGION_BLOCKS + 1) {
    // The new header is read back before anything else changes.
    return {UpdatePointKind::FlashBlockWritten, PdFlashHeaderBlock(Target), false, true};
  }
  // Region 0's header goes: the boot rule is read once more.
  return {UpdatePointKind::FlashBlockWritten, PdFlashHeaderBlock(0), true, true};
}

bool FaultAppliesAt(FlashFault Fault, const UpdatePoint &Point) {
  switch (Fault) {
  case FlashFault::PowerCut:
    return true;
  case FlashFault::ReadFails:
  case FlashFault::ReadCorrupt:
    return Point.ReadFollows;
  default:
    return Point.Kind == UpdatePointKind::FlashBlockWritten;
  }
}

const CHAR8 *FlashFaultName(FlashFault Fault) {
  return FaultNames[(UINT32)Fault];
}

bool FlashFaultNamed(const CHAR8 *Name, UINTN Length, FlashFault *Fault) {
  for (UINT32 Index = 0; Index < FLASH_FAULT_COUNT; ++Index) {
    const CHAR8 *Known = FaultNames[Index];
    UINTN Same = 0;
    while (Same < Length && Known[Same] != 0 && Known[Same] == Name[Same]) {
      ++Same;
    }
    if (Same == Length && Known[Same] == 0) {
      *Fault = (FlashFault)Index;
      return true;
    }
  }
  return false;
}

UpdatePoint FlashWritePoint(UINT32 Block, bool Erased) {
  return {UpdatePointKind::FlashBlockWritten, Block, Erased, false};
}

void UpdatePointText(const UpdatePoint &Point, const CHAR16 *VariableName, EFI_STATUS Status,
                     bool Deleted, CHAR16 *Text, UINTN Size) {
  switch (Point.Kind) {
  case UpdatePointKind::VariableWritten:
    WidePrint(Text, Size, u"variable %s %s: %r", VariableName, Deleted ? u"deleted" : u"written",
              Status);
    return;
  case UpdatePointKind::FlashReturned:
    WidePrint(Text, Size, u"the flash has returned, variable %s not yet written", VariableName);
    return;
  case UpdatePointKind::FlashBlockWritten:
    break;
  }
  if (Point.Block < PD_FLASH_HEADER_BLOCKS) {
    WidePrint(Text, Size, u"PD flash header %u %s", Point.Block,
              Point.Erased ? u"erased" : u"written");
    return;
  }
  const UINT32 InRegions = Point.Block - PD_FLASH_HEADER_BLOCKS;
  if (InRegions < PD_FLASH_REGION_COUNT * PD_FLASH_REGION_BLOCKS) {
    WidePrint(Text, Size, u"PD flash region %u block %u of %u written",
              InRegions / PD_FLASH_REGION_BLOCKS, InRegions % PD_FLASH_REGION_BLOCKS + 1,
              PD_FLASH_REGION_BLOCKS);
    return;
  }
  WidePrint(Text, Size, u"PD flash block %u written", Point.Block);
}

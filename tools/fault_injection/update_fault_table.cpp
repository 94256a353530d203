#include "tools/fault_injection/update_fault_table.h"

#include "pd_controller_flash/flash_layout.h"
#include "print/print.h"

namespace {

// The flash points of an update into Target, after the attempt's variable: the target header's
// erase, the region's erase, the region's blocks, the target header, and while region 0 ran its
// header's erase.
UINT32 FlashPointCount(UINT32 Target) {
  return 1 + 1 + PD_FLASH_REGION_BLOCKS + 1 + (Target == 1 ? 1 : 0);
}

constexpr const CHAR8 *FaultNames[FLASH_FAULT_COUNT] = {
    "power-cut",           "write-lost",  "write-torn", "write-fails",
    "write-fails-written", "flush-fails", "read-fails", "read-corrupt"};

// A write of several blocks: a whole region erased, or any other run.
void WriteRunText(const UpdatePoint &Point, CHAR16 *Text, UINTN Size) {
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    if (Point.Erased && Point.Block == PdFlashRegionFirstBlock(Region) &&
        Point.Blocks == PD_FLASH_REGION_BLOCKS) {
      WidePrint(Text, Size, u"PD flash region %u erased", Region);
      return;
    }
  }
  WidePrint(Text, Size, u"PD flash blocks %u to %u %s", Point.Block, Point.Block + Point.Blocks - 1,
            Point.Erased ? u"erased" : u"written");
}

} // namespace

UINT32 UpdatePointCount(UINT32 Target) {
  return 1 + FlashPointCount(Target) + 2;
}

UpdatePoint UpdatePointAt(UINT32 Target, UINT32 Number) {
  const UINT32 FlashPoints = FlashPointCount(Target);
  if (Number == 1) {
    // The attempt is stored; the service reads the running region's header and verifies it.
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
    // The region's erase follows at once.
    return {UpdatePointKind::FlashBlockWritten, PdFlashHeaderBlock(Target), true, false};
  }
  // From the region's erase to its last block, and on to the header's write, the controller only
  // programs: a NOR flash programs in place and reads nothing (the model's reads of a sector it
  // fills are its medium's, not the controller's).
  if (Step == 1) {
    return {UpdatePointKind::FlashBlockWritten, PdFlashRegionFirstBlock(Target), true, false,
            PD_FLASH_REGION_BLOCKS};
  }
  const UINT32 RegionBlock = Step - 1; // from 1
  if (RegionBlock <= PD_FLASH_REGION_BLOCKS) {
    return {UpdatePointKind::FlashBlockWritten, PdFlashRegionFirstBlock(Target) + RegionBlock - 1,
            false, false};
  }
  if (RegionBlock == PD_FLASH_REGION_BLOCKS + 1) {
    // FLvy reads the new header and its region.
    return {UpdatePointKind::FlashBlockWritten, PdFlashHeaderBlock(Target), false, true};
  }
  // Region 0's header goes: the boot after GAID reads the flash.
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

UpdatePoint FlashWritePoint(UINT32 Block, bool Erased, UINT32 Blocks) {
  return {UpdatePointKind::FlashBlockWritten, Block, Erased, false, Blocks};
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
  if (Point.Blocks != 1) {
    WriteRunText(Point, Text, Size);
    return;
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

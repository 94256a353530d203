// What the fault injection does at each write, flush and read of the PD flash and at each point,
// given the setting: the decisions alone, apart from the firmware, so that the host tests hold
// them to the fault table's meaning (update_fault_table.h). Points are numbered from 1 in the
// order in which they pass; a write fault applies to the flash write that becomes point FaultAt,
// a read fault to the first read of the flash after point FaultAt, and each fault happens once.
#pragma once

#include "tools/fault_injection/power_cut_setting.h"

// What reaches the flash of a block that the flash service writes.
enum class BlockWritten : UINT8 { Whole, FirstHalf, Nothing };

struct FlashWriteAction {
  BlockWritten Written;
  bool ReportsFailure; // the write answers EFI_DEVICE_ERROR, whatever the disk answered
  bool Injected;       // the setting's fault happens at this write
};

enum class FlashReadAction : UINT8 { Pass, Fail, Corrupt };

struct PassedPoint {
  UINT32 Number;
  bool CutsPower; // the power fails right after this point
};

struct FaultPlan {
  PowerCutSetting Setting;
  UINT32 Passed; // points passed so far
  bool ReadFaultArmed;
  bool FlushFaultArmed;
};

void StartFaultPlan(FaultPlan *Plan, const PowerCutSetting &Setting);

// A write of the flash that, once it returns, is the next point.
FlashWriteAction PlanFlashWrite(FaultPlan *Plan);
// A FlushBlocks of the flash: whether it reports failure.
bool PlanFlushFails(FaultPlan *Plan);
// A ReadBlocks of the flash.
FlashReadAction PlanFlashRead(FaultPlan *Plan);

// The next point passes. RegionBlock: for a write of a block of a region, the block's number in
// its region (from 1), else 0.
PassedPoint PassPoint(FaultPlan *Plan, UINT32 RegionBlock);

// The number in its region (from 1) of the block that a flash write point wrote, or 0 for a header,
// a run of blocks (a region's erase) or any other block.
UINT32 RegionBlockOf(const UpdatePoint &Point);

// The bytes to write of a BufferSize-byte block, as Action says.
UINTN BytesToWrite(const FlashWriteAction &Action, UINTN BufferSize);

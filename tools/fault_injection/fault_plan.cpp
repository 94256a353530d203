#include "tools/fault_injection/fault_plan.h"

#include "pd_controller_flash/flash_layout.h"

namespace {

bool IsReadFault(FlashFault Fault) {
  return Fault == FlashFault::ReadFails || Fault == FlashFault::ReadCorrupt;
}

} // namespace

void StartFaultPlan(FaultPlan *Plan, const PowerCutSetting &Setting) {
  *Plan = FaultPlan{Setting, 0, false, false};
}

FlashWriteAction PlanFlashWrite(FaultPlan *Plan) {
  const PowerCutSetting &Setting = Plan->Setting;
  if (Setting.FaultAt == POWER_CUT_NOWHERE || Setting.FaultAt != Plan->Passed + 1) {
    return {BlockWritten::Whole, false, false};
  }
  switch (Setting.Fault) {
  case FlashFault::WriteLost:
    return {BlockWritten::Nothing, false, true};
  case FlashFault::WriteTorn:
    return {BlockWritten::FirstHalf, false, true};
  case FlashFault::WriteFailsUnchanged:
    return {BlockWritten::Nothing, true, true};
  case FlashFault::WriteFailsChanged:
    return {BlockWritten::Whole, true, true};
  case FlashFault::FlushFails:
    Plan->FlushFaultArmed = true;
    return {BlockWritten::Whole, false, false};
  default:
    return {BlockWritten::Whole, false, false};
  }
}

bool PlanFlushFails(FaultPlan *Plan) {
  const bool Fails = Plan->FlushFaultArmed;
  Plan->FlushFaultArmed = false;
  return Fails;
}

FlashReadAction PlanFlashRead(FaultPlan *Plan) {
  if (!Plan->ReadFaultArmed) {
    return FlashReadAction::Pass;
  }
  Plan->ReadFaultArmed = false;
  return Plan->Setting.Fault == FlashFault::ReadFails ? FlashReadAction::Fail
                                                      : FlashReadAction::Corrupt;
}

PassedPoint PassPoint(FaultPlan *Plan, UINT32 RegionBlock) {
  const PowerCutSetting &Setting = Plan->Setting;
  const UINT32 Number = ++Plan->Passed;
  if (Setting.FaultAt == Number && IsReadFault(Setting.Fault)) {
    Plan->ReadFaultArmed = true;
  }
  const bool Cuts = (Setting.CutAt != POWER_CUT_NOWHERE && Setting.CutAt == Number) ||
                    (Setting.CutAtBlock != POWER_CUT_NOWHERE && Setting.CutAtBlock == RegionBlock);
  return {Number, Cuts};
}

UINT32 RegionBlockOf(const UpdatePoint &Point) {
  if (Point.Kind != UpdatePointKind::FlashBlockWritten || Point.Blocks != 1 ||
      Point.Block < PD_FLASH_HEADER_BLOCKS ||
      Point.Block >= PD_FLASH_HEADER_BLOCKS + PD_FLASH_REGION_COUNT * PD_FLASH_REGION_BLOCKS) {
    return 0;
  }
  return (Point.Block - PD_FLASH_HEADER_BLOCKS) % PD_FLASH_REGION_BLOCKS + 1;
}

UINTN BytesToWrite(const FlashWriteAction &Action, UINTN BufferSize) {
  switch (Action.Written) {
  case BlockWritten::Whole:
    return BufferSize;
  case BlockWritten::FirstHalf:
    return BufferSize / 2;
  case BlockWritten::Nothing:
    break;
  }
  return 0;
}

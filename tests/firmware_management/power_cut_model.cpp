#include "power_cut_model.h"

#include "published_fmp.h"

namespace {

EFI_SET_VARIABLE PlatformSetVariable;
PowerCutPoints *VariablePoints;

EFI_STATUS EFIAPI SetVariableWithPoints(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                        UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  PowerCutPoints &Points = *VariablePoints;
  if (Points.TakeFlashHandOff()) {
    Points.Pass({UpdatePointKind::FlashReturned, 0, false, false}, VariableName);
  }
  const EFI_STATUS Status =
      Points.PowerIsOn() ? PlatformSetVariable(VariableName, VendorGuid, Attributes, DataSize, Data)
                         : EFI_SUCCESS;
  Points.Pass({UpdatePointKind::VariableWritten, 0, false, false}, VariableName, Status,
              DataSize == 0);
  return Status;
}

} // namespace

void PowerCutPoints::PowerOn(const PowerCutSetting &Setting) {
  Passed.clear();
  StartFaultPlan(&Plan, Setting);
  FaultFired = false;
  PowerGone = false;
  HandedOff = false;
}

void PowerCutPoints::Pass(const UpdatePoint &Point, const CHAR16 *VariableName, EFI_STATUS Status,
                          bool Deleted) {
  CHAR16 Text[160];
  UpdatePointText(Point, VariableName, Status, Deleted, Text, sizeof(Text));
  Passed.push_back(Narrow(Text));
  if (PassPoint(&Plan, RegionBlockOf(Point)).CutsPower) {
    PowerGone = true;
  }
}

void NumberVariableWrites(EFI_RUNTIME_SERVICES *Runtime, PowerCutPoints &Points) {
  PlatformSetVariable = Runtime->SetVariable;
  VariablePoints = &Points;
  Runtime->SetVariable = SetVariableWithPoints;
}

#include "power_cut_model.h"

#include "published_fmp.h"

namespace {

EFI_SET_VARIABLE PlatformSetVariable;
PowerCutPoints *VariablePoints;

EFI_STATUS EFIAPI SetVariableWithPoints(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                        UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  PowerCutPoints &Points = *VariablePoints;
  if (Points.TakeFlashHandOff()) {
    Points.Pass(u"the flash has returned, variable %s not yet written", VariableName);
  }
  const EFI_STATUS Status =
      Points.PowerIsOn() ? PlatformSetVariable(VariableName, VendorGuid, Attributes, DataSize, Data)
                         : EFI_SUCCESS;
  Points.Pass(u"variable %s %s: %r", VariableName, DataSize == 0 ? u"deleted" : u"written", Status);
  return Status;
}

} // namespace

void PowerCutPoints::PowerOn(UINT32 NewCutAt) {
  Passed.clear();
  CutAt = NewCutAt;
  PowerGone = false;
  HandedOff = false;
}

void PowerCutPoints::PassText(const CHAR16 *Text) {
  Passed.push_back(Narrow(Text));
  if (Passed.size() == CutAt) {
    PowerGone = true;
  }
}

void NumberVariableWrites(EFI_RUNTIME_SERVICES *Runtime, PowerCutPoints &Points) {
  PlatformSetVariable = Runtime->SetVariable;
  VariablePoints = &Points;
  Runtime->SetVariable = SetVariableWithPoints;
}

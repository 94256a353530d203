// Variable writes through the runtime services as points: the firmware-management driver keeps its
// record of an update in a variable, and the moment before the record follows the flash's return.
#include "tools/fault_injection/injection_state.h"

namespace {

// Static: a point's text, rendered before its line.
CHAR16 PointText[160];

EFI_STATUS EFIAPI SetVariableWithPoints(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                        UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  InjectionState &State = Injection();
  EFI_RUNTIME_SERVICES *Runtime = State.SystemTable->RuntimeServices;
  const EFI_SET_VARIABLE Firmware = OriginalFunction(State.Patches, &Runtime->SetVariable);
  if (!State.Active) {
    return Firmware(VariableName, VendorGuid, Attributes, DataSize, Data);
  }
  if (State.HandedOff) {
    State.HandedOff = false;
    UpdatePointText({UpdatePointKind::FlashReturned, 0, false, false}, VariableName, EFI_SUCCESS,
                    false, PointText, sizeof(PointText));
    PassInjectionPoint(PointText, 0);
  }
  const EFI_STATUS Status = Firmware(VariableName, VendorGuid, Attributes, DataSize, Data);
  UpdatePointText({UpdatePointKind::VariableWritten, 0, false, false}, VariableName, Status,
                  DataSize == 0, PointText, sizeof(PointText));
  PassInjectionPoint(PointText, 0);
  return Status;
}

} // namespace

bool WrapVariableWrites() {
  InjectionState &State = Injection();
  EFI_RUNTIME_SERVICES *Runtime = State.SystemTable->RuntimeServices;
  if (!PatchPointer(&State.Patches, &Runtime->SetVariable,
                    (EFI_SET_VARIABLE)SetVariableWithPoints)) {
    return false;
  }
  SealRuntimeServices();
  return true;
}

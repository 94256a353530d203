/*
 * Reads the SecureBoot variable and tries driver images that firmware is expected to turn away.
 * TryRefusedImage records what the firmware answered and counts the interface handles before and
 * after; WasRefused and InstalledNoInterface then judge that record without calling firmware
 * again. The caller must have filled ReadStatus before it asks WasRefused.
 */
#include "tools/demo_framework/secure_boot_probe.h"

#include "pd/update_protocol.h"
#include "pd/version_protocol.h"
#include "uefi/global_variable.h"

namespace {

UINTN HandlesWith(EFI_BOOT_SERVICES *BootServices, const EFI_GUID &Protocol) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  const EFI_STATUS Status =
      BootServices->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, &Handles);
  // No handle at all is a valid answer, zero; other errors make the count unknown.
  if (Status == EFI_NOT_FOUND) {
    return 0;
  }
  if (EfiIsError(Status)) {
    return HandleCountUnknown;
  }
  BootServices->FreePool(Handles);
  return Count;
}

InterfaceHandles CountInterfaceHandles(EFI_BOOT_SERVICES *BootServices) {
  return {HandlesWith(BootServices, PD_UPDATE_PROTOCOL_GUID),
          HandlesWith(BootServices, PD_VERSION_PROTOCOL_GUID)};
}

} // namespace

SecureBootState ReadSecureBootState(EFI_RUNTIME_SERVICES *RuntimeServices) {
  SecureBootState State{};
  UINT32 Attributes = 0;
  UINT8 Value[8] = {};
  State.Size = sizeof(Value);
  State.VariableStatus = RuntimeServices->GetVariable(
      EFI_SECURE_BOOT_VARIABLE_NAME, &EFI_GLOBAL_VARIABLE_GUID, &Attributes, &State.Size, Value);
  // On EFI_BUFFER_TOO_SMALL, GetVariable sets the size to what it needs, which would not describe
  // the bytes in Value.
  if (EfiIsError(State.VariableStatus)) {
    State.Size = 0;
  }
  State.Value = Value[0];
  State.Enforced = State.VariableStatus == EFI_SUCCESS && State.Size == 1 && State.Value == 1;
  return State;
}

void TryRefusedImage(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ParentImage,
                     const LoadedFile &File, RefusedImageLoad *Load) {
  Load->FileSize = File.Size;
  Load->Before = CountInterfaceHandles(BootServices);
  EFI_HANDLE Image = nullptr;
  Load->LoadStatus =
      BootServices->LoadImage(FALSE, ParentImage, nullptr, File.Data, File.Size, &Image);
  Load->HandleReturned = Image != nullptr;
  // LoadImage can answer EFI_SECURITY_VIOLATION and still create a handle, so the handle decides
  // whether to go on, not the status.
  if (Load->HandleReturned) {
    Load->StartStatus = BootServices->StartImage(Image, nullptr, nullptr);
    // An image that started stays loaded, so that interfaces it installed show in the count below.
    if (EfiIsError(Load->StartStatus)) {
      Load->UnloadStatus = BootServices->UnloadImage(Image);
    }
  }
  Load->After = CountInterfaceHandles(BootServices);
}

bool IsSecurityStatus(EFI_STATUS Status) {
  return Status == EFI_SECURITY_VIOLATION || Status == EFI_ACCESS_DENIED;
}

bool WasRefused(const RefusedImageLoad &Load) {
  return !EfiIsError(Load.ReadStatus) && IsSecurityStatus(Load.LoadStatus) &&
         (!Load.HandleReturned || IsSecurityStatus(Load.StartStatus));
}

bool InstalledNoInterface(const RefusedImageLoad &Load) {
  // Two unknown counts would be equal and pass, hence the tests on Before; once that is known, an
  // unknown After differs by itself.
  return Load.Before.Update != HandleCountUnknown && Load.Before.Version != HandleCountUnknown &&
         Load.After.Update == Load.Before.Update && Load.After.Version == Load.Before.Version;
}

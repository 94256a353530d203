// The flash service's WriteImage, wrapped once the service installs PD_FLASH_PROTOCOL (a protocol
// notification): its return from the wrapped controller's image is noted, so that the next
// variable write is preceded by the point "the flash has returned".
#include "firmware_console/console.h"
#include "pd/flash_protocol.h"
#include "tools/fault_injection/injection_state.h"

namespace {

PD_FLASH_PROTOCOL *WrappedService;
VOID *Registration;

BOOLEAN EFIAPI WriteImageNotingHandOff(UINTN Target, VOID *Image, UINTN ImageSize) {
  InjectionState &State = Injection();
  const PD_FLASH_WRITE_IMAGE Write = OriginalFunction(State.Patches, &WrappedService->WriteImage);
  const BOOLEAN Written = Write(Target, Image, ImageSize);
  State.HandedOff = State.Active && Target == State.Controller;
  return Written;
}

VOID EFIAPI FlashServiceInstalled(EFI_EVENT, VOID *) {
  InjectionState &State = Injection();
  EFI_BOOT_SERVICES *BootServices = State.SystemTable->BootServices;
  PD_FLASH_PROTOCOL *Service = nullptr;
  while (!EfiIsError(
      BootServices->LocateProtocol(&PD_FLASH_PROTOCOL_GUID, Registration, (VOID **)&Service))) {
    // One flash service: WriteImage takes no interface pointer, so only one can be told apart.
    if (Service == nullptr || WrappedService != nullptr || !State.Active) {
      continue;
    }
    WrappedService = Service;
    if (!PatchPointer(&State.Patches, &Service->WriteImage,
                      (PD_FLASH_WRITE_IMAGE)WriteImageNotingHandOff)) {
      Report(u"Fault injection: the flash service's WriteImage could not be wrapped\n");
    }
  }
}

} // namespace

EFI_STATUS WatchFlashService() {
  EFI_BOOT_SERVICES *BootServices = Injection().SystemTable->BootServices;
  EFI_EVENT Event = nullptr;
  const EFI_STATUS Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                                      FlashServiceInstalled, nullptr, &Event);
  if (EfiIsError(Status)) {
    return Status;
  }
  return BootServices->RegisterProtocolNotify(&PD_FLASH_PROTOCOL_GUID, Event, &Registration);
}

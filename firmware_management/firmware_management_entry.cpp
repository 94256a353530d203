// FirmwareManagementEntry: keeps the platform's service tables, reads the update state, and
// publishes the PD firmware's Firmware Management Protocol on a new handle once the PD driver's
// PD_UPDATE_PROTOCOL and PD_VERSION_PROTOCOL are both there, with one image per controller that the
// flash service reports, after settling each image's attempt that a reset cut short with what its
// controller runs. Either driver may be loaded first:
// an interface that is missing at entry is waited for with a protocol notification, and the
// interface is published exactly once, by whichever of the two calls finds both.
#include "firmware_management/firmware_management_entry.h"

#include "firmware_management/attempt_settling.h"
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"
#include "print/print.h"

namespace {

// The two interfaces waited for, with the event and registration of each wait (NULL when the
// interface was there at entry).
constexpr const EFI_GUID *PdInterfaceGuids[] = {&PD_UPDATE_PROTOCOL_GUID,
                                                &PD_VERSION_PROTOCOL_GUID};
constexpr UINTN PdInterfaceCount = sizeof(PdInterfaceGuids) / sizeof(PdInterfaceGuids[0]);
EFI_EVENT WaitEvents[PdInterfaceCount];
VOID *WaitRegistrations[PdInterfaceCount];

VOID *LocatePdInterface(UINTN Index) {
  VOID *Interface = nullptr;
  const EFI_STATUS Status =
      FmpBootServices->LocateProtocol(PdInterfaceGuids[Index], nullptr, &Interface);
  return EfiIsError(Status) ? nullptr : Interface;
}

bool LocatePdInterfaces() {
  FmpPdUpdate = (PD_UPDATE_PROTOCOL *)LocatePdInterface(0);
  FmpPdVersion = (PD_VERSION_PROTOCOL *)LocatePdInterface(1);
  return FmpPdUpdate != nullptr && FmpPdVersion != nullptr;
}

// Reads the device's facts, then installs the interface on a new handle; the facts are in place
// before firmware can call the interface, which it may do while the installation runs.
EFI_STATUS PublishFirmwareManagement() {
  PD_DEVICE_INFO Device;
  EFI_STATUS Status = FmpPdUpdate->GetDeviceInfo(FmpPdUpdate, &Device);
  if (EfiIsError(Status)) {
    return Status;
  }
  FmpImageSize = (UINTN)Device.BlockSize * Device.BlockCount;
  // The name ends at its NUL or after all 32 characters of Name.
  constexpr UINTN NameChars = sizeof(Device.Name) / sizeof(CHAR16);
  CHAR16 Name[NameChars + 1];
  __builtin_memcpy(Name, Device.Name, sizeof(Device.Name));
  Name[NameChars] = 0;
  WidePrint(FmpImageIdNames[0], sizeof(FmpImageIdNames[0]), PD_FMP_IMAGE_ID_NAME_FORMAT, Name);
  WidePrint(FmpImageIdNames[1], sizeof(FmpImageIdNames[1]), PD_FMP_IMAGE2_ID_NAME_FORMAT, Name);
  PD_VERSION_INFO Version;
  Status = FmpPdVersion->GetVersionInfo(FmpPdVersion, &Version);
  if (EfiIsError(Status)) {
    return Status;
  }
  FmpDeviceVersion = (UINT32)Version.FirstNumber << 16 | Version.SecondNumber;
  // The images are counted once, here, where the service starts: firmware sizes its buffer by one
  // GetImageInfo and fills it with the next, and builds its ESRT from them, so the count holds for
  // the boot; and each image's attempt that a reset cut short is settled by what its controller
  // runs before anyone can read the state. The first image's record was read at entry; the
  // second's is read only on a platform that has its controller.
  FmpImageCount = CountControllers();
  if (FmpImageCount > 1) {
    LoadUpdateState(1);
  }
  SettleAttempts();
  EFI_HANDLE Handle = nullptr;
  Status = FmpBootServices->InstallProtocolInterface(
      &Handle, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
      const_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL *>(&FirmwareManagementInstance));
  if (!EfiIsError(Status)) {
    FmpHandle = Handle;
  }
  return Status;
}

// Runs each time an interface waited for is installed. The events stay open once the interface
// is published, doing nothing more: the firmware calls this while it walks its own list of
// registrations for the interface being installed, and an event closed from here could take an
// entry of that list away under it.
VOID EFIAPI OnPdInterfaceInstalled(EFI_EVENT, VOID *) {
  if (FmpHandle == nullptr && LocatePdInterfaces()) {
    PublishFirmwareManagement();
  }
}

void CloseWaitEvents() {
  for (UINTN Index = 0; Index < PdInterfaceCount; ++Index) {
    if (WaitEvents[Index] != nullptr) {
      FmpBootServices->CloseEvent(WaitEvents[Index]);
      WaitEvents[Index] = nullptr;
    }
  }
}

EFI_STATUS WaitForMissingPdInterfaces() {
  for (UINTN Index = 0; Index < PdInterfaceCount; ++Index) {
    if (LocatePdInterface(Index) != nullptr) {
      continue;
    }
    EFI_STATUS Status = FmpBootServices->CreateEvent(
        EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPdInterfaceInstalled, nullptr, &WaitEvents[Index]);
    if (!EfiIsError(Status)) {
      Status = FmpBootServices->RegisterProtocolNotify(PdInterfaceGuids[Index], WaitEvents[Index],
                                                       &WaitRegistrations[Index]);
    }
    if (EfiIsError(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

} // namespace

extern "C" EFI_STATUS EFIAPI FirmwareManagementEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  FmpBootServices = SystemTable->BootServices;
  FmpRuntimeServices = SystemTable->RuntimeServices;
  FmpHandle = nullptr;
  FmpSetImageRunning = false;
  FmpImageCount = 1;
  for (UINTN Index = 0; Index < PdInterfaceCount; ++Index) {
    WaitEvents[Index] = nullptr;
    WaitRegistrations[Index] = nullptr;
  }
  LoadUpdateState(0);

  if (LocatePdInterfaces()) {
    return PublishFirmwareManagement();
  }
  const EFI_STATUS Status = WaitForMissingPdInterfaces();
  if (EfiIsError(Status)) {
    // The dispatcher may unload an image whose entry point fails: leave no notification of it.
    CloseWaitEvents();
  }
  return Status;
}

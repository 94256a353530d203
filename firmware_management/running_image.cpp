#include "firmware_management/running_image.h"

#include "firmware_management/firmware_management_constants.h"
#include "firmware_management/firmware_management_storage.h"

PD_FLASH_PROTOCOL *ReportingFlashService() {
  VOID *Service = nullptr;
  const EFI_STATUS Status =
      FmpBootServices->LocateProtocol(&PD_FLASH_PROTOCOL_GUID, nullptr, &Service);
  PD_FLASH_PROTOCOL *Flash = (PD_FLASH_PROTOCOL *)Service;
  return EfiIsError(Status) || Flash == nullptr || Flash->Revision == 0 ? nullptr : Flash;
}

UINTN CountControllers() {
  PD_FLASH_PROTOCOL *Flash = ReportingFlashService();
  PD_FLASH_RUNNING_IMAGE Running;
  return Flash != nullptr && Flash->ReadRunningImage(Flash, 1, &Running) != EFI_INVALID_PARAMETER
             ? PD_FMP_MOST_IMAGES
             : 1;
}

bool ReadRunningImage(UINTN Target, PD_FLASH_RUNNING_IMAGE *Running) {
  PD_FLASH_PROTOCOL *Flash = ReportingFlashService();
  return Flash != nullptr && !EfiIsError(Flash->ReadRunningImage(Flash, Target, Running));
}

bool ReadRunningVersion(UINTN Target, UINT32 *Version) {
  PD_FLASH_RUNNING_IMAGE Running;
  if (!ReadRunningImage(Target, &Running) || Running.Region == PD_FLASH_NO_REGION ||
      Running.Version == PD_FLASH_VERSION_UNKNOWN) {
    return false;
  }
  *Version = Running.Version;
  return true;
}

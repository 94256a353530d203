// The update interface: its eight operations and the instance that DriverEntry publishes.
// Operations never read This.
#include "driver/driver_constants.h"
#include "driver/driver_storage.h"
#include "driver/published_interfaces.h"
#include "pd/flash_protocol.h"
#include "print/print.h"

namespace {

EFI_STATUS EFIAPI GetFlags(PD_UPDATE_PROTOCOL *, BOOLEAN *FirstFlag, BOOLEAN *SecondFlag) {
  *FirstFlag = TRUE;
  *SecondFlag = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetContext(PD_UPDATE_PROTOCOL *, UINT64 *Context) {
  DriverContext = *Context;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDeviceInfo(PD_UPDATE_PROTOCOL *, PD_DEVICE_INFO *Info) {
  *Info = PD_DEVICE_INFO{};
  static_assert(sizeof(PD_FIRMWARE_NAME) <= sizeof(Info->Name), "the name and its NUL fit Name");
  __builtin_memcpy(Info->Name, PD_FIRMWARE_NAME, sizeof(PD_FIRMWARE_NAME));
  WidePrint(Info->Description, sizeof(Info->Description), PD_DESCRIPTION_FORMAT, Info->Name);
  Info->BlockSize = PD_BLOCK_SIZE;
  Info->BlockCount = PD_BLOCK_COUNT;
  Info->Flag = 0;
  return EFI_SUCCESS;
}

// Compares no versions: the answer is always the skip message, with the record's own name. The
// text and its NUL replace the start of Description; what lies beyond them stays. The name is
// read from Name alone: its 32 characters are copied whole and always followed by a NUL, so the
// name ends at its own NUL or after 32 characters, and a Name without a NUL never makes the text
// read on into Description, which this call is writing, or past the record.
EFI_STATUS EFIAPI CheckVersion(PD_UPDATE_PROTOCOL *, PD_DEVICE_INFO *Info) {
  constexpr UINTN NameChars = sizeof(Info->Name) / sizeof(CHAR16);
  CHAR16 Name[NameChars + 1];
  __builtin_memcpy(Name, Info->Name, sizeof(Info->Name));
  Name[NameChars] = 0;
  WidePrint(Info->Description, sizeof(Info->Description), PD_SKIP_MESSAGE_FORMAT, Name);
  return EFI_SUCCESS;
}

// Hands the image, by address and unread, to the platform's flash service. The first failure ends
// the update, so a rejected image never reaches the look-up and a failed look-up never reaches
// the flash service.
EFI_STATUS EFIAPI UpdateImage(PD_UPDATE_PROTOCOL *, VOID *Image, UINTN ImageSize, UINTN Target) {
  if (Image == nullptr || ImageSize != PD_IMAGE_SIZE) {
    return EFI_ABORTED;
  }
  VOID *Located = nullptr;
  const EFI_STATUS Status =
      DriverBootServices->LocateProtocol(&PD_FLASH_PROTOCOL_GUID, nullptr, &Located);
  if (Status != EFI_SUCCESS || Located == nullptr) {
    return EFI_ABORTED;
  }
  const PD_FLASH_PROTOCOL *Flash = (const PD_FLASH_PROTOCOL *)Located;
  if (Flash->WriteImage(Target, Image, PD_IMAGE_SIZE) == FALSE) {
    return EFI_ABORTED;
  }
  return EFI_SUCCESS;
}

// Serves the three spare slots, whatever parameters their callers pass.
EFI_STATUS EFIAPI NoOp(PD_UPDATE_PROTOCOL *) {
  return EFI_SUCCESS;
}

} // namespace

constinit const PD_UPDATE_PROTOCOL UpdateProtocolInstance = {
    GetFlags, SetContext, GetDeviceInfo, CheckVersion, UpdateImage, NoOp, NoOp, NoOp};

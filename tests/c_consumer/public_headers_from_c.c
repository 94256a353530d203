// A C consumer of the driver and the engine, as C firmware or a C update framework would be: it
// includes every public header, publishes boot services and a flash service written in C, starts
// the driver through DriverEntry, and calls the engine and one operation of each interface
// through the records that DriverEntry installed. Built by the host's C compiler and run in the
// host build; compiled for the firmware target too and linked there against the image's objects.
#include "driver/driver_entry.h"
#include "pd/controller_i2c_device.h"
#include "pd/device_info.h"
#include "pd/firmware_image_type.h"
#include "pd/flash_protocol.h"
#include "pd/update_protocol.h"
#include "pd/version_info.h"
#include "pd/version_protocol.h"
#include "print/format_engine.h"
#include "print/format_flags.h"
#include "uefi/base_types.h"
#include "uefi/block_io.h"
#include "uefi/boot_services.h"
#include "uefi/capsule.h"
#include "uefi/file_info.h"
#include "uefi/file_protocol.h"
#include "uefi/firmware_image_authentication.h"
#include "uefi/firmware_management_protocol.h"
#include "uefi/global_variable.h"
#include "uefi/i2c_io.h"
#include "uefi/loaded_image.h"
#include "uefi/runtime_services.h"
#include "uefi/simple_file_system.h"
#include "uefi/simple_text_output.h"
#include "uefi/system_resource_table.h"
#include "uefi/system_table.h"
#include "uefi/table_header.h"
#include "uefi/time.h"

#if __STDC_HOSTED__
#include <stdio.h>
#endif

// --- Checks -------------------------------------------------------------------------------------

static UINTN ChecksPassed;
static UINTN ChecksFailed;

static void Expect(BOOLEAN Condition, const char *What) {
  if (Condition) {
    ++ChecksPassed;
    return;
  }
  ++ChecksFailed;
#if __STDC_HOSTED__
  printf("FAIL %s\n", What);
#else
  (void)What;
#endif
}

// Texts of CharSize-byte characters, compared up to and with the terminator.
static BOOLEAN SameText(const VOID *Actual, const VOID *Expected, UINTN CharSize) {
  for (UINTN Index = 0;; ++Index) {
    const UINTN ActualCharacter =
        CharSize == 2 ? ((const CHAR16 *)Actual)[Index] : (UINT8)((const CHAR8 *)Actual)[Index];
    const UINTN ExpectedCharacter =
        CharSize == 2 ? ((const CHAR16 *)Expected)[Index] : (UINT8)((const CHAR8 *)Expected)[Index];
    if (ActualCharacter != ExpectedCharacter) {
      return FALSE;
    }
    if (ExpectedCharacter == 0) {
      return TRUE;
    }
  }
}

static BOOLEAN SameGuid(const EFI_GUID *Left, const EFI_GUID *Right) {
  const UINT8 *LeftBytes = (const UINT8 *)Left;
  const UINT8 *RightBytes = (const UINT8 *)Right;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (LeftBytes[Index] != RightBytes[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// --- The platform, in C -------------------------------------------------------------------------

static PD_UPDATE_PROTOCOL *InstalledUpdate;
static PD_VERSION_PROTOCOL *InstalledVersion;

static UINTN WriteImageCalls;
static UINTN WrittenTarget;
static VOID *WrittenImage;
static UINTN WrittenSize;

static EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                  EFI_INTERFACE_TYPE InterfaceType,
                                                  VOID *Interface) {
  if (Handle == 0 || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  if (SameGuid(Protocol, &PD_UPDATE_PROTOCOL_GUID)) {
    InstalledUpdate = (PD_UPDATE_PROTOCOL *)Interface;
  } else if (SameGuid(Protocol, &PD_VERSION_PROTOCOL_GUID)) {
    InstalledVersion = (PD_VERSION_PROTOCOL *)Interface;
  } else {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

static BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  ++WriteImageCalls;
  WrittenTarget = Target;
  WrittenImage = Image;
  WrittenSize = ImageSize;
  return TRUE;
}

static PD_FLASH_PROTOCOL FlashService = {0, 0, 0, WriteImage};

static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                        VOID **Interface) {
  if (Registration != 0 || !SameGuid(Protocol, &PD_FLASH_PROTOCOL_GUID)) {
    return EFI_NOT_FOUND;
  }
  *Interface = &FlashService;
  return EFI_SUCCESS;
}

static EFI_BOOT_SERVICES BootServices;
static EFI_RUNTIME_SERVICES RuntimeServices;
static EFI_SYSTEM_TABLE SystemTable;
static UINT8 ImageHandleToken;
static UINT8 FirmwareImage[0x20000];

// --- What a C consumer does ---------------------------------------------------------------------

static void CheckTheEngine(void) {
  CHAR8 Narrow[64];
  const UINT64 NarrowSlots[] = {(UINT64)(UINTN) "C", 42, (UINT64)(UINTN)u"wide",
                                (UINT64)(UINTN)&PD_UPDATE_PROTOCOL_GUID, EFI_ABORTED};
  const UINTN NarrowLength = FormatEngine(Narrow, sizeof(Narrow), 0, "%a%5d %s|%g|%r", NarrowSlots);
  Expect(SameText(Narrow, "C   42 wide|A75BEEC0-D4FE-42C3-A05E-BAD4BEF95307|Aborted", 1),
         "FormatEngine renders 1-byte text, numbers, UCS-2 text, a GUID constant and a status");
  Expect(NarrowLength == 56, "FormatEngine returns the characters stored");

  CHAR16 Wide[80];
  const UINT64 WideSlots[] = {(UINT64)(UINTN)u"FileName"};
  FormatEngine(Wide, sizeof(Wide) / sizeof(CHAR16), FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT,
               u"FW Name : %S", WideSlots);
  Expect(SameText(Wide, u"FW Name : FileName", 2), "FormatEngine renders UCS-2 into UCS-2");

  const UINT64 CountSlots[] = {1234567};
  Expect(FormatEngine(0, 0, FMT_COUNT_ONLY, "%,d", CountSlots) == 9,
         "FormatEngine counts without a buffer");
}

static void StartTheDriver(void) {
  BootServices.InstallProtocolInterface = InstallProtocolInterface;
  BootServices.LocateProtocol = LocateProtocol;
  SystemTable.BootServices = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
  const EFI_STATUS Status = DriverEntry(&ImageHandleToken, &SystemTable);
  Expect(Status == EFI_SUCCESS && !EfiIsError(Status), "DriverEntry returns EFI_SUCCESS");
  Expect(InstalledUpdate != 0, "DriverEntry installs PD_UPDATE_PROTOCOL");
  Expect(InstalledVersion != 0, "DriverEntry installs PD_VERSION_PROTOCOL");
}

static void CheckTheUpdateInterface(void) {
  PD_DEVICE_INFO Info;
  UINT8 *Bytes = (UINT8 *)&Info;
  for (UINTN Index = 0; Index < sizeof(Info); ++Index) {
    Bytes[Index] = 0xCC;
  }
  Expect(InstalledUpdate->GetDeviceInfo(InstalledUpdate, &Info) == EFI_SUCCESS,
         "GetDeviceInfo returns EFI_SUCCESS");
  Expect(SameText(Info.Name, u"FileName", 2), "GetDeviceInfo fills Name");
  Expect(SameText(Info.Description, u"FW Name : FileName", 2), "GetDeviceInfo fills Description");
  Expect(Info.BlockSize == 4096 && Info.BlockCount == 32 && Info.Flag == 0,
         "GetDeviceInfo fills BlockSize, BlockCount and Flag");

  const EFI_STATUS Status =
      InstalledUpdate->UpdateImage(InstalledUpdate, FirmwareImage, sizeof(FirmwareImage), 7);
  Expect(Status == EFI_SUCCESS, "UpdateImage returns EFI_SUCCESS");
  Expect(WriteImageCalls == 1 && WrittenTarget == 7 && WrittenImage == FirmwareImage &&
             WrittenSize == sizeof(FirmwareImage),
         "UpdateImage hands the image to the C flash service's WriteImage");
}

static void CheckTheVersionInterface(void) {
  PD_VERSION_INFO Info;
  Expect(InstalledVersion->GetVersionInfo(InstalledVersion, &Info) == EFI_SUCCESS,
         "GetVersionInfo returns EFI_SUCCESS");
  Expect(Info.FirstNumber == 1 && Info.SecondNumber == 1, "GetVersionInfo sets both numbers");
  Expect(SameText(Info.Name, u"FileName", 2), "GetVersionInfo points to the firmware name");
  Expect(SameText(Info.VersionText, u"0", 2), "GetVersionInfo points to the version text");
}

static BOOLEAN RunChecks(void) {
  CheckTheEngine();
  StartTheDriver();
  if (InstalledUpdate != 0) {
    CheckTheUpdateInterface();
  }
  if (InstalledVersion != 0) {
    CheckTheVersionInterface();
  }
  return ChecksFailed == 0;
}

#if __STDC_HOSTED__
int main(void) {
  const BOOLEAN Passed = RunChecks();
  printf("public headers from C: %llu checks passed, %llu failed\n", ChecksPassed, ChecksFailed);
  return Passed ? 0 : 1;
}
#else
// The entry of the firmware build's check image, which is linked but never run.
EFI_STATUS EFIAPI PublicHeadersFromCEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *Table) {
  (void)ImageHandle;
  (void)Table;
  return RunChecks() ? EFI_SUCCESS : EFI_ABORTED;
}
#endif

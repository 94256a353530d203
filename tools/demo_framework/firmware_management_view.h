// What the firmware and the firmware-management driver say about the PD firmware as an update
// target: the driver's image descriptor of each PD image (found among every FMP instance by its
// image type and index) and the firmware's ESRT entry for it. Image index 1 is PD controller 0's
// firmware, image index 2 controller 1's.
#pragma once

#include "uefi/firmware_management_protocol.h"
#include "uefi/system_resource_table.h"
#include "uefi/system_table.h"

struct PdDescriptorView {
  EFI_STATUS Status; // EFI_NOT_FOUND when no FMP instance describes the PD firmware
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Instance;
  UINT32 Version;
  UINT32 LowestSupportedImageVersion;
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
  UINT64 AttributesSetting;
  UINT64 Size;
};

// The PD images: image index 1 and 2.
#define PD_IMAGE_COUNT 2U

// The image type of image index ImageIndex (1 or 2).
const EFI_GUID &PdImageType(UINTN ImageIndex);

// The image index (1 or 2) of an image type and index that the platform's PD firmware has; 0 for
// any other pair.
UINTN PdImageIndexOf(const EFI_GUID &ImageType, UINTN ImageIndex);

// Asks every FMP instance for its descriptors and keeps the PD image's of that index.
PdDescriptorView ReadPdDescriptor(EFI_BOOT_SERVICES *BootServices, UINTN ImageIndex);

struct PdEsrtView {
  BOOLEAN TableFound; // the firmware publishes an ESRT
  BOOLEAN EntryFound; // with an entry for the PD firmware's image type
  UINT32 Entries;
  EFI_SYSTEM_RESOURCE_ENTRY Entry;
};

// The ESRT among the firmware's configuration tables as the system table lists them now (the
// firmware may replace the table at any time); nullptr when there is none.
const EFI_SYSTEM_RESOURCE_TABLE *FindEsrt(const EFI_SYSTEM_TABLE *SystemTable);

// The table's FwResourceCount entries follow its header.
inline const EFI_SYSTEM_RESOURCE_ENTRY *EsrtEntries(const EFI_SYSTEM_RESOURCE_TABLE *Esrt) {
  return (const EFI_SYSTEM_RESOURCE_ENTRY *)(Esrt + 1);
}

// The PD image's entry of that table (by the image type of ImageIndex).
PdEsrtView ReadPdEsrtEntry(const EFI_SYSTEM_TABLE *SystemTable, UINTN ImageIndex);

// "SUCCESS", "ERROR_AUTH_ERROR", ...; "unknown" for values UEFI does not define.
const CHAR16 *LastAttemptStatusName(UINT32 Status);

// Writes the ESRT entry of image ImageIndex (or why there is none) as report lines after Label.
void ReportPdEsrtEntry(const CHAR16 *Label, const PdEsrtView &View, UINTN ImageIndex);

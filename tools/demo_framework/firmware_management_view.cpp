#include "tools/demo_framework/firmware_management_view.h"

#include "firmware_console/console.h"
#include "pd/firmware_image_type.h"
#include "tools/demo_framework/same_guid.h"

namespace {

// The descriptor of image ImageIndex among those of one instance; false when it has none such.
bool ReadDescriptors(EFI_BOOT_SERVICES *BootServices, EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Instance,
                     UINTN ImageIndex, PdDescriptorView *View) {
  UINTN Size = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  if (Instance->GetImageInfo(Instance, &Size, nullptr, &DescriptorVersion, &Count, &DescriptorSize,
                             nullptr, nullptr) != EFI_BUFFER_TOO_SMALL ||
      Size == 0) {
    return false;
  }
  VOID *Buffer = nullptr;
  if (EfiIsError(BootServices->AllocatePool(EfiLoaderData, Size, &Buffer))) {
    return false;
  }
  bool Found = false;
  const EFI_STATUS Status =
      Instance->GetImageInfo(Instance, &Size, (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer,
                             &DescriptorVersion, &Count, &DescriptorSize, nullptr, nullptr);
  // Descriptors of a later version are longer: step by the size the instance gives.
  if (!EfiIsError(Status) && DescriptorSize >= sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) &&
      DescriptorVersion >= 3 && (UINT64)Count * DescriptorSize <= Size) {
    for (UINT8 Index = 0; Index < Count && !Found; Index++) {
      const EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor =
          (const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)((const UINT8 *)Buffer + Index * DescriptorSize);
      if (SameGuid(Descriptor->ImageTypeId, PdImageType(ImageIndex)) &&
          Descriptor->ImageIndex == ImageIndex) {
        Found = true;
        View->Instance = Instance;
        View->Version = Descriptor->Version;
        View->LowestSupportedImageVersion = Descriptor->LowestSupportedImageVersion;
        View->LastAttemptVersion = Descriptor->LastAttemptVersion;
        View->LastAttemptStatus = Descriptor->LastAttemptStatus;
        View->AttributesSetting = Descriptor->AttributesSetting;
        View->Size = Descriptor->Size;
      }
    }
  }
  BootServices->FreePool(Buffer);
  return Found;
}

// The number of characters of a label, so that a second line can start under the first's text.
UINTN Width(const CHAR16 *Label) {
  UINTN Length = 0;
  while (Label[Length] != 0) {
    Length++;
  }
  return Length;
}

} // namespace

const EFI_GUID &PdImageType(UINTN ImageIndex) {
  return ImageIndex == PD_FIRMWARE_IMAGE2_INDEX ? PD_FIRMWARE_IMAGE2_TYPE_GUID
                                                : PD_FIRMWARE_IMAGE_TYPE_GUID;
}

UINTN PdImageIndexOf(const EFI_GUID &ImageType, UINTN ImageIndex) {
  for (UINTN Index = 1; Index <= PD_IMAGE_COUNT; Index++) {
    if (Index == ImageIndex && SameGuid(ImageType, PdImageType(Index))) {
      return Index;
    }
  }
  return 0;
}

PdDescriptorView ReadPdDescriptor(EFI_BOOT_SERVICES *BootServices, UINTN ImageIndex) {
  PdDescriptorView View{};
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  View.Status = BootServices->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                                 nullptr, &HandleCount, &Handles);
  if (EfiIsError(View.Status)) {
    return View;
  }
  View.Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Instance = nullptr;
    if (EfiIsError(BootServices->HandleProtocol(
            Handles[Index], &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, (VOID **)&Instance))) {
      continue;
    }
    if (ReadDescriptors(BootServices, Instance, ImageIndex, &View)) {
      View.Status = EFI_SUCCESS;
      break;
    }
  }
  BootServices->FreePool(Handles);
  return View;
}

const EFI_SYSTEM_RESOURCE_TABLE *FindEsrt(const EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Table = SystemTable->ConfigurationTable[Index];
    if (SameGuid(Table.VendorGuid, EFI_SYSTEM_RESOURCE_TABLE_GUID)) {
      return (const EFI_SYSTEM_RESOURCE_TABLE *)Table.VendorTable;
    }
  }
  return nullptr;
}

PdEsrtView ReadPdEsrtEntry(const EFI_SYSTEM_TABLE *SystemTable, UINTN ImageIndex) {
  PdEsrtView View{};
  const EFI_SYSTEM_RESOURCE_TABLE *Esrt = FindEsrt(SystemTable);
  if (Esrt == nullptr) {
    return View;
  }
  View.TableFound = TRUE;
  View.Entries = Esrt->FwResourceCount;
  const EFI_SYSTEM_RESOURCE_ENTRY *Entries = EsrtEntries(Esrt);
  for (UINT32 Entry = 0; Entry < Esrt->FwResourceCount; Entry++) {
    if (SameGuid(Entries[Entry].FwClass, PdImageType(ImageIndex))) {
      View.EntryFound = TRUE;
      View.Entry = Entries[Entry];
      break;
    }
  }
  return View;
}

const CHAR16 *LastAttemptStatusName(UINT32 Status) {
  static constexpr const CHAR16 *Names[] = {
      u"SUCCESS",
      u"ERROR_UNSUCCESSFUL",
      u"ERROR_INSUFFICIENT_RESOURCES",
      u"ERROR_INCORRECT_VERSION",
      u"ERROR_INVALID_FORMAT",
      u"ERROR_AUTH_ERROR",
      u"ERROR_PWR_EVT_AC",
      u"ERROR_PWR_EVT_BATT",
      u"ERROR_UNSATISFIED_DEPENDENCIES",
  };
  return Status < sizeof(Names) / sizeof(Names[0]) ? Names[Status] : u"unknown";
}

void ReportPdEsrtEntry(const CHAR16 *Label, const PdEsrtView &View, UINTN ImageIndex) {
  if (!View.TableFound) {
    Report(u"%s no ESRT among the firmware's configuration tables\n", Label);
    return;
  }
  if (!View.EntryFound) {
    Report(u"%s %u entries, none for %g\n", Label, View.Entries, &PdImageType(ImageIndex));
    return;
  }
  const EFI_SYSTEM_RESOURCE_ENTRY &Entry = View.Entry;
  Report(u"%s FwClass %g, FwType %u, FwVersion 0x%08X, LowestSupportedFwVersion 0x%08X\n", Label,
         &Entry.FwClass, Entry.FwType, Entry.FwVersion, Entry.LowestSupportedFwVersion);
  Report(u"%*s LastAttemptVersion 0x%08X, LastAttemptStatus %s\n", Width(Label), u"",
         Entry.LastAttemptVersion, LastAttemptStatusName(Entry.LastAttemptStatus));
}

#include "firmware_management/image_descriptor.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/update_state.h"
#include "firmware_management/version_floor.h"
#include "pd/firmware_image_type.h"
#include "print/print.h"

void FillImageDescriptor(EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor) {
  const VersionsInEffect Versions = CurrentVersions();
  const UINT32 Version = Versions.Version;
  WidePrint(FmpVersionName, sizeof(FmpVersionName), PD_FMP_VERSION_NAME_FORMAT, Version >> 16,
            Version & 0xFFFF);
  *Descriptor = EFI_FIRMWARE_IMAGE_DESCRIPTOR{};
  Descriptor->ImageIndex = PD_FIRMWARE_IMAGE_INDEX;
  Descriptor->ImageTypeId = PD_FIRMWARE_IMAGE_TYPE_GUID;
  Descriptor->ImageId = PD_FMP_IMAGE_ID;
  Descriptor->ImageIdName = FmpImageIdName;
  Descriptor->Version = Version;
  Descriptor->VersionName = FmpVersionName;
  Descriptor->Size = FmpImageSize;
  Descriptor->AttributesSupported = PD_FMP_IMAGE_ATTRIBUTES;
  Descriptor->AttributesSetting = PD_FMP_IMAGE_ATTRIBUTES;
  Descriptor->Compatibilities = 0;
  // Only capsules at the floor or above it are taken.
  Descriptor->LowestSupportedImageVersion = Versions.Lowest;
  Descriptor->LastAttemptVersion = FmpUpdateState.LastAttemptVersion;
  Descriptor->LastAttemptStatus = FmpUpdateState.LastAttemptStatus;
  Descriptor->HardwareInstance = 0;
  Descriptor->Dependencies = nullptr;
}

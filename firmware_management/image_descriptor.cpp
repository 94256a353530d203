#include "firmware_management/image_descriptor.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/update_state.h"
#include "firmware_management/version_floor.h"
#include "pd/firmware_image_type.h"
#include "print/print.h"

void FillImageDescriptor(UINTN Target, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor) {
  const VersionsInEffect Versions = CurrentVersions(Target);
  const PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  const UINT32 Version = Versions.Version;
  CHAR16 *VersionName = FmpVersionNames[Target];
  WidePrint(VersionName, sizeof(FmpVersionNames[Target]), PD_FMP_VERSION_NAME_FORMAT, Version >> 16,
            Version & 0xFFFF);
  *Descriptor = EFI_FIRMWARE_IMAGE_DESCRIPTOR{};
  Descriptor->ImageIndex = (UINT8)(PD_FIRMWARE_IMAGE_INDEX + Target);
  Descriptor->ImageTypeId =
      Target == 0 ? PD_FIRMWARE_IMAGE_TYPE_GUID : PD_FIRMWARE_IMAGE2_TYPE_GUID;
  Descriptor->ImageId = PD_FMP_IMAGE_ID + Target;
  Descriptor->ImageIdName = FmpImageIdNames[Target];
  Descriptor->Version = Version;
  Descriptor->VersionName = VersionName;
  Descriptor->Size = FmpImageSize;
  Descriptor->AttributesSupported = PD_FMP_IMAGE_ATTRIBUTES;
  Descriptor->AttributesSetting = PD_FMP_IMAGE_ATTRIBUTES;
  Descriptor->Compatibilities = 0;
  // Only capsules at the floor or above it are taken.
  Descriptor->LowestSupportedImageVersion = Versions.Lowest;
  Descriptor->LastAttemptVersion = State.LastAttemptVersion;
  Descriptor->LastAttemptStatus = State.LastAttemptStatus;
  Descriptor->HardwareInstance = 0;
  Descriptor->Dependencies = nullptr;
}

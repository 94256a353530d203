// What only the mapped firmware-management image shows: the interface it publishes is a read-only
// table of its own code, and the texts of its descriptor lie in its own data.
#include "firmware_management_under_test.h"
#include "fmp_platform.h"
#include "loaded_firmware_management.h"
#include "published_fmp.h"
#include "section_kinds.h"

#include <gtest/gtest.h>

namespace {

UINT8 PdImageToken;
UINT8 FmpImageToken;

TEST(LoadedFirmwareManagementImage, IsMappedAwayFromItsPreferredBase) {
  EXPECT_NE(LoadedFirmwareManagement().Layout().ImageBase,
            (uint64_t)(uintptr_t)LoadedFirmwareManagement().Base());
}

TEST(LoadedFirmwareManagementImage, PublishedInstanceIsAReadOnlyTableOfItsCode) {
  VariableStore Variables;
  FmpPlatform Platform(Variables);
  ASSERT_EQ(EFI_SUCCESS, DriverEntryUnderTest()(&PdImageToken, Platform.SystemTable()));
  ASSERT_EQ(EFI_SUCCESS,
            FirmwareManagementEntryUnderTest()(&FmpImageToken, Platform.SystemTable()));
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(Platform);
  ASSERT_NE(nullptr, Interface);
  const MappedImage &Image = LoadedFirmwareManagement();
  ASSERT_TRUE(InReadOnlyData(Image, Interface));
  const void *Operations[6];
  static_assert(sizeof(Operations) == sizeof(*Interface));
  std::memcpy(Operations, Interface, sizeof(Operations));
  for (const void *Operation : Operations) {
    EXPECT_TRUE(InCode(Image, Operation)) << Operation;
  }

  const EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor = ReadDescriptor(Platform);
  EXPECT_NE(nullptr, Image.SectionOf(Descriptor.ImageIdName));
  EXPECT_NE(nullptr, Image.SectionOf(Descriptor.VersionName));
  EXPECT_TRUE(Platform.Pool.empty());
}

} // namespace

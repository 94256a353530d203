// What only the mapped image shows: that its relocated pointers lead into the image, and that the
// instances, operations and texts the driver hands out lie in sections of the right kind.
#include "driver_under_test.h"
#include "fake_platform.h"
#include "loaded_driver.h"
#include "section_kinds.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

UINT8 ImageHandleToken;

TEST(LoadedImage, IsMappedAwayFromItsPreferredBase) {
  EXPECT_NE(LoadedDriver().Layout().ImageBase, (uint64_t)(uintptr_t)LoadedDriver().Base());
}

TEST(LoadedImage, EveryRelocatedPointerLeadsIntoTheImage) {
  ASSERT_FALSE(LoadedDriver().Layout().Relocations.empty());
  for (uint32_t Rva : LoadedDriver().Layout().Relocations) {
    const void *Pointer;
    std::memcpy(&Pointer, LoadedDriver().At(Rva), sizeof(Pointer));
    EXPECT_NE(nullptr, LoadedDriver().SectionOf(Pointer))
        << "relocation at RVA 0x" << std::hex << Rva << " holds " << Pointer;
  }
}

TEST(LoadedImage, PublishedInstancesAreReadOnlyTablesOfItsCode) {
  FakePlatform Platform;
  ASSERT_EQ(EFI_SUCCESS, DriverEntryUnderTest()(&ImageHandleToken, Platform.SystemTable()));
  auto *Update = (PD_UPDATE_PROTOCOL *)Platform.Installed(PD_UPDATE_PROTOCOL_GUID);
  auto *Version = (PD_VERSION_PROTOCOL *)Platform.Installed(PD_VERSION_PROTOCOL_GUID);
  ASSERT_TRUE(InReadOnlyData(LoadedDriver(), Update));
  ASSERT_TRUE(InReadOnlyData(LoadedDriver(), Version));
  const void *Slots[8];
  std::memcpy(Slots, Update, sizeof(Slots));
  for (const void *Slot : Slots) {
    EXPECT_TRUE(InCode(LoadedDriver(), Slot)) << Slot;
  }
  EXPECT_TRUE(InCode(LoadedDriver(), (const void *)Version->GetVersionInfo));

  PD_VERSION_INFO Info;
  ASSERT_EQ(EFI_SUCCESS, Version->GetVersionInfo(Version, &Info));
  EXPECT_TRUE(InReadOnlyData(LoadedDriver(), Info.Name));
  EXPECT_TRUE(InWritableData(LoadedDriver(), Info.VersionText));
}

} // namespace

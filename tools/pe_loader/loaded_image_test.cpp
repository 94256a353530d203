// What only the mapped image shows: that its relocated pointers lead into the image, and that the
// instances, operations and texts the driver hands out lie in sections of the right kind.
#include "driver_under_test.h"
#include "fake_platform.h"
#include "loaded_driver.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

UINT8 ImageHandleToken;

bool InSection(const void *Address, uint32_t Wanted, uint32_t Unwanted) {
  const PeSection *Section = LoadedDriver().SectionOf(Address);
  return Section != nullptr && (Section->Characteristics & Wanted) == Wanted &&
         (Section->Characteristics & Unwanted) == 0;
}

bool InCode(const void *Address) {
  return InSection(Address, kSectionExecute, kSectionWrite);
}
bool InReadOnlyData(const void *Address) {
  return InSection(Address, kSectionRead, kSectionWrite | kSectionExecute);
}
bool InWritableData(const void *Address) {
  return InSection(Address, kSectionRead | kSectionWrite, kSectionExecute);
}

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
  ASSERT_TRUE(InReadOnlyData(Update));
  ASSERT_TRUE(InReadOnlyData(Version));
  const void *Slots[8];
  std::memcpy(Slots, Update, sizeof(Slots));
  for (const void *Slot : Slots) {
    EXPECT_TRUE(InCode(Slot)) << Slot;
  }
  EXPECT_TRUE(InCode((const void *)Version->GetVersionInfo));

  PD_VERSION_INFO Info;
  ASSERT_EQ(EFI_SUCCESS, Version->GetVersionInfo(Version, &Info));
  EXPECT_TRUE(InReadOnlyData(Info.Name));
  EXPECT_TRUE(InWritableData(Info.VersionText));
}

} // namespace

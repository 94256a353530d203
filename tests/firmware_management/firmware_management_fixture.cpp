#include "firmware_management_fixture.h"

#include "driver/driver_entry.h"
#include "firmware_management/firmware_management_entry.h"

namespace {

UINT8 PdImageToken;
UINT8 FmpImageToken;

} // namespace

void FirmwareManagementTest::SetUp() {
  FakeAuthentication = {};
  Platform = std::make_unique<FmpPlatform>(Variables, &Flash);
}

void FirmwareManagementTest::TearDown() {
  EXPECT_TRUE(Platform->Pool.empty()) << Platform->Pool.size() << " pool allocations not freed";
  EXPECT_EQ(0u, Platform->EventsClosedDuringNotification);
}

EFI_STATUS FirmwareManagementTest::StartPdDriver() {
  return DriverEntry(&PdImageToken, Platform->SystemTable());
}

EFI_STATUS FirmwareManagementTest::StartFirmwareManagement() {
  return FirmwareManagementEntry(&FmpImageToken, Platform->SystemTable());
}

void FirmwareManagementTest::Boot() {
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  ASSERT_NE(nullptr, Fmp());
}

void FirmwareManagementTest::Reset() {
  EXPECT_TRUE(Platform->Pool.empty());
  Platform.reset(); // one platform at a time: the old one goes first
  Platform = std::make_unique<FmpPlatform>(Variables, &Flash, nullptr,
                                           TwoControllers ? &SecondFlash : nullptr);
  Boot();
}

void FirmwareManagementTest::GiveSecondController() {
  TwoControllers = true;
  Platform.reset();
  Platform = std::make_unique<FmpPlatform>(Variables, &Flash, nullptr, &SecondFlash);
}

EFI_FIRMWARE_MANAGEMENT_PROTOCOL *FirmwareManagementTest::Fmp() {
  return PublishedFmp(*Platform);
}

EFI_FIRMWARE_IMAGE_DESCRIPTOR FirmwareManagementTest::Descriptor(UINT8 ImageIndex) {
  return ReadDescriptor(*Platform, ImageIndex);
}

const VariableStore::Variable *FirmwareManagementTest::StoredState(UINT8 ImageIndex) const {
  return Variables.Find(ImageIndex == 1 ? PD_UPDATE_STATE_VARIABLE_NAME
                                        : PD_UPDATE_STATE2_VARIABLE_NAME,
                        PD_UPDATE_STATE_VARIABLE_GUID);
}

std::string FirmwareManagementTest::TakeAbortReason(CHAR16 *AbortReason) {
  return ::TakeAbortReason(*Platform, AbortReason);
}

#include "firmware_management_fixture.h"

#include "driver/driver_entry.h"
#include "firmware_management/firmware_management_entry.h"

namespace {

UINT8 PdImageToken;
UINT8 FmpImageToken;

} // namespace

std::string Narrow(const CHAR16 *Text) {
  if (Text == nullptr) {
    return "<NULL>";
  }
  std::string Result;
  for (; *Text != 0; ++Text) {
    Result += *Text < 0x80 ? (char)*Text : '?';
  }
  return Result;
}

void FirmwareManagementTest::SetUp() {
  FakeAuthentication = {};
  Platform = std::make_unique<FmpPlatform>(Variables);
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
  Platform = std::make_unique<FmpPlatform>(Variables);
  Boot();
}

EFI_FIRMWARE_MANAGEMENT_PROTOCOL *FirmwareManagementTest::Fmp() {
  const std::vector<VOID *> Installed =
      Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID);
  EXPECT_EQ(1u, Installed.size()) << "published interfaces";
  return Installed.size() == 1 ? (EFI_FIRMWARE_MANAGEMENT_PROTOCOL *)Installed[0] : nullptr;
}

EFI_FIRMWARE_IMAGE_DESCRIPTOR FirmwareManagementTest::Descriptor() {
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor;
  std::memset(&Descriptor, 0xCC, sizeof(Descriptor));
  UINTN Size = sizeof(Descriptor);
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  if (Interface == nullptr) {
    return Descriptor;
  }
  EXPECT_EQ(EFI_SUCCESS,
            Interface->GetImageInfo(Interface, &Size, &Descriptor, &DescriptorVersion,
                                    &DescriptorCount, &DescriptorSize, nullptr, nullptr));
  return Descriptor;
}

const VariableStore::Variable *FirmwareManagementTest::StoredState() const {
  return Variables.Find(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID);
}

std::string FirmwareManagementTest::TakeAbortReason(CHAR16 *AbortReason) {
  const std::string Text = Narrow(AbortReason);
  if (AbortReason != nullptr) {
    const auto Allocation = Platform->Pool.find(AbortReason);
    EXPECT_NE(Platform->Pool.end(), Allocation) << "AbortReason is no pool memory";
    if (Allocation != Platform->Pool.end()) {
      EXPECT_EQ(EfiBootServicesData, Allocation->second.first);
      EXPECT_EQ((Text.size() + 1) * sizeof(CHAR16), Allocation->second.second);
    }
    EXPECT_EQ(EFI_SUCCESS, Platform->SystemTable()->BootServices->FreePool(AbortReason));
  }
  return Text;
}

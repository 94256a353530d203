// FirmwareManagementEntry with the real PD driver on a simulated platform: in either load order
// the interface is published once, on a new handle, with the device's facts read from the PD
// driver; failures of the boot services are reported and leave nothing behind.
#include "firmware_management_fixture.h"

#include "driver/driver_entry.h"
#include "driver/published_interfaces.h"
#include "pd/update_protocol.h"
#include "pd/version_protocol.h"

namespace {

using EntryTest = FirmwareManagementTest;

std::vector<FmpPlatform::Event *> OpenEvents(FmpPlatform &Platform) {
  std::vector<FmpPlatform::Event *> Open;
  for (const auto &Event : Platform.Events) {
    if (!Event->Closed) {
      Open.push_back(Event.get());
    }
  }
  return Open;
}

TEST_F(EntryTest, PdDriverFirst_PublishesAtOnceOnANewHandle) {
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  ASSERT_NE(nullptr, Fmp());
  const std::vector<EFI_HANDLE> Handles =
      Platform->HandlesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID);
  ASSERT_EQ(1u, Handles.size());
  EXPECT_NE(nullptr, Handles[0]);
  EXPECT_NE(Platform->HandlesOf(PD_UPDATE_PROTOCOL_GUID).at(0), Handles[0]);
  EXPECT_TRUE(Platform->Events.empty()) << "nothing to wait for";
  EXPECT_EQ(0x20000u, Descriptor().Size);
}

TEST_F(EntryTest, FirmwareManagementFirst_WaitsForBothInterfacesThenPublishesOnce) {
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());
  ASSERT_EQ(2u, Platform->Events.size());
  const EFI_GUID *Expected[] = {&PD_UPDATE_PROTOCOL_GUID, &PD_VERSION_PROTOCOL_GUID};
  for (int Index = 0; Index < 2; ++Index) {
    const FmpPlatform::Event &Event = *Platform->Events[Index];
    EXPECT_EQ(EVT_NOTIFY_SIGNAL, Event.Type);
    EXPECT_EQ(TPL_CALLBACK, Event.NotifyTpl);
    ASSERT_EQ(1u, Event.Registered.size());
    EXPECT_TRUE(EqualGuids(*Expected[Index], Event.Registered[0])) << "event " << Index;
  }

  // The PD driver installs its update interface, then its version interface: the first
  // notification finds only one of the two, the second publishes.
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  EXPECT_EQ(1u, Platform->Events[0]->Notifications);
  EXPECT_EQ(1u, Platform->Events[1]->Notifications);
  ASSERT_NE(nullptr, Fmp());
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR Published = Descriptor();
  EXPECT_EQ(0x20000u, Published.Size);
  EXPECT_EQ("TI PD firmware FileName", Narrow(Published.ImageIdName));
  EXPECT_EQ(0x00010001u, Published.Version);
}

TEST_F(EntryTest, PublishesOnceWhateverIsSignalledOrInstalledLater) {
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  ASSERT_NE(nullptr, Fmp());
  // Another instance of the PD driver's interfaces, and signals from elsewhere.
  static UINT8 SecondImage;
  ASSERT_EQ(EFI_SUCCESS, DriverEntry(&SecondImage, Platform->SystemTable()));
  for (FmpPlatform::Event *Event : OpenEvents(*Platform)) {
    EXPECT_EQ(EFI_SUCCESS, Platform->SystemTable()->BootServices->SignalEvent(Event));
  }
  EXPECT_EQ(1u, Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).size());
}

TEST_F(EntryTest, ASignalBeforeThePdDriverPublishesNothing) {
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  for (FmpPlatform::Event *Event : OpenEvents(*Platform)) {
    EXPECT_EQ(EFI_SUCCESS, Platform->SystemTable()->BootServices->SignalEvent(Event));
  }
  EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  EXPECT_NE(nullptr, Fmp());
}

// The PD driver's interfaces arriving one at a time: only the missing one is waited for.
TEST_F(EntryTest, WaitsOnlyForTheMissingInterface) {
  EFI_HANDLE PdHandle = nullptr;
  ASSERT_EQ(EFI_SUCCESS,
            Platform->Install(&PdHandle, PD_UPDATE_PROTOCOL_GUID,
                              const_cast<PD_UPDATE_PROTOCOL *>(&UpdateProtocolInstance)));
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  ASSERT_EQ(1u, Platform->Events.size());
  ASSERT_EQ(1u, Platform->Events[0]->Registered.size());
  EXPECT_TRUE(EqualGuids(PD_VERSION_PROTOCOL_GUID, Platform->Events[0]->Registered[0]));
  EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());
  ASSERT_EQ(EFI_SUCCESS,
            Platform->Install(&PdHandle, PD_VERSION_PROTOCOL_GUID,
                              const_cast<PD_VERSION_PROTOCOL *>(&VersionProtocolInstance)));
  EXPECT_NE(nullptr, Fmp());
}

// A failure of a boot service is returned by the entry point, which leaves no event open and
// publishes nothing, then or later.
struct EntryFailure {
  const char *What;
  bool PdDriverFirst;
  void (*Fail)(FmpPlatform &, EFI_STATUS);
};

TEST_F(EntryTest, ReportsBootServiceFailuresAndLeavesNothingBehind) {
  const EntryFailure Failures[] = {
      {"CreateEvent", false,
       [](FmpPlatform &Fresh, EFI_STATUS Status) { Fresh.CreateEventResult = Status; }},
      {"RegisterProtocolNotify", false,
       [](FmpPlatform &Fresh, EFI_STATUS Status) { Fresh.RegisterProtocolNotifyResult = Status; }},
      {"InstallProtocolInterface", true,
       [](FmpPlatform &Fresh, EFI_STATUS Status) {
         Fresh.FailingInstall = EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID;
         Fresh.InstallFailure = Status;
       }},
  };
  for (const EntryFailure &Failure : Failures) {
    for (EFI_STATUS Status : {EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER}) {
      SCOPED_TRACE(testing::Message() << Failure.What << " fails with 0x" << std::hex << Status);
      Platform.reset();
      Platform = std::make_unique<FmpPlatform>(Variables, &Flash);
      Failure.Fail(*Platform, Status);
      if (Failure.PdDriverFirst) {
        ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
      }
      EXPECT_EQ(Status, StartFirmwareManagement());
      EXPECT_EQ(0u, Platform->OpenEvents());
      if (!Failure.PdDriverFirst) {
        ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
      }
      EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());
    }
  }
}

// Loaded before the PD driver, the driver publishes from the notification, where a failure has no
// caller to return to: nothing is published, the events keep waiting, and the next installation
// of a PD interface publishes the instance, once.
TEST_F(EntryTest, APublicationThatFailsFromTheNotificationIsTriedAgain) {
  Platform->FailingInstall = EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID;
  Platform->InstallFailure = EFI_OUT_OF_RESOURCES;
  ASSERT_EQ(EFI_SUCCESS, StartFirmwareManagement());
  ASSERT_EQ(EFI_SUCCESS, StartPdDriver());
  EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());

  Platform->FailingInstall = {};
  const std::vector<VOID *> Version = Platform->InterfacesOf(PD_VERSION_PROTOCOL_GUID);
  ASSERT_EQ(1u, Version.size());
  for (int Installation = 0; Installation < 2; Installation++) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(EFI_SUCCESS, Platform->Install(&Handle, PD_VERSION_PROTOCOL_GUID, Version[0]));
    EXPECT_EQ(1u, Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).size());
  }
  EXPECT_NE(nullptr, Fmp());
}

// --- The device's facts, from another PD driver's answers ----------------------------------------

constexpr char kLongName[] = "PD-FIRMWARE-NAME-OF-32-CHARACTER"; // 32 characters, no NUL stored
static_assert(sizeof(kLongName) == 33);
EFI_STATUS DeviceInfoResult = EFI_SUCCESS;
EFI_STATUS VersionInfoResult = EFI_SUCCESS;

EFI_STATUS EFIAPI OtherDeviceInfo(PD_UPDATE_PROTOCOL *, PD_DEVICE_INFO *Info) {
  for (int Index = 0; Index < 32; ++Index) {
    Info->Name[Index] = (CHAR16)kLongName[Index];
  }
  for (CHAR16 &Character : Info->Description) {
    Character = u'D'; // read past Name, it would show
  }
  Info->BlockSize = 512;
  Info->BlockCount = 3;
  return DeviceInfoResult;
}

EFI_STATUS EFIAPI OtherVersionInfo(PD_VERSION_PROTOCOL *, PD_VERSION_INFO *Info) {
  Info->FirstNumber = 2;
  Info->SecondNumber = 7;
  return VersionInfoResult;
}

class OtherPdDriverTest : public FirmwareManagementTest {
protected:
  void SetUp() override {
    FirmwareManagementTest::SetUp();
    DeviceInfoResult = EFI_SUCCESS;
    VersionInfoResult = EFI_SUCCESS;
    Update = UpdateProtocolInstance;
    Update.GetDeviceInfo = OtherDeviceInfo;
    Version = VersionProtocolInstance;
    Version.GetVersionInfo = OtherVersionInfo;
  }
  EFI_STATUS Start() {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(EFI_SUCCESS, Platform->Install(&Handle, PD_UPDATE_PROTOCOL_GUID, &Update));
    EXPECT_EQ(EFI_SUCCESS, Platform->Install(&Handle, PD_VERSION_PROTOCOL_GUID, &Version));
    return StartFirmwareManagement();
  }
  PD_UPDATE_PROTOCOL Update;
  PD_VERSION_PROTOCOL Version;
};

TEST_F(OtherPdDriverTest, DescribesTheDeviceByItsOwnAnswers) {
  ASSERT_EQ(EFI_SUCCESS, Start());
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR Published = Descriptor();
  EXPECT_EQ(512u * 3, Published.Size);
  EXPECT_EQ(std::string("TI PD firmware ") + kLongName, Narrow(Published.ImageIdName));
  EXPECT_EQ(0x00020007u, Published.Version);
  EXPECT_EQ(0x00020007u, Published.LowestSupportedImageVersion);
  EXPECT_EQ("2.7", Narrow(Published.VersionName));
}

// Payloads are held to the image size that the PD driver reports, as the descriptor gives it.
TEST_F(OtherPdDriverTest, TakesImagesOfTheSizeItDescribes) {
  ASSERT_EQ(EFI_SUCCESS, Start());
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  for (const UINTN ImageSize : {UINTN{512 * 3}, UINTN{0x20000}}) {
    const std::vector<UINT8> Payload =
        FakeSignedPayload(0x00020008, PayloadVerdict::Authentic, ImageSize);
    UINT32 ImageUpdatable = 0;
    EXPECT_EQ(EFI_SUCCESS,
              Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), &ImageUpdatable));
    EXPECT_EQ(512u * 3, FakeAuthentication.ImageSize);
    EXPECT_EQ(ImageSize == 512 * 3 ? IMAGE_UPDATABLE_VALID : IMAGE_UPDATABLE_INVALID,
              ImageUpdatable)
        << ImageSize;
  }
}

TEST_F(OtherPdDriverTest, AFailedAnswerIsReportedAndNothingPublished) {
  for (EFI_STATUS *Result : {&DeviceInfoResult, &VersionInfoResult}) {
    Platform.reset();
    Platform = std::make_unique<FmpPlatform>(Variables, &Flash);
    DeviceInfoResult = VersionInfoResult = EFI_SUCCESS;
    *Result = EFI_DEVICE_ERROR;
    EXPECT_EQ(EFI_DEVICE_ERROR, Start());
    EXPECT_TRUE(Platform->InterfacesOf(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID).empty());
  }
}

} // namespace

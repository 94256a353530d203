// PD_FLASH_PROTOCOL over the modelled controllers: the Targets the platform lacks refused before
// any bus traffic, the next image's version held per target for one write, ReadRunningImage
// agreeing with the controller's boot, and the search for the controllers among the platform's
// I2C devices.
#include "modelled_controllers.h"

#include "firmware_console/console.h"
#include "pd/controller_i2c_device.h"

#include <gtest/gtest.h>

#include <string>

namespace {

UINT32 TransfersOf(ModelledControllers &Bus) {
  UINT32 Transfers = 0;
  for (UINT32 Target = 0; Target < Bus.Count(); Target++) {
    Transfers += Bus[Target].Model.Transfers;
  }
  return Transfers;
}

TEST(PdControllersFlashService, RefusesATargetThePlatformLacksWithoutTouchingTheBus) {
  struct {
    UINT32 Controllers;
    UINTN Target;
  } const Cases[] = {{2, 2}, {2, 3}, {2, ~UINTN{0}}, {1, 1}, {1, 2}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(::testing::Message()
                 << Case.Controllers << " controllers, target " << Case.Target);
    ModelledControllers Bus(1000000, Case.Controllers);
    for (UINT32 Target = 0; Target < Case.Controllers; Target++) {
      Bus.Prepare(Target, Start::Region0Runs);
    }
    const UINT32 Before = TransfersOf(Bus);
    PD_FLASH_PROTOCOL *Service = Bus.Service();
    PD_FLASH_RUNNING_IMAGE Running{};
    EXPECT_EQ(Service->ReadRunningImage(Service, Case.Target, &Running), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Service->SetNextImageVersion(Service, Case.Target, NewVersion),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        Service->WriteImage(Case.Target, const_cast<UINT8 *>(NewImage().data()), NewImage().size()),
        FALSE);
    EXPECT_EQ(TransfersOf(Bus), Before);
  }
}

TEST(PdControllersFlashService, RefusesAnImageThatNoRegionHoldsWithoutTouchingTheBus) {
  ModelledControllers Bus;
  Bus.Prepare(0, Start::Region0Runs);
  const UINT32 Before = TransfersOf(Bus);
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  std::vector<UINT8> TooLarge(PD_FLASH_REGION_SIZE + 1, 0x5A);
  EXPECT_EQ(Service->WriteImage(0, TooLarge.data(), TooLarge.size()), FALSE);
  EXPECT_EQ(Service->WriteImage(0, TooLarge.data(), 0), FALSE);
  EXPECT_EQ(Service->WriteImage(0, nullptr, 4096), FALSE);
  EXPECT_EQ(TransfersOf(Bus), Before);
  EXPECT_TRUE(RunsImage(Bus[0], OldImage(), OldVersion));
}

TEST(PdControllersFlashService, HoldsTheNextImageVersionPerTargetForOneWrite) {
  ModelledControllers Bus;
  Bus.Prepare(0, Start::Region0Runs);
  Bus.Prepare(1, Start::Region0Runs);
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  UINT8 *Image = const_cast<UINT8 *>(NewImage().data());
  ASSERT_EQ(Service->SetNextImageVersion(Service, 1, NewVersion), EFI_SUCCESS);
  // Controller 0's write is not controller 1's version.
  ASSERT_EQ(Service->WriteImage(0, Image, NewImage().size()), TRUE);
  EXPECT_TRUE(RunsImage(Bus[0], NewImage(), PD_FLASH_VERSION_UNKNOWN));
  ASSERT_EQ(Service->WriteImage(1, Image, NewImage().size()), TRUE);
  EXPECT_TRUE(RunsImage(Bus[1], NewImage(), NewVersion));
  // That version held for one write.
  ASSERT_EQ(Service->WriteImage(1, const_cast<UINT8 *>(OldImage().data()), OldImage().size()),
            TRUE);
  EXPECT_TRUE(RunsImage(Bus[1], OldImage(), PD_FLASH_VERSION_UNKNOWN));
}

// ReadRunningImage against the boot rule over the controller's flash.
void ExpectReportOfTheBoot(ModelledControllers &Bus, UINT32 Target, const char *Name) {
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  PD_FLASH_RUNNING_IMAGE Running{};
  ASSERT_EQ(Service->ReadRunningImage(Service, Target, &Running), EFI_SUCCESS) << Name;
  const RunningNow Now = WhatRuns(Bus[Target]);
  PD_FLASH_RUNNING_IMAGE Expected = PdFlashRunningImage(Now.State);
  if (Now.Mode != PD_MODE_APP) {
    // No application runs: the valid regions only.
    Expected.BootFlags &= PD_FLASH_BOOT_REGION0_VALID | PD_FLASH_BOOT_REGION1_VALID;
    Expected = {Expected.BootFlags, PD_FLASH_NO_REGION, PD_FLASH_VERSION_UNKNOWN, 0, 0, 0};
  }
  EXPECT_EQ(Running.BootFlags, Expected.BootFlags) << Name;
  EXPECT_EQ(Running.Region, Expected.Region) << Name;
  EXPECT_EQ(Running.Version, Expected.Version) << Name;
  EXPECT_EQ(Running.ImageSize, Expected.ImageSize) << Name;
  EXPECT_EQ(Running.ImageCrc32, Expected.ImageCrc32) << Name;
  EXPECT_EQ(Running.Sequence, Expected.Sequence) << Name;
}

TEST(PdControllersFlashService, ReportsWhatTheControllerBoots) {
  for (Start From : {Start::Region0Runs, Start::Region1Runs, Start::Blank}) {
    ModelledControllers Bus;
    Bus.Prepare(0, From);
    Bus.Prepare(1, Start::Region1Runs);
    ExpectReportOfTheBoot(Bus, 0, StartName(From));
    PD_FLASH_PROTOCOL *Service = Bus.Service();
    ASSERT_EQ(Service->SetNextImageVersion(Service, 0, NewVersion), EFI_SUCCESS);
    ASSERT_EQ(Service->WriteImage(0, const_cast<UINT8 *>(NewImage().data()), NewImage().size()),
              TRUE);
    ExpectReportOfTheBoot(Bus, 0, (std::string(StartName(From)) + ", updated").c_str());
    ExpectReportOfTheBoot(Bus, 1, "the other controller");
  }
  // Both regions valid, region 0 booted; and a valid region whose image never reaches "APP ".
  ModelledControllers Bus;
  PutImage(Bus[0].Flash, 1, NewImage(), NewVersion, 3);
  PutImage(Bus[0].Flash, 0, OldImage(), OldVersion, 2);
  PutImage(Bus[1].Flash, 0, NewImageThat(PdModelImageBehaviour::NeverReachesApp), NewVersion, 2);
  Bus.PowerOn(0);
  Bus.PowerOn(1);
  Bus.Wait(100000);
  ExpectReportOfTheBoot(Bus, 0, "both regions valid");
  ExpectReportOfTheBoot(Bus, 1, "an image that never reaches APP");
}

TEST(PdControllersFlashService, ReportsAControllerThatCannotBeRead) {
  ModelledControllers Bus;
  Bus.Prepare(0, Start::Region0Runs);
  PdModelPowerCut(Bus[0].Model);
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  PD_FLASH_RUNNING_IMAGE Running{};
  EXPECT_EQ(Service->ReadRunningImage(Service, 0, &Running), EFI_DEVICE_ERROR);
  EXPECT_EQ(Service->ReadRunningImage(Service, 0, nullptr), EFI_INVALID_PARAMETER);
}

// The console of the service, captured.
std::u16string ConsoleText;
EFI_STATUS EFIAPI CaptureText(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *Text) {
  ConsoleText += Text;
  return EFI_SUCCESS;
}

std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

TEST(PdControllersFlashService, SaysOnTheConsoleWhatEachControllerRunsAndWhatAWriteDid) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Console{};
  Console.OutputString = CaptureText;
  AttachConsole(&Console);
  ConsoleText.clear();
  ModelledControllers Bus;
  Bus.Prepare(0, Start::Region1Runs);
  Bus.Prepare(1, Start::Blank);
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  PdCheckControllersAtStart();
  const std::vector<UINT8> Image = NewImageThat(PdModelImageBehaviour::ReportsWrongVersion);
  ASSERT_EQ(Service->SetNextImageVersion(Service, 0, NewVersion), EFI_SUCCESS);
  EXPECT_EQ(Service->WriteImage(0, const_cast<UINT8 *>(Image.data()), Image.size()), FALSE);
  AttachConsole(nullptr);
  EXPECT_EQ(Narrow(ConsoleText),
            "PD flash: controller 0: runs region 1, version 0x00020001, sequence 7\r\n"
            "PD flash: controller 1: mode \"BOOT\", no application image runs\r\n"
            "PD flash: controller 0: writing 131,072 bytes, version 0x00020005\r\n"
            "PD flash: controller 0: new image taken back (it reports another version); the old "
            "image runs\r\n");
}

// The platform's boot services, as far as the search uses them: a handle per I2C device.
std::vector<EFI_I2C_IO_PROTOCOL> SearchDevices;
UINTN HandlesFreed;

EFI_STATUS EFIAPI LocateI2cHandles(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                   VOID *, UINTN *Count, EFI_HANDLE **Buffer) {
  if (SearchType != ByProtocol ||
      std::memcmp(Protocol, &EFI_I2C_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) != 0 ||
      SearchDevices.empty()) {
    return EFI_NOT_FOUND;
  }
  *Count = SearchDevices.size();
  *Buffer = new EFI_HANDLE[SearchDevices.size()];
  for (size_t Index = 0; Index < SearchDevices.size(); Index++) {
    (*Buffer)[Index] = &SearchDevices[Index];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleI2cProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  if (std::memcmp(Protocol, &EFI_I2C_IO_PROTOCOL_GUID, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  *Interface = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreeHandles(VOID *Buffer) {
  delete[] static_cast<EFI_HANDLE *>(Buffer);
  HandlesFreed++;
  return EFI_SUCCESS;
}

TEST(PdControllersFlashService, FindsTheControllersByTheirDeviceIndex) {
  // Another kind of device on the bus.
  constexpr EFI_GUID Sensor = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Device {
    const EFI_GUID *Guid;
    UINT32 Index;
  };
  struct {
    const char *Name;
    std::vector<Device> Devices;
    EFI_STATUS Status;
    std::vector<int> Placed; // the device at each target, -1: none
    UINTN Unplaceable;
  } const Cases[] = {
      {"both, in reverse order",
       {{&PD_CONTROLLER_I2C_DEVICE_GUID, 1}, {&Sensor, 0}, {&PD_CONTROLLER_I2C_DEVICE_GUID, 0}},
       EFI_SUCCESS,
       {2, 0},
       0},
      {"the second only", {{&PD_CONTROLLER_I2C_DEVICE_GUID, 1}}, EFI_SUCCESS, {-1, 0}, 0},
      {"an index out of range and one taken twice",
       {{&PD_CONTROLLER_I2C_DEVICE_GUID, 0},
        {&PD_CONTROLLER_I2C_DEVICE_GUID, 2},
        {&PD_CONTROLLER_I2C_DEVICE_GUID, 0}},
       EFI_SUCCESS,
       {0, -1},
       2},
      {"other devices only", {{&Sensor, 0}, {nullptr, 1}}, EFI_NOT_FOUND, {-1, -1}, 0},
      {"no I2C device", {}, EFI_NOT_FOUND, {-1, -1}, 0},
  };
  EFI_BOOT_SERVICES BootServices{};
  BootServices.LocateHandleBuffer = LocateI2cHandles;
  BootServices.HandleProtocol = HandleI2cProtocol;
  BootServices.FreePool = FreeHandles;
  for (const auto &Case : Cases) {
    SearchDevices.clear();
    for (const Device &One : Case.Devices) {
      SearchDevices.push_back({nullptr, One.Guid, One.Index, 0, nullptr});
    }
    HandlesFreed = 0;
    PdControllerDevices Found{};
    EXPECT_EQ(PdFindControllers(&BootServices, &Found), Case.Status) << Case.Name;
    for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
      const int Index = Case.Placed[Target];
      EXPECT_EQ(Found.Io[Target], Index < 0 ? nullptr : &SearchDevices[Index])
          << Case.Name << ", target " << Target;
    }
    EXPECT_EQ(Found.Unplaceable, Case.Unplaceable) << Case.Name;
    EXPECT_EQ(HandlesFreed, Case.Devices.empty() ? 0U : 1U) << Case.Name;
  }
}

} // namespace

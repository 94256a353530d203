// WriteImage over the modelled controllers: the region that does not run written and booted from
// every starting state, the other controller untouched; a new image that does not answer taken
// back; nothing written to a controller that answers two ways; a flash write spoilt, NAK storms,
// commands that never complete and power cuts at every command, after which the controller boots
// the old image or the new one, whole; a trial cut short taken back at the next start.
#include "modelled_controllers.h"
#include "update_time.h"

#include "pd_flash_service/controller_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr Start AllStarts[] = {Start::Region0Runs, Start::Region1Runs, Start::Blank};

// The bound of a WriteImage that does not succeed: an update's own time, the new image's boot and
// the old one's, and a second more for the command that the fault hit and the take-back's
// commands.
UINT64 FailedUpdateBoundNanoseconds(Start From) {
  return MeasureUpdate(1000000, From, NewImage()).ModelledNanoseconds +
         2 * UINT64{PD_BOOT_TIMEOUT_MICROSECONDS} * 1000 + 1000000000;
}

UINT32 RunningRegionOf(Start From) {
  return From == Start::Region0Runs ? 0U : From == Start::Region1Runs ? 1U : PD_FLASH_NO_REGION;
}

BOOLEAN Write(ModelledControllers &Bus, UINT32 Target, const std::vector<UINT8> &Image,
              UINT32 Version) {
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  EXPECT_EQ(Service->SetNextImageVersion(Service, Target, Version), EFI_SUCCESS);
  return Service->WriteImage(Target, const_cast<UINT8 *>(Image.data()), Image.size());
}

// The boot state's header of Region as the flash holds it.
PD_FLASH_REGION_HEADER HeaderOf(ModelledController &Controller, UINT32 Region) {
  PD_FLASH_REGION_HEADER Header;
  std::memcpy(&Header, Controller.Flash.Block(PdFlashHeaderBlock(Region)), sizeof(Header));
  return Header;
}

// The controller runs the old image or New, whole, each with its own version.
::testing::AssertionResult RunsOldOrNew(ModelledController &Controller, Start From,
                                        const std::vector<UINT8> &New = NewImage()) {
  const RunningNow Now = WhatRuns(Controller);
  const auto RunsNew = RunsImage(Now, New, NewVersion);
  if (RunsNew) {
    return RunsNew;
  }
  if (From == Start::Blank) {
    return Now.Bytes.empty() ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << "not blank: " << RunsNew.message();
  }
  return RunsImage(Now, OldImage(), OldVersion);
}

TEST(PdControllerUpdate, WritesTheRegionThatDoesNotRunAndBootsIt) {
  for (const std::vector<UINT8> *Image : {&NewImage(), &ShortNewImage()}) {
    for (Start From : AllStarts) {
      for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
        SCOPED_TRACE(::testing::Message() << Image->size() << " bytes, " << StartName(From)
                                          << ", controller " << Target);
        ModelledControllers Bus;
        Bus.Prepare(0, From);
        Bus.Prepare(1, From);
        const UINT32 Other = 1 - Target;
        const std::vector<UINT8> OtherFlash = Bus[Other].Flash.Bytes;
        const UINT32 OtherTransfers = Bus[Other].Model.Transfers;
        const UINT32 Running = RunningRegionOf(From);
        const UINT32 Written = Running == 0 ? 1U : 0U;
        const UINT8 *OldRegion = Bus[Target].Flash.Block(PdFlashRegionFirstBlock(1 - Written));
        const std::vector<UINT8> OldRegionBefore(OldRegion, OldRegion + PD_FLASH_REGION_SIZE);

        ASSERT_EQ(Write(Bus, Target, *Image, NewVersion), TRUE);

        EXPECT_TRUE(RunsImage(Bus[Target], *Image, NewVersion));
        const RunningNow Now = WhatRuns(Bus[Target]);
        EXPECT_EQ(Now.State.RunningRegion, Written);
        EXPECT_EQ(Now.State.Regions[Written].Header.Sequence,
                  From == Start::Blank ? 1U : OldSequence + 1);
        if (From != Start::Blank) {
          // The old region's bytes are whole: they may be taken back until the next update.
          EXPECT_TRUE(std::equal(OldRegionBefore.begin(), OldRegionBefore.end(), OldRegion));
        }
        EXPECT_EQ(Bus[Other].Flash.Bytes, OtherFlash) << "the other controller's flash changed";
        EXPECT_EQ(Bus[Other].Model.Transfers, OtherTransfers)
            << "the other controller was addressed";
      }
    }
  }
}

TEST(PdControllerUpdate, TakesBackANewImageThatDoesNotAnswer) {
  const PdModelImageBehaviour Behaviours[] = {PdModelImageBehaviour::NeverReachesApp,
                                              PdModelImageBehaviour::ReportsWrongVersion};
  for (Start From : {Start::Region0Runs, Start::Region1Runs}) {
    const UINT64 Bound = FailedUpdateBoundNanoseconds(From);
    for (PdModelImageBehaviour Behaviour : Behaviours) {
      SCOPED_TRACE(::testing::Message()
                   << StartName(From) << ", behaviour " << static_cast<int>(Behaviour));
      ModelledControllers Bus;
      Bus.Prepare(1, From);
      const UINT32 Running = RunningRegionOf(From);
      const PD_FLASH_REGION_HEADER OldHeader = HeaderOf(Bus[1], Running);
      const UINT64 Before = Bus[1].Model.Now;

      EXPECT_EQ(Write(Bus, 1, NewImageThat(Behaviour), NewVersion), FALSE);

      EXPECT_TRUE(RunsImage(Bus[1], OldImage(), OldVersion));
      EXPECT_EQ(WhatRuns(Bus[1]).State.RunningRegion, Running);
      const PD_FLASH_REGION_HEADER Header = HeaderOf(Bus[1], Running);
      EXPECT_EQ(std::memcmp(&Header, &OldHeader, sizeof(Header)), 0)
          << "the old header did not come back as it was";
      // The new image was tried: it reached the flash and booted once.
      EXPECT_NE(std::count(Bus[1].Commands.begin(), Bus[1].Commands.end(), PD_CMD_RESET), 0);
      EXPECT_LE(Bus[1].Model.Now - Before, Bound);
    }
  }
}

TEST(PdControllerUpdate, ANewImageThatDoesNotAnswerOnABlankControllerIsErasedAgain) {
  ModelledControllers Bus;
  Bus.Prepare(0, Start::Blank);
  EXPECT_EQ(Write(Bus, 0, NewImageThat(PdModelImageBehaviour::NeverReachesApp), NewVersion), FALSE);
  const RunningNow Now = WhatRuns(Bus[0]);
  EXPECT_TRUE(Now.Bytes.empty());
  EXPECT_FALSE(Now.State.Regions[0].HeaderIntact);
}

TEST(PdControllerUpdate, WritesNothingToAControllerThatAnswersTwoWays) {
  // The boot flags say that region 0 runs; what the flash holds now says otherwise.
  const struct {
    const char *Name;
    UINT32 Block;
    UINT32 Offset;
  } Cases[] = {
      {"the running header changed", PdFlashHeaderBlock(0),
       __builtin_offsetof(PD_FLASH_REGION_HEADER, Sequence)},
      {"the running image changed", PdFlashRegionFirstBlock(0) + 5, 17},
  };
  for (const auto &Case : Cases) {
    ModelledControllers Bus(1000000, 1);
    Bus.Prepare(0, Start::Region0Runs);
    Bus[0].Flash.Block(Case.Block)[Case.Offset] ^= 0x10;
    const std::vector<UINT8> Before = Bus[0].Flash.Bytes;
    EXPECT_EQ(Write(Bus, 0, NewImage(), NewVersion), FALSE) << Case.Name;
    EXPECT_EQ(Bus[0].Flash.Bytes, Before) << Case.Name;
    EXPECT_EQ(std::count(Bus[0].Commands.begin(), Bus[0].Commands.end(), PD_CMD_FLASH_ERASE), 0)
        << Case.Name;
  }
}

// The flash misbehaves once while the update writes (a write lost, torn, or failed with or
// without its bytes): FLvy or the new image's answer finds it, and the old image runs on.
TEST(PdControllerUpdate, AWriteThatTheFlashSpoilsIsFoundBeforeTheOldImageIsGivenUp) {
  // The flash's writes of an update into region 1: its header's erase, the region's erase, its
  // sectors, its header, the low header's erase.
  constexpr size_t FirstSector = 2 + PD_FLASH_REGION_BLOCKS;
  constexpr size_t Header = FirstSector + PD_FLASH_REGION_BLOCKS;
  const struct {
    const char *Name;
    size_t Write;
    WriteFault Fault;
  } Cases[] = {
      {"a sector of the image lost", FirstSector + 3, WriteFault::Lost},
      {"a sector of the image torn", FirstSector + 31, WriteFault::Torn},
      {"a sector of the image failed, unchanged", FirstSector, WriteFault::FailsUnchanged},
      {"the new header lost", Header, WriteFault::Lost},
      {"the new header failed, unchanged", Header, WriteFault::FailsUnchanged},
      {"the low header's erase lost", Header + 1, WriteFault::Lost},
      {"the low header's erase failed, done", Header + 1, WriteFault::FailsChanged},
  };
  for (const auto &Case : Cases) {
    ModelledControllers Bus(1000000, 1);
    Bus.Prepare(0, Start::Region0Runs);
    Bus[0].Flash.FaultWrite(Case.Write, Case.Fault);
    const BOOLEAN Written = Write(Bus, 0, NewImage(), NewVersion);
    EXPECT_TRUE(Bus[0].Flash.FaultFired) << Case.Name;
    EXPECT_EQ(Written, FALSE) << Case.Name;
    EXPECT_TRUE(RunsImage(Bus[0], OldImage(), OldVersion)) << Case.Name;
  }
}

// The commands of a whole update from From, uncut; Image's behaviour decides its trial.
std::vector<UINT32> CommandsOfUpdate(Start From, const std::vector<UINT8> &Image) {
  ModelledControllers Bus(1000000, 1);
  Bus.Prepare(0, From);
  Write(Bus, 0, Image, NewVersion);
  return Bus[0].Commands;
}

size_t IndexOf(const std::vector<UINT32> &Commands, UINT32 Command, size_t From = 0) {
  return static_cast<size_t>(std::find(Commands.begin() + From, Commands.end(), Command) -
                             Commands.begin());
}

// Faults of the bus and of the controller: WriteImage ends in FALSE within the bound, and once the
// fault is gone and the power has cycled, the controller boots the old image or the new one.
TEST(PdControllerUpdate, ANakStormOrACommandThatNeverCompletesEndsInFalseWithinTheBound) {
  const std::vector<UINT32> Commands = CommandsOfUpdate(Start::Region0Runs, NewImage());
  const size_t FirstWrite = IndexOf(Commands, PD_CMD_FLASH_WRITE);
  const size_t HeaderAddress = IndexOf(Commands, PD_CMD_FLASH_ADDRESS, FirstWrite);
  const size_t TargetVerify = IndexOf(Commands, PD_CMD_FLASH_VERIFY, FirstWrite);
  const size_t Reset = IndexOf(Commands, PD_CMD_RESET);
  struct FaultCase {
    const char *Name;
    UINT32 NakStormAt; // command number (from 1), or 0
    UINT32 NeverCompletes;
  };
  const FaultCase Cases[] = {
      {"NAKs from the first FLwd", static_cast<UINT32>(FirstWrite + 1), 0},
      {"NAKs from the last FLwd of the image", static_cast<UINT32>(HeaderAddress), 0},
      {"NAKs from FLvy of the new region", static_cast<UINT32>(TargetVerify + 1), 0},
      {"NAKs from the low header's erase", static_cast<UINT32>(TargetVerify + 2), 0},
      {"NAKs from GAID", static_cast<UINT32>(Reset + 1), 0},
      {"FLrd never completes", 0, PD_CMD_FLASH_READ},
      {"FLem never completes", 0, PD_CMD_FLASH_ERASE},
      {"FLwd never completes", 0, PD_CMD_FLASH_WRITE},
      {"FLvy never completes", 0, PD_CMD_FLASH_VERIFY},
      {"GAID never completes", 0, PD_CMD_RESET},
  };
  const UINT64 Bound = FailedUpdateBoundNanoseconds(Start::Region0Runs);
  for (const FaultCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ModelledControllers Bus(1000000, 1);
    Bus.Prepare(0, Start::Region0Runs);
    if (Case.NakStormAt != 0) {
      Bus[0].Action = CommandAction::NakStorm;
      Bus[0].ActAtCommand = Case.NakStormAt;
    }
    Bus[0].Model.Faults.NeverCompleteCommand = Case.NeverCompletes;
    const UINT64 Before = Bus[0].Model.Now;

    EXPECT_EQ(Write(Bus, 0, NewImage(), NewVersion), FALSE);

    EXPECT_LE(Bus[0].Model.Now - Before, Bound);
    Bus[0].Model.Faults = PdModelFaults{};
    PdModelPowerCut(Bus[0].Model);
    Bus.PowerOn(0);
    Bus.Wait(100000);
    EXPECT_TRUE(RunsOldOrNew(Bus[0], Start::Region0Runs));
  }
}

// The short image, so that the cuts fall on every command of an update in little time.
TEST(PdControllerUpdate, APowerCutAtEveryCommandLeavesTheOldOrTheNewImageWhole) {
  const std::vector<UINT8> &Image = ShortNewImage();
  for (Start From : AllStarts) {
    const size_t Count = CommandsOfUpdate(From, Image).size();
    for (UINT32 Cut = 1; Cut <= Count; Cut++) {
      ModelledControllers Bus(1000000, 1);
      Bus.Prepare(0, From);
      Bus[0].Action = CommandAction::PowerCut;
      Bus[0].ActAtCommand = Cut;
      const BOOLEAN Written = Write(Bus, 0, Image, NewVersion);
      ASSERT_TRUE(Bus[0].Acted);
      ASSERT_EQ(Written, FALSE) << StartName(From) << ", cut at command " << Cut;
      Bus.PowerOn(0);
      Bus.Wait(100000);
      ASSERT_TRUE(RunsOldOrNew(Bus[0], From, Image))
          << StartName(From) << ", cut at command " << Cut << " of " << Count;
    }
  }
}

// A trial that a power cut ends (after the switch to the new image, before it answered, or during
// the take-back) of an image that never reaches "APP ": the next start takes it back.
TEST(PdControllerUpdate, ATrialCutShortIsTakenBackAtTheNextStart) {
  const std::vector<UINT8> Image = NewImageThat(PdModelImageBehaviour::NeverReachesApp);
  for (Start From : {Start::Region0Runs, Start::Region1Runs}) {
    const std::vector<UINT32> Commands = CommandsOfUpdate(From, Image);
    const size_t HeaderAddress =
        IndexOf(Commands, PD_CMD_FLASH_ADDRESS, IndexOf(Commands, PD_CMD_FLASH_WRITE));
    for (UINT32 Cut = static_cast<UINT32>(HeaderAddress + 1); Cut <= Commands.size(); Cut++) {
      ModelledControllers Bus(1000000, 1);
      Bus.Prepare(0, From);
      Bus[0].Action = CommandAction::PowerCut;
      Bus[0].ActAtCommand = Cut;
      EXPECT_EQ(Write(Bus, 0, Image, NewVersion), FALSE);
      Bus.PowerOn(0);
      Bus.Service();
      PdCheckControllersAtStart();
      ASSERT_TRUE(RunsImage(Bus[0], OldImage(), OldVersion))
          << StartName(From) << ", cut at command " << Cut << " of " << Commands.size();
    }
  }
}

} // namespace

// The fault table of an update: a power cut at every point, and each flash fault at every point
// where it can happen (tools/fault_injection/update_fault_table.h), with the firmware-management
// driver, the PD driver and the platform's flash service, all three real, the service a client of
// two modelled PD controllers over I2C (controller_pair.h: the same model that the firmware's bus
// image runs), each over its own flash medium; the faults fall on controller 0's medium, which
// the update writes (the payload's signature alone is the fake's). The points and the faults are
// decided as the platform's fault injection decides them on firmware (power_cut_model.h): the
// update passes them once uncut, which must be the table's points; then for each row the same
// update starts again from the same machine, the fault happens there, the firmware records the
// capsule's result once SetImage returns (unless the power is gone), and the machine boots again
// from what its media and its variable store kept. After every row:
//   1. controller 0's boot rule gives a whole image, byte for byte the old one or the new one, the
//      controller answers "APP " with that image's version (or runs nothing where nothing ran),
//      and SetImage, when it was heard, answered success exactly when the new one runs;
//      controller 1's flash is untouched and it runs its own image;
//   2. GetImageInfo's version is the version of that image;
//   3. LastAttemptVersion is the capsule's count, LastAttemptStatus SUCCESS when the new image
//      runs and unsuccessful (PD_LAST_ATTEMPT_STATUS_INTERRUPTED) when the old one does, the stored
//      record is settled (nothing left pending), and the latest capsule result (CapsuleLast) is
//      the capsule's: success exactly when the new image runs;
//   4. the floor is the one before the update, or the count once the new image runs: it never
//      falls and never rises to a version that does not run; a capsule below it is refused;
//   5. the same capsule applies again, after which the new image runs with its record SUCCESS,
//      also after one more boot (an image that never reaches "APP ": it fails again, the old image
//      runs, and every report says so).
// The update starts from each region order of a factory image, from a blank flash, and, as a
// second update, from region 1 alone and from both regions valid; and with an image that never
// reaches "APP ", which the service takes back, from each region order. The start that settles a
// cut attempt writes too (the service takes a cut trial back, the driver its record): the power is
// cut at each of its points as well, after a cut in the middle of the region and after one at the
// header switch. The bus of controller 0 fails as well, between the table's points: the power cut
// between two FLwd of a sector and between FLvy and GAID, a storm of NAKs, and a command that never
// completes.
#include "controller_pair.h"
#include "fake_payload_authentication.h"
#include "fmp_platform.h"
#include "modelled_flash.h"
#include "power_cut_model.h"
#include "published_fmp.h"

#include "driver/driver_entry.h"
#include "firmware_management/firmware_management_entry.h"
#include "firmware_management/update_state.h"
#include "tools/fault_injection/update_fault_table.h"
#include "tools/pd_controller_model/controller_model.h"
#include "uefi/capsule.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr UINT32 kFactoryVersion = 0x00010001; // the factory image's, and the PD driver's own 1.1
constexpr UINT32 kFirstCount = 0x00010003;
constexpr UINT32 kSecondCount = 0x00010005;
// Controller 1's factory image: another image than controller 0's, so that a write of controller
// 0's image to it shows.
constexpr UINT32 kController1Version = 0x00010002;

UINT8 PdImageToken;
UINT8 FmpImageToken;

// The fake-signed payload of Count, its image tagged with Behaviour for the controller's model.
std::vector<UINT8> PayloadOf(UINT32 Count,
                             PdModelImageBehaviour Behaviour = PdModelImageBehaviour::Works) {
  std::vector<UINT8> Payload = FakeSignedPayload(Count);
  if (Behaviour != PdModelImageBehaviour::Works) {
    PdModelTagImage(Payload.data() + kFakeImageOffset, (UINT32)(Payload.size() - kFakeImageOffset),
                    Behaviour);
  }
  return Payload;
}

// The image of that payload.
std::vector<UINT8> ImageOf(UINT32 Count,
                           PdModelImageBehaviour Behaviour = PdModelImageBehaviour::Works) {
  const std::vector<UINT8> Payload = PayloadOf(Count, Behaviour);
  return std::vector<UINT8>(Payload.begin() + kFakeImageOffset, Payload.end());
}

// Where the update starts.
enum class Start {
  FactoryImageInRegion0,
  FactoryImageInRegion1,
  BlankFlash,
  // The factory image was in region 0 and an update of kFirstCount went to region 1, which alone
  // is valid.
  SecondUpdateRegion1Runs,
  // The factory image was in region 1 and an update of kFirstCount went to region 0: both regions
  // are valid, region 0 runs.
  SecondUpdateBothRegionsValid,
};

struct UpdateCase {
  const char *Name; // the test's name
  const char *What; // for the failure messages
  Start From;
  UINT32 Target;     // the region the new image goes to
  UINT32 Count;      // the capsule's count
  UINT32 OldVersion; // GetImageInfo's version before the update
  PdModelImageBehaviour Behaviour = PdModelImageBehaviour::Works; // of the capsule's image
};

void PrintTo(const UpdateCase &Case, std::ostream *Out) {
  *Out << Case.What;
}

const UpdateCase kUpdates[] = {
    {"FactoryImageInRegion0", "factory image in region 0", Start::FactoryImageInRegion0, 1,
     kFirstCount, kFactoryVersion},
    {"FactoryImageInRegion1", "factory image in region 1", Start::FactoryImageInRegion1, 0,
     kFirstCount, kFactoryVersion},
    // Nothing runs: GetImageInfo shows the PD driver's own version.
    {"BlankFlash", "blank flash, first update", Start::BlankFlash, 0, kFirstCount, kFactoryVersion},
    {"SecondUpdateRegion1Runs", "second update, region 1 runs", Start::SecondUpdateRegion1Runs, 0,
     kSecondCount, kFirstCount},
    {"SecondUpdateBothRegionsValid", "second update, both regions valid, region 0 runs",
     Start::SecondUpdateBothRegionsValid, 1, kSecondCount, kFirstCount},
    // The new image boots but never reaches "APP ": the service takes it back.
    {"TakenBackFromRegion0", "image that never reaches APP, factory image in region 0",
     Start::FactoryImageInRegion0, 1, kFirstCount, kFactoryVersion,
     PdModelImageBehaviour::NeverReachesApp},
    {"TakenBackFromRegion1", "image that never reaches APP, factory image in region 1",
     Start::FactoryImageInRegion1, 0, kFirstCount, kFactoryVersion,
     PdModelImageBehaviour::NeverReachesApp},
};

bool TakenBack(const UpdateCase &Case) {
  return Case.Behaviour == PdModelImageBehaviour::NeverReachesApp;
}

// The points that the update of Case passes on the platform, in order, as the fault table names
// them. A new image that never answers is taken back between the header switch and the flash's
// return: the low header written back (the new image in region 1) or erased (in region 0).
std::vector<UpdatePoint> PointsOf(const UpdateCase &Case) {
  std::vector<UpdatePoint> Points;
  const UINT32 Count = UpdatePointCount(Case.Target);
  for (UINT32 Number = 1; Number <= Count; ++Number) {
    if (TakenBack(Case) && Number == Count - 1) {
      UpdatePoint LowHeaderErased = FlashWritePoint(PdFlashHeaderBlock(0), true);
      LowHeaderErased.ReadFollows = true;
      Points.push_back(LowHeaderErased);
      if (Case.Target == 1) {
        UpdatePoint LowHeaderWritten = FlashWritePoint(PdFlashHeaderBlock(0), false);
        LowHeaderWritten.ReadFollows = true;
        Points.push_back(LowHeaderWritten);
      }
    }
    Points.push_back(UpdatePointAt(Case.Target, Number));
  }
  return Points;
}

std::vector<std::string> PlatformPoints(const UpdateCase &Case) {
  std::vector<std::string> Texts;
  for (const UpdatePoint &Point : PointsOf(Case)) {
    CHAR16 Text[160];
    UpdatePointText(Point, UPDATE_POINT_VARIABLE, EFI_SUCCESS, false, Text, sizeof(Text));
    Texts.push_back(Narrow(Text));
  }
  return Texts;
}

// A setting that cuts the power at Point, or lets Fault happen there.
PowerCutSetting FaultAt(UINT32 Point, FlashFault Fault) {
  if (Fault == FlashFault::PowerCut) {
    return {Point, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, FlashFault::PowerCut};
  }
  return {POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, Point, Fault};
}

// Where two tables of points part: "" when they are the same.
std::string Difference(const std::vector<std::string> &Expected,
                       const std::vector<std::string> &Found) {
  for (size_t Index = 0; Index < std::max(Expected.size(), Found.size()); ++Index) {
    const std::string Want = Index < Expected.size() ? Expected[Index] : "(no point)";
    const std::string Got = Index < Found.size() ? Found[Index] : "(no point)";
    if (Want != Got) {
      return "point " + std::to_string(Index + 1) + " of " + std::to_string(Found.size()) +
             " is \"" + Got + "\", not \"" + Want + "\" (of " + std::to_string(Expected.size()) +
             ")";
    }
  }
  return "";
}

std::string Describe(const PdFlashBootState &State) {
  std::string Text;
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    const PdFlashRegionState &Found = State.Regions[Region];
    Text += "region " + std::to_string(Region) + ": " +
            (Found.ImageIntact    ? "valid"
             : Found.HeaderIntact ? "intact header, damaged image"
                                  : "no header") +
            "; ";
  }
  return Text + (State.RunningRegion == PD_FLASH_NO_REGION
                     ? "runs nothing"
                     : "runs region " + std::to_string(State.RunningRegion));
}

class UpdateFaultTest : public testing::Test {
protected:
  void TearDown() override { PowerOff(); }

  // The machine boots from what its media and its variable store hold: the controllers and the
  // flash service, whose points are numbered and faulted as Setting says, then the PD driver and
  // the firmware-management driver, which must publish its interface.
  void PowerOn(const PowerCutSetting &Setting = FaultAt(POWER_CUT_NOWHERE, FlashFault::PowerCut)) {
    PowerOff();
    Points.PowerOn(Setting);
    Platform = std::make_unique<FmpPlatform>(Variables, &UnpublishedFake, Pair.Boot(Points));
    NumberVariableWrites(Platform->SystemTable()->RuntimeServices, Points);
    ASSERT_EQ(EFI_SUCCESS, DriverEntry(&PdImageToken, Platform->SystemTable()));
    ASSERT_EQ(EFI_SUCCESS, FirmwareManagementEntry(&FmpImageToken, Platform->SystemTable()));
    ASSERT_NE(nullptr, PublishedFmp(*Platform));
  }
  // Everything of the boot but the flash and the store goes: the drivers' state, their memory.
  void PowerOff() {
    if (Platform == nullptr) {
      return;
    }
    EXPECT_TRUE(Platform->Pool.empty()) << Platform->Pool.size() << " pool allocations not freed";
    EXPECT_EQ(0u, Platform->EventsClosedDuringNotification);
    Platform.reset();
  }

  struct Answer {
    EFI_STATUS Status;
    std::string AbortReason;
  };
  Answer Set(UINT32 Count, PdModelImageBehaviour Behaviour = PdModelImageBehaviour::Works) {
    const std::vector<UINT8> Payload = PayloadOf(Count, Behaviour);
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(*Platform);
    CHAR16 *AbortReason = nullptr;
    const EFI_STATUS Status = Interface->SetImage(Interface, 1, Payload.data(), Payload.size(),
                                                  nullptr, nullptr, &AbortReason);
    FirmwareRecordsResult(Status);
    return {Status, TakeAbortReason(*Platform, AbortReason)};
  }
  // The firmware records the capsule's result once SetImage has returned, through its own
  // variable code (no point of the platform's): the next Capsule#### after CapsuleLast, then
  // CapsuleLast. Nothing when the power is gone.
  void FirmwareRecordsResult(EFI_STATUS Status) {
    if (!Points.PowerIsOn()) {
      return;
    }
    UINT32 Index = 0;
    const VariableStore::Variable *Last = Variables.Find(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID);
    if (Last != nullptr) {
      const std::u16string Name((const char16_t *)Last->Data.data(),
                                Last->Data.size() / sizeof(char16_t));
      Index = std::stoul(Narrow((const CHAR16 *)Name.c_str()).substr(7), nullptr, 16) + 1;
    }
    char Name[16];
    std::snprintf(Name, sizeof(Name), "Capsule%04X", Index);
    std::u16string WideName(Name, Name + std::strlen(Name));
    EFI_CAPSULE_RESULT_VARIABLE_HEADER Header = {};
    Header.VariableTotalSize = sizeof(Header);
    Header.CapsuleGuid = EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID;
    Header.CapsuleStatus = Status;
    const UINT8 *Bytes = (const UINT8 *)&Header;
    constexpr UINT32 Attributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    Variables.Put((const CHAR16 *)WideName.c_str(), EFI_CAPSULE_REPORT_GUID, Attributes,
                  std::vector<UINT8>(Bytes, Bytes + sizeof(Header)));
    Variables.Put(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID, Attributes,
                  std::vector<UINT8>((const UINT8 *)WideName.data(),
                                     (const UINT8 *)WideName.data() + WideName.size() * 2));
  }
  UINT32 Updatable(UINT32 Count) {
    const std::vector<UINT8> Payload = FakeSignedPayload(Count);
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(*Platform);
    UINT32 ImageUpdatable = 0;
    EXPECT_EQ(EFI_SUCCESS,
              Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), &ImageUpdatable));
    return ImageUpdatable;
  }
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor() { return ReadDescriptor(*Platform); }

  // What outlives a power cut.
  struct Kept {
    std::vector<UINT8> Flash;
    std::vector<UINT8> OtherFlash; // controller 1's
    std::map<VariableStore::Key, VariableStore::Variable> Variables;
  };
  Kept Keep() const { return {Flash.Bytes, OtherFlash.Bytes, Variables.Variables}; }
  void Restore(const Kept &Machine) {
    Flash.Bytes = Machine.Flash;
    OtherFlash.Bytes = Machine.OtherFlash;
    Variables.Variables = Machine.Variables;
  }

  // The machine as the update finds it; controller 1 runs its factory image.
  void Prepare(Start From) {
    const ModelledFlash NewBoard;
    Restore({NewBoard.Bytes, NewBoard.Bytes, {}});
    OtherFlash.PutImage(0, ImageOf(kController1Version), kController1Version, 1);
    OtherFlashBytes = OtherFlash.Bytes;
    const std::vector<UINT8> Factory = ImageOf(kFactoryVersion);
    switch (From) {
    case Start::FactoryImageInRegion0:
    case Start::SecondUpdateRegion1Runs:
      Flash.PutImage(0, Factory, kFactoryVersion, 1);
      break;
    case Start::FactoryImageInRegion1:
    case Start::SecondUpdateBothRegionsValid:
      Flash.PutImage(1, Factory, kFactoryVersion, 1);
      break;
    case Start::BlankFlash:
      break;
    }
    if (From == Start::SecondUpdateRegion1Runs || From == Start::SecondUpdateBothRegionsValid) {
      PowerOn();
      ASSERT_EQ(EFI_SUCCESS, Set(kFirstCount).Status);
      // The boot after it settles the first update's record before the second one starts.
      PowerOn();
      PowerOff();
    }
    const PdFlashBootState State = Flash.BootState();
    const bool BothValid = State.Regions[0].ImageIntact && State.Regions[1].ImageIntact;
    switch (From) {
    case Start::FactoryImageInRegion0:
      ASSERT_TRUE(State.RunningRegion == 0 && !BothValid) << Describe(State);
      break;
    case Start::FactoryImageInRegion1:
    case Start::SecondUpdateRegion1Runs:
      ASSERT_TRUE(State.RunningRegion == 1 && !BothValid) << Describe(State);
      break;
    case Start::BlankFlash:
      ASSERT_EQ(PD_FLASH_NO_REGION, State.RunningRegion) << Describe(State);
      break;
    case Start::SecondUpdateBothRegionsValid:
      ASSERT_TRUE(State.RunningRegion == 0 && BothValid) << Describe(State);
      break;
    }
  }

  // The record in the store, which must be one of the driver's.
  PD_UPDATE_STATE StoredState() const {
    PD_UPDATE_STATE State = {};
    const VariableStore::Variable *Found =
        Variables.Find(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID);
    EXPECT_NE(nullptr, Found) << "no update state stored";
    if (Found != nullptr) {
      EXPECT_EQ(sizeof(State), Found->Data.size());
      std::memcpy(&State, Found->Data.data(), std::min(sizeof(State), Found->Data.size()));
    }
    return State;
  }

  // The capsule result that CapsuleLast names, if any; its status, or EFI_SUCCESS without one.
  bool LatestCapsuleResult(EFI_CAPSULE_RESULT_VARIABLE_HEADER *Header) const {
    const VariableStore::Variable *Last = Variables.Find(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID);
    if (Last == nullptr) {
      return false;
    }
    const std::u16string Name((const char16_t *)Last->Data.data(),
                              Last->Data.size() / sizeof(char16_t));
    const VariableStore::Variable *Result =
        Variables.Find((const CHAR16 *)Name.c_str(), EFI_CAPSULE_REPORT_GUID);
    EXPECT_NE(nullptr, Result) << "CapsuleLast names no capsule result";
    if (Result == nullptr || Result->Data.size() < sizeof(*Header)) {
      return false;
    }
    std::memcpy(Header, Result->Data.data(), sizeof(*Header));
    return true;
  }

  VariableStore Variables;
  ControllerPair Pair;
  ModelledFlash &Flash = Pair.Controllers[0].Flash;
  ModelledFlash &OtherFlash = Pair.Controllers[1].Flash;
  std::vector<UINT8> OtherFlashBytes; // controller 1's flash before the update
  PowerCutPoints Points;
  ControllerFlash UnpublishedFake; // the platform's fake flash, which the model replaces
  std::unique_ptr<FmpPlatform> Platform;
};

class FaultTableRows : public UpdateFaultTest, public testing::WithParamInterface<UpdateCase> {
protected:
  // What the update does uncut, from the machine as prepared.
  struct Uncut {
    std::vector<UINT8> OldImage; // what ran before; none on a blank flash
    UINT32 FloorBefore = 0;
    std::vector<std::string> Table; // the points it passes
    size_t SwitchPoint = 0;         // the last write of the flash: the headers switch
    std::vector<UINT32> Commands;   // controller 0's commands of the boot, in order
  };
  Uncut RunUncut(const UpdateCase &Case) {
    Uncut Run;
    Run.OldImage = Flash.RunningBytes();
    PowerOn();
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR Was = Descriptor();
    EXPECT_EQ(Case.OldVersion, Was.Version);
    Run.FloorBefore = Was.LowestSupportedImageVersion;
    const size_t PointsBefore = Points.Passed.size();
    const unsigned WritesBefore = Flash.Writes;
    const EFI_STATUS Status = Set(Case.Count, Case.Behaviour).Status;
    EXPECT_EQ(TakenBack(Case), EfiIsError(Status))
        << "uncut, SetImage answered " << std::hex << Status;
    // The boot's own points (none on a settled machine) come before the update's.
    EXPECT_EQ(0u, PointsBefore) << "the boot before the update passed points";
    Run.Table = Points.Passed;
    Run.Commands = Pair.Controllers[0].Commands;
    PowerOff();
    // Uncut, the update passes the platform's points, one for each write of the flash.
    EXPECT_EQ("", Difference(PlatformPoints(Case), Run.Table)) << "the table of points";
    size_t FlashPoints = 0;
    for (size_t Index = 0; Index < Run.Table.size(); ++Index) {
      if (Run.Table[Index].starts_with("PD flash ")) {
        ++FlashPoints;
        Run.SwitchPoint = Index + 1;
      }
    }
    EXPECT_EQ(FlashPoints, Flash.Writes - WritesBefore) << "flash writes without a point";
    EXPECT_NE(0u, Run.SwitchPoint) << "no flash write";

    return Run;
  }

  // The update again from the machine as it is, with Fault at Point of Table. Returns SetImage's
  // status, or nothing when the power was cut before it could be heard; Fired tells whether the
  // fault came to pass.
  std::optional<EFI_STATUS> UpdateWithFault(const UpdateCase &Case, UINT32 Point, FlashFault Fault,
                                            const std::vector<std::string> &Table, bool *Fired) {
    PowerOn(FaultAt(Point, Fault));
    const EFI_STATUS Status = Set(Case.Count, Case.Behaviour).Status;
    const bool Passed =
        Points.Passed.size() >= Point && Points.Passed[Point - 1] == Table[Point - 1];
    EXPECT_TRUE(Passed) << "the update did not pass the same points up to the fault";
    *Fired = Fault == FlashFault::PowerCut ? !Points.PowerIsOn() : Points.FaultFired;
    const bool Heard = Points.PowerIsOn();
    PowerOff();
    return Heard ? std::optional<EFI_STATUS>(Status) : std::nullopt;
  }

  // The machine boots again after a row; the invariants, then the same capsule again. NewExpected:
  // whether the new image must run (a cut from the header switch on), when the row fixes it.
  void ExpectInvariantsAfter(const UpdateCase &Case, const std::vector<UINT8> &OldImage,
                             UINT32 FloorBefore, std::optional<bool> NewExpected,
                             std::optional<EFI_STATUS> Heard, bool LeftPending = false) {
    const std::vector<UINT8> NewImage = ImageOf(Case.Count, Case.Behaviour);
    if (TakenBack(Case)) {
      NewExpected = false;
    }
    PowerOn();
    const std::vector<UINT8> Running = Flash.RunningBytes();
    const bool RunsNew = Running == NewImage;
    EXPECT_TRUE(RunsNew || Running == OldImage)
        << "1. the controller runs neither the old nor the new image whole: "
        << Describe(Flash.BootState());
    if (NewExpected.has_value()) {
      EXPECT_EQ(*NewExpected, RunsNew) << "1. the " << (RunsNew ? "new" : "old")
                                       << " image runs: " << Describe(Flash.BootState());
    }
    const UINT32 RunningVersion = RunsNew ? Case.Count : Case.OldVersion;
    if (!Running.empty()) {
      EXPECT_TRUE(Pair.Mode(0) == PD_MODE_APP && Pair.Version(0) == RunningVersion)
          << "1. controller 0 answers mode 0x" << std::hex << Pair.Mode(0) << ", version 0x"
          << Pair.Version(0) << ", not \"APP \" and 0x" << RunningVersion;
    }
    if (Heard.has_value() && LeftPending) {
      // The controller stopped answering before the end of the attempt was known: SetImage said
      // it failed and left the attempt pending, for this start to settle below.
      EXPECT_NE(EFI_SUCCESS, *Heard) << "1. SetImage answered success with the attempt pending";
    } else if (Heard.has_value()) {
      EXPECT_EQ(RunsNew, *Heard == EFI_SUCCESS)
          << "1. SetImage answered " << std::hex << *Heard << " while the "
          << (RunsNew ? "new" : "old") << " image runs";
    }
    ExpectControllerOneUntouched("1.");
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR Now = Descriptor();
    EXPECT_EQ(RunningVersion, Now.Version)
        << "2. GetImageInfo's version, with the " << (RunsNew ? "new" : "old") << " image running";
    EXPECT_EQ(Case.Count, Now.LastAttemptVersion) << "3. LastAttemptVersion";
    EXPECT_EQ(RunsNew ? LAST_ATTEMPT_STATUS_SUCCESS : PD_LAST_ATTEMPT_STATUS_INTERRUPTED,
              Now.LastAttemptStatus)
        << "3. LastAttemptStatus, with the " << (RunsNew ? "new" : "old") << " image running";
    EXPECT_EQ(0u, StoredState().Pending) << "3. the stored attempt is not settled";
    EFI_CAPSULE_RESULT_VARIABLE_HEADER Result = {};
    const bool Reported = LatestCapsuleResult(&Result);
    EXPECT_TRUE(Reported &&
                std::memcmp(&Result.CapsuleGuid, &EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID,
                            sizeof(EFI_GUID)) == 0)
        << "3. no capsule result tells an update tool what became of the capsule";
    EXPECT_EQ(RunsNew, Reported && Result.CapsuleStatus == EFI_SUCCESS)
        << "3. the latest capsule result says " << std::hex << Result.CapsuleStatus << " while the "
        << (RunsNew ? "new" : "old") << " image runs";
    const UINT32 Floor = RunsNew ? std::max(FloorBefore, Case.Count) : FloorBefore;
    EXPECT_EQ(Floor, Now.LowestSupportedImageVersion) << "4. the floor";
    EXPECT_EQ(IMAGE_UPDATABLE_INVALID_OLD, Updatable(Floor - 1)) << "4. a capsule below the floor";

    // 5. The same capsule again: it applies, or an image that never answers fails again.
    const bool Applies = !TakenBack(Case);
    const Answer Again = Set(Case.Count, Case.Behaviour);
    EXPECT_EQ(Applies, Again.Status == EFI_SUCCESS)
        << "5. the same capsule again: " << std::hex << Again.Status << " " << Again.AbortReason;
    const std::vector<UINT8> &Expected = Applies ? NewImage : OldImage;
    EXPECT_EQ(Expected, Flash.RunningBytes()) << "5. after the same capsule again";
    PowerOn();
    EXPECT_EQ(Expected, Flash.RunningBytes()) << "5. after the same capsule again and a boot";
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
    EXPECT_EQ(Applies ? Case.Count : Case.OldVersion, After.Version)
        << "5. after the same capsule again and a boot";
    EXPECT_EQ(Case.Count, After.LastAttemptVersion) << "5. after the same capsule again";
    EXPECT_EQ(Applies ? LAST_ATTEMPT_STATUS_SUCCESS : PD_LAST_ATTEMPT_STATUS_INTERRUPTED,
              After.LastAttemptStatus)
        << "5. after the same capsule again";
    if (Applies) {
      EXPECT_GE(After.LowestSupportedImageVersion, Case.Count) << "5. after the same capsule again";
    } else {
      EXPECT_EQ(FloorBefore, After.LowestSupportedImageVersion)
          << "5. after the same capsule again";
    }
    ExpectControllerOneUntouched("5.");
  }

  // Controller 1 is never written and runs its own image.
  void ExpectControllerOneUntouched(const char *Invariant) {
    EXPECT_TRUE(OtherFlash.Bytes == OtherFlashBytes)
        << Invariant << " controller 1's flash was written: " << Describe(OtherFlash.BootState());
    EXPECT_TRUE(Pair.Mode(1) == PD_MODE_APP && Pair.Version(1) == kController1Version)
        << Invariant << " controller 1 answers mode 0x" << std::hex << Pair.Mode(1)
        << ", version 0x" << Pair.Version(1);
  }

  // The machine as the update finds it (kept in Before), and the update once uncut from there.
  void Start(const UpdateCase &Case, Kept *Before, Uncut *Run) {
    ASSERT_NO_FATAL_FAILURE(Prepare(Case.From));
    *Before = Keep();
    ASSERT_NO_FATAL_FAILURE(*Run = RunUncut(Case));
  }
};

// Every row of the fault table: each point with each fault that can happen there.
TEST_P(FaultTableRows, EveryFaultLeavesAWholeImageATruthfulRecordAndTheFloor) {
  const UpdateCase &Case = GetParam();
  Kept Before;
  Uncut Run;
  ASSERT_NO_FATAL_FAILURE(Start(Case, &Before, &Run));
  const std::vector<std::string> &Table = Run.Table;

  unsigned Rows = 0;
  for (UINT32 Point = 1; Point <= Table.size(); ++Point) {
    for (UINT32 Kind = 0; Kind < FLASH_FAULT_COUNT; ++Kind) {
      const FlashFault Fault = (FlashFault)Kind;
      if (!FaultAppliesAt(Fault, PointsOf(Case)[Point - 1])) {
        continue;
      }
      SCOPED_TRACE(testing::Message()
                   << Case.What << ", " << FlashFaultName(Fault) << " at point " << Point << " of "
                   << Table.size() << ": " << Table[Point - 1]);
      Restore(Before);
      bool Fired = false;
      const std::optional<EFI_STATUS> Heard = UpdateWithFault(Case, Point, Fault, Table, &Fired);
      EXPECT_TRUE(Fired) << "the fault did not happen";
      const std::optional<bool> NewExpected = Fault == FlashFault::PowerCut
                                                  ? std::optional<bool>(Point >= Run.SwitchPoint)
                                                  : std::nullopt;
      ExpectInvariantsAfter(Case, Run.OldImage, Run.FloorBefore, NewExpected, Heard);
      ++Rows;
    }
  }
  RecordProperty("rows", Rows);
}

// The start after a cut settles the attempt and writes while it does: the settled state, and the
// capsule's result. The power is cut at each of those points too.
TEST_P(FaultTableRows, ACutWhileTheNextStartSettlesLeavesTheSame) {
  const UpdateCase &Case = GetParam();
  Kept Before;
  Uncut Run;
  ASSERT_NO_FATAL_FAILURE(Start(Case, &Before, &Run));
  const std::vector<std::string> &Table = Run.Table;
  const auto MiddleBlock = std::find_if(Table.begin(), Table.end(), [](const std::string &What) {
    return What.find(" block 16 of ") != std::string::npos;
  });
  ASSERT_NE(Table.end(), MiddleBlock);
  const UINT32 Middle = (UINT32)(MiddleBlock - Table.begin()) + 1;

  for (const UINT32 First : {Middle, (UINT32)Run.SwitchPoint, (UINT32)Table.size()}) {
    Restore(Before);
    bool Fired = false;
    UpdateWithFault(Case, First, FlashFault::PowerCut, Table, &Fired);
    const Kept AfterTheCut = Keep();
    PowerOn();
    const std::vector<std::string> Settling = Points.Passed;
    PowerOff();
    EXPECT_FALSE(Settling.empty())
        << "the start after a cut at point " << First << " settles nothing";
    for (UINT32 Second = 1; Second <= Settling.size(); ++Second) {
      SCOPED_TRACE(testing::Message()
                   << Case.What << ", power cut at point " << First << " of " << Table.size()
                   << ": " << Table[First - 1] << "; then at point " << Second << " of "
                   << Settling.size() << " of the next start: " << Settling[Second - 1]);
      Restore(AfterTheCut);
      PowerOn(FaultAt(Second, FlashFault::PowerCut));
      PowerOff();
      ExpectInvariantsAfter(Case, Run.OldImage, Run.FloorBefore, First >= Run.SwitchPoint,
                            std::nullopt);
    }
  }
}

// The bus of controller 0 fails while the update runs, between the points of the table: the
// power is cut between two FLwd of a sector (the controller has the sector's first chunks, the
// flash the erased sector) and between FLvy and GAID; a storm of NAKs starts (it lasts until the
// next boot); a command never completes (the controller stays busy until the next boot). Each
// bounded by the service's time-outs, the same invariants after each.
TEST_P(FaultTableRows, ABusFailureLeavesAWholeImageATruthfulRecordAndTheFloor) {
  const UpdateCase &Case = GetParam();
  Kept Before;
  Uncut Run;
  ASSERT_NO_FATAL_FAILURE(Start(Case, &Before, &Run));
  const std::vector<UINT32> &Commands = Run.Commands;
  // Commands are numbered from 1, as the controller starts them.
  const auto NumberOf = [&](auto Found) { return (UINT32)(Found - Commands.begin()) + 1; };
  const auto Reset = std::find(Commands.begin(), Commands.end(), PD_CMD_RESET);
  ASSERT_NE(Commands.end(), Reset) << "no GAID";
  const auto Verify =
      std::find(std::make_reverse_iterator(Reset), Commands.rend(), PD_CMD_FLASH_VERIFY);
  ASSERT_NE(Commands.rend(), Verify) << "no FLvy before GAID";
  const UINT32 VerifyNumber = NumberOf(Verify.base() - 1);
  // The region's erase: the second FLem of the update.
  const auto HeaderErase = std::find(Commands.begin(), Commands.end(), PD_CMD_FLASH_ERASE);
  ASSERT_NE(Commands.end(), HeaderErase);
  const auto RegionErase = std::find(HeaderErase + 1, Commands.end(), PD_CMD_FLASH_ERASE);
  ASSERT_NE(Commands.end(), RegionErase);
  // The 40th FLwd of the region's 16th sector: the sector is half sent.
  constexpr UINT32 ChunksPerSector = PD_FLASH_SECTOR_BYTES / PD_FLASH_WRITE_INPUT_BYTES;
  UINT32 Writes = 0;
  auto MiddleWrite = RegionErase;
  while (MiddleWrite != Commands.end() && Writes < 15 * ChunksPerSector + 40) {
    Writes += *++MiddleWrite == PD_CMD_FLASH_WRITE ? 1 : 0;
  }
  ASSERT_NE(Commands.end(), MiddleWrite);

  struct BusRow {
    const char *What;
    BusAction Action;
    UINT32 AtCommand;
  };
  const BusRow Rows[] = {
      {"power cut between two FLwd of a sector", BusAction::PowerCut, NumberOf(MiddleWrite)},
      {"power cut between FLvy and GAID", BusAction::PowerCut, VerifyNumber},
      {"NAK storm from the region's erase", BusAction::NakStorm, NumberOf(RegionErase)},
      {"NAK storm between two FLwd of a sector", BusAction::NakStorm, NumberOf(MiddleWrite)},
      {"NAK storm from FLvy", BusAction::NakStorm, VerifyNumber},
      {"NAK storm from GAID", BusAction::NakStorm, NumberOf(Reset)},
      {"the region's FLem never completes", BusAction::NeverCompletes, NumberOf(RegionErase)},
      {"a FLwd never completes", BusAction::NeverCompletes, NumberOf(MiddleWrite)},
      {"FLvy never completes", BusAction::NeverCompletes, VerifyNumber},
      {"GAID never completes", BusAction::NeverCompletes, NumberOf(Reset)},
  };
  for (const BusRow &Row : Rows) {
    SCOPED_TRACE(testing::Message() << Case.What << ", " << Row.What << " (command "
                                    << Row.AtCommand << " of " << Commands.size() << ")");
    Restore(Before);
    Pair.ActOnBus(Row.Action, Row.AtCommand, Commands[Row.AtCommand - 1]);
    PowerOn();
    // The commands of the uncut run, up to the update: GetImageInfo asks the controller too.
    Descriptor();
    const EFI_STATUS Status = Set(Case.Count, Case.Behaviour).Status;
    const bool Acted = Pair.Acted();
    const bool Heard = Points.PowerIsOn();
    const bool LeftPending = Heard && StoredState().Pending == 1;
    Pair.ActOnBus(BusAction::None, 0, 0);
    PowerOff();
    EXPECT_TRUE(Acted) << "the bus did not fail";
    ExpectInvariantsAfter(Case, Run.OldImage, Run.FloorBefore, std::nullopt,
                          Heard ? std::optional<EFI_STATUS>(Status) : std::nullopt, LeftPending);
  }
}

INSTANTIATE_TEST_SUITE_P(Updates, FaultTableRows, testing::ValuesIn(kUpdates),
                         [](const testing::TestParamInfo<UpdateCase> &Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace

// The update state and the floor: what the driver keeps across resets, what it does when the
// variable cannot be read or stored, how it reconciles an attempt whose end it did not see with
// what the PD controller runs, and the floor that neither a lost, a deleted nor an unreadable
// variable lowers. The flash service is the platform's fake (fmp_platform.h): it reports what the
// controller runs, or, at revision 0, nothing.
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management_fixture.h"
#include "pd/firmware_image_type.h"
#include "pd/update_protocol.h"

#include <cstring>
#include <functional>

namespace {

constexpr UINT32 kDeviceVersion = 0x00010001; // the PD driver's numbers 1.1
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// A record of today's revision: Version applied and last attempted, nothing pending, no result
// owed.
PD_UPDATE_STATE AppliedState(UINT32 Version) {
  return {PD_UPDATE_STATE_SIGNATURE,
          PD_UPDATE_STATE_REVISION,
          1,
          Version,
          Version,
          LAST_ATTEMPT_STATUS_SUCCESS,
          0,
          0,
          0,
          0,
          PD_RESULT_NONE,
          PD_NO_CAPSULE_RESULT};
}

// The record of an attempt of Version on Image, stored before the image is handed over, on a
// record of Applied (0: none).
PD_UPDATE_STATE PendingState(UINT32 Applied, UINT32 Version, const std::vector<UINT8> &Image) {
  PD_UPDATE_STATE State = AppliedState(Applied);
  State.Applied = Applied != 0 ? 1 : 0;
  State.LastAttemptVersion = Version;
  State.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  State.Pending = 1;
  State.PendingImageSize = (UINT32)Image.size();
  State.PendingImageCrc32 = Crc32Of(Image);
  State.PendingVersion = Version;
  State.ResultOwed = PD_RESULT_UNSETTLED;
  return State;
}

std::vector<UINT8> BytesOf(const PD_UPDATE_STATE &State) {
  return std::vector<UINT8>((const UINT8 *)&State, (const UINT8 *)&State + sizeof(State));
}

// The image of the fake-signed payload of Count.
std::vector<UINT8> ImageOf(UINT64 Count) {
  const std::vector<UINT8> Payload = FakeSignedPayload(Count);
  return std::vector<UINT8>(Payload.begin() + kFakeImageOffset, Payload.end());
}

const char *StatusName(EFI_STATUS Status) {
  switch (Status) {
  case EFI_DEVICE_ERROR:
    return "Device Error";
  case EFI_SECURITY_VIOLATION:
    return "Security Violation";
  case EFI_OUT_OF_RESOURCES:
    return "Out of Resources";
  }
  return "?";
}

class UpdateStateTest : public FirmwareManagementTest {
protected:
  void SetUp() override {
    FirmwareManagementTest::SetUp();
    Boot();
  }

  struct Answer {
    EFI_STATUS Status;
    std::string AbortReason;
  };
  Answer Set(UINT64 Count, PayloadVerdict Verdict = PayloadVerdict::Authentic) {
    const std::vector<UINT8> Payload = FakeSignedPayload(Count, Verdict);
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
    CHAR16 *AbortReason = nullptr;
    const EFI_STATUS Status = Interface->SetImage(Interface, 1, Payload.data(), Payload.size(),
                                                  nullptr, nullptr, &AbortReason);
    return {Status, TakeAbortReason(AbortReason)};
  }
  UINT32 Updatable(UINT64 Count) {
    const std::vector<UINT8> Payload = FakeSignedPayload(Count);
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
    UINT32 ImageUpdatable = 0;
    EXPECT_EQ(EFI_SUCCESS,
              Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), &ImageUpdatable));
    return ImageUpdatable;
  }

  void Store(const PD_UPDATE_STATE &State) {
    Variables.Put(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, kNvBs,
                  BytesOf(State));
  }
  std::vector<UINT8> Stored() const {
    const VariableStore::Variable *Found = StoredState();
    return Found == nullptr ? std::vector<UINT8>() : Found->Data;
  }

  // The descriptor's version, its name and the floor.
  void ExpectVersions(UINT32 Version, UINT32 Lowest) {
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR Now = Descriptor();
    EXPECT_EQ(Version, Now.Version);
    EXPECT_EQ(std::to_string(Version >> 16) + "." + std::to_string(Version & 0xFFFF),
              Narrow(Now.VersionName));
    EXPECT_EQ(Lowest, Now.LowestSupportedImageVersion);
  }
  void ExpectLastAttempt(UINT32 Version, UINT32 Status) {
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR Now = Descriptor();
    EXPECT_EQ(Version, Now.LastAttemptVersion);
    EXPECT_EQ(Status, Now.LastAttemptStatus);
  }
  // The capsule just below the floor is refused as a rollback, the one at the floor taken.
  void ExpectFloor(UINT32 Lowest) {
    EXPECT_EQ(IMAGE_UPDATABLE_INVALID_OLD, Updatable(Lowest - 1));
    EXPECT_EQ(IMAGE_UPDATABLE_VALID, Updatable(Lowest));
  }

  // A board as it leaves the factory: no variable, the flash of a service of Revision.
  void NewBoard(UINT64 Revision = PD_FLASH_PROTOCOL_REVISION) {
    Variables.Variables.clear();
    Flash = ControllerFlash();
    Flash.Revision = Revision;
    Reset();
  }
  // The power comes back after a cut: the store takes writes again, and the machine boots.
  void PowerOn() {
    Variables.SetVariableFailsFrom = 0;
    Reset();
  }
};

// --- A variable that cannot be read ------------------------------------------------------------

// A read that fails for another reason than a missing variable says nothing about the updates
// that were applied: the driver does not act as one that never updated, writes nothing over the
// record, and takes no update until the record can be read again.
TEST_F(UpdateStateTest, AVariableThatCannotBeReadLowersNothingAndIsNotOverwritten) {
  for (const EFI_STATUS Failure : {EFI_DEVICE_ERROR, EFI_SECURITY_VIOLATION}) {
    SCOPED_TRACE(StatusName(Failure));
    NewBoard();
    Store(AppliedState(0x00030000));
    Variables.GetVariableResult = Failure;
    Reset();
    const unsigned Writes = Variables.SetVariableCalls;
    const std::string Reason = std::string("TI PD: the update state cannot be read (") +
                               StatusName(Failure) + "): no update until it can";
    const Answer Older = Set(0x00020000);
    EXPECT_EQ(EFI_ABORTED, Older.Status);
    EXPECT_EQ(Reason, Older.AbortReason);
    const Answer Newer = Set(0x00040000);
    EXPECT_EQ(EFI_ABORTED, Newer.Status);
    EXPECT_EQ(Reason, Newer.AbortReason);
    EXPECT_EQ(EFI_SECURITY_VIOLATION, Set(0x00040000, PayloadVerdict::BadSignature).Status);
    EXPECT_EQ(IMAGE_UPDATABLE_INVALID, Updatable(0x00040000));
    EXPECT_TRUE(Platform->WriteImages.empty()) << "an image reached the flash";
    EXPECT_EQ(Writes, Variables.SetVariableCalls) << "the variable was written";
    EXPECT_EQ(BytesOf(AppliedState(0x00030000)), Stored());

    // Readable again: the record's floor holds.
    Variables.GetVariableResult = EFI_SUCCESS;
    Reset();
    ExpectVersions(0x00030000, 0x00030000);
    ExpectFloor(0x00030000);
  }
}

// --- The floor and what the controller runs ----------------------------------------------------

struct FloorCase {
  const char *What;
  std::function<void()> Arrange; // on a new board, before the reset
  UINT32 Version;
  UINT32 Lowest;
};

TEST_F(UpdateStateTest, TheFloorIsNeverBelowTheVersionTheControllerRuns) {
  const auto Runs = [this](UINT32 Version) { Flash.Run(ImageOf(Version), Version); };
  const auto Records = [this](UINT32 Version) { Store(AppliedState(Version)); };
  const FloorCase Cases[] = {
      {"no record, the controller runs 2.0", [&] { Runs(0x00020000); }, 0x00020000, 0x00020000},
      {"a record of 1.3, the controller runs 2.0",
       [&] {
         Records(0x00010003);
         Runs(0x00020000);
       },
       0x00020000, 0x00020000},
      // An older image written past the driver: it runs, and the record's floor holds.
      {"a record of 3.0, the controller runs 2.0",
       [&] {
         Records(0x00030000);
         Runs(0x00020000);
       },
       0x00020000, 0x00030000},
      {"no record, an image written without a version", [] {}, kDeviceVersion, kDeviceVersion},
      {"a record of 1.3, an image written without a version", [&] { Records(0x00010003); },
       0x00010003, 0x00010003},
      {"a record of 1.3, a blank flash",
       [&] {
         Records(0x00010003);
         Flash.Erase();
       },
       0x00010003, 0x00010003},
      {"no record, a blank flash", [&] { Flash.Erase(); }, kDeviceVersion, kDeviceVersion},
      {"a record of 1.3, the flash cannot be read",
       [&] {
         Records(0x00010003);
         Runs(0x00020000);
         Flash.ReadRunningImageResult = EFI_DEVICE_ERROR;
       },
       0x00010003, 0x00010003},
      {"a record of 1.3, a flash service that reports nothing",
       [&] {
         Records(0x00010003);
         Runs(0x00020000);
         Flash.Revision = 0;
       },
       0x00010003, 0x00010003},
  };
  for (const FloorCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    NewBoard();
    Case.Arrange();
    Reset();
    ExpectVersions(Case.Version, Case.Lowest);
    ExpectFloor(Case.Lowest);
  }
}

// A variable deleted behind the driver's back (from the firmware's shell, or its file taken off
// the system partition) lets no capsule below what the controller runs in.
TEST_F(UpdateStateTest, ADeletedVariableLetsNoOlderCapsuleIn) {
  EXPECT_EQ(EFI_SUCCESS, Set(0x00020000).Status);
  Variables.Variables.clear();
  Reset();
  ExpectVersions(0x00020000, 0x00020000);
  const Answer Older = Set(0x00010005);
  EXPECT_EQ(EFI_ABORTED, Older.Status);
  EXPECT_EQ("TI PD: capsule version 65541 is older than the current version 131072",
            Older.AbortReason);
  EXPECT_TRUE(Platform->WriteImages.empty()) << "the older image reached the flash";
}

// --- Power cuts between the image and its record -----------------------------------------------

// The power fails the moment the controller has the new image, before the driver records it. With
// a flash service that reports what runs, the next start finds the attempt succeeded; with one
// that reports nothing, the image may run or not: the version stays the recorded one, the count
// is the floor, and the attempt stays pending.
TEST_F(UpdateStateTest, APowerCutBetweenTheImageAndItsRecordKeepsTheNewFloor) {
  for (const UINT64 Revision : {PD_FLASH_PROTOCOL_REVISION, 0ULL}) {
    SCOPED_TRACE(testing::Message() << "flash service revision " << Revision);
    NewBoard(Revision);
    EXPECT_EQ(EFI_SUCCESS, Set(0x00010003).Status);
    Platform->PowerCutAfterWriteImage = true;
    Set(0x00010005);
    ASSERT_EQ(2u, Platform->WriteImages.size());
    PowerOn();
    ExpectVersions(Revision != 0 ? 0x00010005 : 0x00010003, 0x00010005);
    ExpectLastAttempt(0x00010005, Revision != 0 ? LAST_ATTEMPT_STATUS_SUCCESS
                                                : PD_LAST_ATTEMPT_STATUS_INTERRUPTED);
    ExpectFloor(0x00010005);
    EXPECT_EQ(EFI_SUCCESS, Set(0x00010005).Status) << "the same capsule again";
    ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
    ExpectVersions(0x00010005, 0x00010005);
  }
}

// The final record cannot be written (the store filled up in between): the image is on the device,
// so SetImage succeeds and the version is in effect at once; the stored attempt, still pending,
// is settled at the next start.
TEST_F(UpdateStateTest, AnImageWhoseRecordCannotBeStoredIsAppliedAllTheSame) {
  Variables.SetVariableFailsFrom = Variables.SetVariableCalls + 2;
  const Answer Applied = Set(0x00010005);
  EXPECT_EQ(EFI_SUCCESS, Applied.Status);
  EXPECT_EQ("<NULL>", Applied.AbortReason);
  ExpectVersions(0x00010005, 0x00010005);
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
  ExpectFloor(0x00010005);
  PowerOn();
  ExpectVersions(0x00010005, 0x00010005);
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(AppliedState(0x00010005)), Stored()) << "the settled record";
}

// The power fails while the flash is written: the controller keeps the image it ran. At the next
// start the attempt is reported interrupted, the version and the floor are what they were, and
// the same capsule applies.
TEST_F(UpdateStateTest, AnAttemptCutBeforeItsImageRunsIsReportedInterrupted) {
  EXPECT_EQ(EFI_SUCCESS, Set(0x00010003).Status);
  Flash.WriteImageResult = FALSE;
  Variables.SetVariableFailsFrom = Variables.SetVariableCalls + 2; // the attempt is stored, no more
  Set(0x00010005);
  Flash.WriteImageResult = TRUE;
  PowerOn();
  ExpectVersions(0x00010003, 0x00010003);
  ExpectLastAttempt(0x00010005, PD_LAST_ATTEMPT_STATUS_INTERRUPTED);
  PD_UPDATE_STATE Settled = AppliedState(0x00010003);
  Settled.LastAttemptVersion = 0x00010005;
  Settled.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  EXPECT_EQ(BytesOf(Settled), Stored()) << "the settled record";
  ExpectFloor(0x00010003);
  EXPECT_EQ(EFI_SUCCESS, Set(0x00010005).Status) << "the same capsule again";
  ExpectVersions(0x00010005, 0x00010005);
}

// --- Writes whose answer is not what happened --------------------------------------------------

// The flash reports a failed write, but the controller boots the new image (the switch landed, the
// flush after it failed). The controller's word wins: the update is applied and reported so. With
// a flash service that reports nothing, the image may run: the attempt stays pending, its count
// the floor.
TEST_F(UpdateStateTest, AWriteReportedFailedThatLandedIsApplied) {
  for (const UINT64 Revision : {PD_FLASH_PROTOCOL_REVISION, 0ULL}) {
    SCOPED_TRACE(testing::Message() << "flash service revision " << Revision);
    NewBoard(Revision);
    Flash.WriteImageResult = FALSE;
    Flash.FailedWriteLands = true;
    const Answer Written = Set(0x00010005);
    Flash.WriteImageResult = TRUE;
    if (Revision != 0) {
      EXPECT_EQ(EFI_SUCCESS, Written.Status) << Written.AbortReason;
      ExpectVersions(0x00010005, 0x00010005);
      ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
    } else {
      EXPECT_EQ(EFI_DEVICE_ERROR, Written.Status);
      ExpectVersions(kDeviceVersion, 0x00010005);
      ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL);
      EXPECT_EQ(1u, FmpUpdateStates[0].Pending) << "the attempt's end is not known";
    }
    ExpectFloor(0x00010005);
    Reset();
    ExpectFloor(0x00010005);
  }
}

// A refused capsule recorded while an earlier attempt's end is still unknown (the flash could not
// be read at the start) keeps that attempt pending in the store: the next start that can read the
// flash settles and reports it.
TEST_F(UpdateStateTest, ARefusalRecordedMeanwhileKeepsTheAttemptPending) {
  Platform->PowerCutAfterWriteImage = true;
  Set(0x00010005);
  Flash.ReadRunningImageResult = EFI_DEVICE_ERROR;
  PowerOn();
  EXPECT_EQ(EFI_SECURITY_VIOLATION, Set(0x00010007, PayloadVerdict::BadSignature).Status);
  PD_UPDATE_STATE StoredNow;
  ASSERT_EQ(sizeof(StoredNow), Stored().size());
  std::memcpy(&StoredNow, Stored().data(), sizeof(StoredNow));
  EXPECT_EQ(1u, StoredNow.Pending) << "the refusal settled the attempt in the store";
  EXPECT_EQ(0x00010005u, StoredNow.PendingVersion);
  EXPECT_EQ(0x00010007u, StoredNow.LastAttemptVersion);
  Flash.ReadRunningImageResult = EFI_SUCCESS;
  Reset();
  ExpectVersions(0x00010005, 0x00010005);
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(AppliedState(0x00010005)), Stored());
}

// A PD driver that refuses the image before the flash sees it leaves no version armed: the next
// image written through the flash service is not recorded with the refused capsule's count.
TEST_F(UpdateStateTest, TheVersionOfARefusedImageDoesNotOutliveIt) {
  static PD_UPDATE_PROTOCOL Refusing;
  Refusing = *FmpPdUpdate;
  Refusing.UpdateImage = [](PD_UPDATE_PROTOCOL *, VOID *, UINTN, UINTN)
                             EFIAPI -> EFI_STATUS { return EFI_ABORTED; };
  PD_UPDATE_PROTOCOL *Real = FmpPdUpdate;
  FmpPdUpdate = &Refusing;
  const Answer Refused = Set(0x00050000);
  FmpPdUpdate = Real;
  EXPECT_EQ(EFI_DEVICE_ERROR, Refused.Status);
  EXPECT_TRUE(Platform->WriteImages.empty());
  EXPECT_EQ(PD_FLASH_VERSION_UNKNOWN, Flash.NextVersion) << "the refused capsule's count is armed";

  const std::vector<UINT8> Other = ImageOf(0x00010002);
  EXPECT_EQ(EFI_SUCCESS,
            Real->UpdateImage(Real, const_cast<UINT8 *>(Other.data()), Other.size(), 0));
  ASSERT_EQ(1u, Platform->WriteImages.size());
  EXPECT_EQ(PD_FLASH_VERSION_UNKNOWN, Platform->WriteImages[0].Version);
  Reset();
  ExpectFloor(kDeviceVersion);
}

// A payload larger than any of this device is refused on its size, before memory is taken for a
// copy of it.
TEST_F(UpdateStateTest, APayloadTooLargeIsRefusedBeforeItIsCopied) {
  const UINTN Largest = sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION) + 0x10000 + 0x20000;
  std::vector<UINT8> Payload = FakeSignedPayload(0x00010005);
  Payload.resize(Largest + 1, 0x5A);
  const unsigned Allocations = Platform->AllocatePoolCalls;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  CHAR16 *AbortReason = nullptr;
  EXPECT_EQ(EFI_INVALID_PARAMETER, Interface->SetImage(Interface, 1, Payload.data(), Payload.size(),
                                                       nullptr, nullptr, &AbortReason));
  EXPECT_EQ(Allocations + 1, Platform->AllocatePoolCalls) << "memory beyond the reason's text";
  EXPECT_EQ("TI PD: a payload of 196,641 bytes is larger than any of this device (at most 196,640 "
            "bytes)",
            TakeAbortReason(AbortReason));
  UINT32 ImageUpdatable = 0;
  EXPECT_EQ(EFI_SUCCESS,
            Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), &ImageUpdatable));
  EXPECT_EQ(IMAGE_UPDATABLE_INVALID, ImageUpdatable);
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT);
}

std::vector<UINT8> CapsuleName(const char16_t *Name) {
  const std::u16string Text(Name);
  std::vector<UINT8> Bytes(Text.size() * sizeof(char16_t));
  std::memcpy(Bytes.data(), Text.data(), Bytes.size());
  return Bytes;
}

// The platform records a capsule's result after SetImage returns; one that a power cut ended
// before that never got its record, and an operating system's update tool waits for one. The next
// start writes it after the platform's last (wrapping past CapsuleMax): aborted for an attempt
// whose image does not run, success for one whose image runs. A result that the platform
// recorded after the attempt was stored is left alone.
TEST_F(UpdateStateTest, AnAttemptLeavesTheResultOfItsCapsule) {
  struct ResultCase {
    const char *Name;
    const char16_t *Last; // CapsuleLast before, or none
    const char16_t *Max;  // CapsuleMax, or none
    const char16_t *Written;
  };
  const ResultCase Cases[] = {
      {"no result yet", nullptr, nullptr, u"Capsule0000"},
      {"after the platform's last", u"Capsule0003", nullptr, u"Capsule0004"},
      {"hexadecimal", u"Capsule0009", u"Capsule00FF", u"Capsule000A"},
      {"past CapsuleMax", u"Capsule0007", u"Capsule0007", u"Capsule0000"},
      {"a CapsuleLast of no result's name", u"CapsuleXY12", nullptr, u"Capsule0000"},
  };
  for (const bool Lands : {false, true}) {
    for (const ResultCase &Case : Cases) {
      SCOPED_TRACE(testing::Message() << Case.Name << (Lands ? ", the image runs" : ""));
      NewBoard(PD_FLASH_PROTOCOL_REVISION);
      if (Case.Last != nullptr) {
        Variables.Put(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID, 7, CapsuleName(Case.Last));
      }
      if (Case.Max != nullptr) {
        Variables.Put(u"CapsuleMax", EFI_CAPSULE_REPORT_GUID, 7, CapsuleName(Case.Max));
      }
      Flash.WriteImageResult = Lands ? TRUE : FALSE;
      Variables.SetVariableFailsFrom = Variables.SetVariableCalls + 2; // the attempt, no more
      Set(0x00010005);
      Flash.WriteImageResult = TRUE;
      PowerOn();
      const VariableStore::Variable *Result =
          Variables.Find((const CHAR16 *)Case.Written, EFI_CAPSULE_REPORT_GUID);
      ASSERT_NE(nullptr, Result) << "no result in the next Capsule####";
      EXPECT_EQ(7u, Result->Attributes);
      ASSERT_EQ(72u, Result->Data.size());
      EFI_CAPSULE_RESULT_VARIABLE_HEADER Header;
      EFI_CAPSULE_RESULT_VARIABLE_FMP Fmp;
      std::memcpy(&Header, Result->Data.data(), sizeof(Header));
      std::memcpy(&Fmp, Result->Data.data() + sizeof(Header), sizeof(Fmp));
      EXPECT_EQ(72u, Header.VariableTotalSize);
      EXPECT_EQ(0, std::memcmp(&EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID, &Header.CapsuleGuid, 16));
      EXPECT_EQ(Lands ? EFI_SUCCESS : EFI_ABORTED, Header.CapsuleStatus);
      EXPECT_EQ(0, std::memcmp(&kPlatformTime, &Header.CapsuleProcessed, sizeof(EFI_TIME)));
      EXPECT_EQ(1u, Fmp.Version);
      EXPECT_EQ(PD_FIRMWARE_IMAGE_INDEX, Fmp.UpdateImageIndex);
      EXPECT_EQ(0, std::memcmp(&PD_FIRMWARE_IMAGE_TYPE_GUID, &Fmp.UpdateImageTypeId, 16));
      const VariableStore::Variable *Last = Variables.Find(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID);
      ASSERT_NE(nullptr, Last);
      EXPECT_EQ(CapsuleName(Case.Written), Last->Data) << "CapsuleLast names it, unterminated";
      const std::vector<UINT8> Settled = Stored();
      Reset();
      EXPECT_EQ(Settled, Stored()) << "a second start writes again";
    }
  }

  // The platform recorded the capsule's result (CapsuleLast moved on after the attempt was
  // stored): the driver adds none.
  NewBoard(PD_FLASH_PROTOCOL_REVISION);
  Set(0x00010005);
  Variables.Put(u"Capsule0000", EFI_CAPSULE_REPORT_GUID, 7, std::vector<UINT8>(72));
  Variables.Put(u"CapsuleLast", EFI_CAPSULE_REPORT_GUID, 7, CapsuleName(u"Capsule0000"));
  PowerOn();
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
  EXPECT_EQ(nullptr, Variables.Find(u"Capsule0001", EFI_CAPSULE_REPORT_GUID))
      << "a second result for a capsule that has one";
  EXPECT_EQ(BytesOf(AppliedState(0x00010005)), Stored());
}

// Before the image is handed on, the attempt is stored with what tells its image, and the flash
// service is given the count to record with it; a service that reports nothing is given nothing.
TEST_F(UpdateStateTest, StoresTheAttemptBeforeTheImageReachesTheFlash) {
  for (const UINT64 Revision : {PD_FLASH_PROTOCOL_REVISION, 0ULL}) {
    SCOPED_TRACE(testing::Message() << "flash service revision " << Revision);
    NewBoard(Revision);
    EXPECT_EQ(EFI_SUCCESS, Set(0x00010005).Status);
    ASSERT_EQ(1u, Platform->WriteImages.size());
    const WriteImageCall &Written = Platform->WriteImages[0];
    const auto AtTheWrite = Written.Variables.find(
        VariableStore::KeyOf(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID));
    ASSERT_NE(Written.Variables.end(), AtTheWrite) << "nothing was stored before the write";
    EXPECT_EQ(kNvBs, AtTheWrite->second.Attributes);
    EXPECT_EQ(BytesOf(PendingState(0, 0x00010005, ImageOf(0x00010005))), AtTheWrite->second.Data);
    const std::vector<UINT32> Armed = {0x00010005, PD_FLASH_VERSION_UNKNOWN};
    EXPECT_EQ(Revision != 0 ? Armed : std::vector<UINT32>(), Flash.NextVersionCalls);
    EXPECT_EQ(Revision != 0 ? 0x00010005u : PD_FLASH_VERSION_UNKNOWN, Written.Version);
    PD_UPDATE_STATE After = AppliedState(0x00010005);
    After.ResultOwed = PD_RESULT_SUCCEEDED;
    EXPECT_EQ(BytesOf(After), Stored()) << "the record after the write";
  }
}

TEST_F(UpdateStateTest, AVersionTheFlashDoesNotTakeStopsTheUpdate) {
  Flash.SetNextImageVersionResult = EFI_DEVICE_ERROR;
  const Answer Refused = Set(0x00010005);
  EXPECT_EQ(EFI_DEVICE_ERROR, Refused.Status);
  EXPECT_EQ("TI PD: the flash does not take the image's version (Device Error): nothing was "
            "written",
            Refused.AbortReason);
  EXPECT_TRUE(Platform->WriteImages.empty());
  ExpectVersions(kDeviceVersion, kDeviceVersion);
  PD_UPDATE_STATE Failed = AppliedState(0);
  Failed.Applied = 0;
  Failed.LastAttemptVersion = 0x00010005;
  Failed.LastAttemptStatus = LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL;
  Failed.ResultOwed = PD_RESULT_FAILED;
  EXPECT_EQ(BytesOf(Failed), Stored());
}

// --- Settling an attempt whose end was not recorded --------------------------------------------

struct PendingCase {
  const char *What;
  std::function<void()> Arrange; // the flash, after a pending attempt of 1.5 on a record of 1.3
  UINT32 Version;
  UINT32 Lowest;
  UINT32 LastAttemptStatus;
  bool Settled; // the settled record is written; otherwise the stored one is left as it was
};

TEST_F(UpdateStateTest, SettlesAPendingAttemptByWhatTheControllerRuns) {
  const std::vector<UINT8> NewImage = ImageOf(0x00010005);
  const PendingCase Cases[] = {
      {"its image runs", [&] { Flash.Run(NewImage, 0x00010005); }, 0x00010005, 0x00010005,
       LAST_ATTEMPT_STATUS_SUCCESS, true},
      {"the image before runs", [] {}, 0x00010003, 0x00010003, PD_LAST_ATTEMPT_STATUS_INTERRUPTED,
       true},
      {"a blank flash", [&] { Flash.Erase(); }, 0x00010003, 0x00010003,
       PD_LAST_ATTEMPT_STATUS_INTERRUPTED, true},
      {"its image runs, written without its version",
       [&] { Flash.Run(NewImage, PD_FLASH_VERSION_UNKNOWN); }, 0x00010003, 0x00010003,
       PD_LAST_ATTEMPT_STATUS_INTERRUPTED, true},
      {"another image runs with its version", [&] { Flash.Run(ImageOf(0x00010006), 0x00010005); },
       0x00010005, 0x00010005, PD_LAST_ATTEMPT_STATUS_INTERRUPTED, true},
      {"an image one byte shorter runs with its version",
       [&] { Flash.Run(std::vector<UINT8>(NewImage.begin(), NewImage.end() - 1), 0x00010005); },
       0x00010005, 0x00010005, PD_LAST_ATTEMPT_STATUS_INTERRUPTED, true},
      // The image may run: its count is the floor, the version the recorded one, and the record
      // waits for a start that can tell.
      {"the flash cannot be read",
       [&] {
         Flash.Run(NewImage, 0x00010005);
         Flash.ReadRunningImageResult = EFI_DEVICE_ERROR;
       },
       0x00010003, 0x00010005, PD_LAST_ATTEMPT_STATUS_INTERRUPTED, false},
      {"a flash service that reports nothing", [&] { Flash.Revision = 0; }, 0x00010003, 0x00010005,
       PD_LAST_ATTEMPT_STATUS_INTERRUPTED, false},
  };
  const PD_UPDATE_STATE Pending = PendingState(0x00010003, 0x00010005, NewImage);
  for (const PendingCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    NewBoard();
    Flash.Run(ImageOf(0x00010003), 0x00010003);
    Store(Pending);
    Case.Arrange();
    Reset();
    ExpectVersions(Case.Version, Case.Lowest);
    ExpectLastAttempt(0x00010005, Case.LastAttemptStatus);
    PD_UPDATE_STATE Settled = AppliedState(0x00010003);
    Settled.LastAttemptVersion = 0x00010005;
    Settled.LastAttemptStatus = Case.LastAttemptStatus;
    if (Case.LastAttemptStatus == LAST_ATTEMPT_STATUS_SUCCESS) {
      Settled.AppliedVersion = 0x00010005;
    }
    EXPECT_EQ(BytesOf(Case.Settled ? Settled : Pending), Stored());
  }
}

// A start that cannot tell leaves the attempt pending; the next one that can settles it.
TEST_F(UpdateStateTest, AnAttemptLeftPendingIsSettledAtTheNextStartThatCanTell) {
  Platform->PowerCutAfterWriteImage = true;
  Set(0x00010005);
  Flash.ReadRunningImageResult = EFI_DEVICE_ERROR;
  PowerOn();
  ExpectLastAttempt(0x00010005, PD_LAST_ATTEMPT_STATUS_INTERRUPTED);
  Flash.ReadRunningImageResult = EFI_SUCCESS;
  Reset();
  ExpectVersions(0x00010005, 0x00010005);
  ExpectLastAttempt(0x00010005, LAST_ATTEMPT_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(AppliedState(0x00010005)), Stored());
}

// The records of earlier releases are read as today's and written as today's at the next write:
// revision 1 (24 bytes) without a pending attempt, revision 2 (36 bytes) whose pending attempt
// carries the last attempt's count.
TEST_F(UpdateStateTest, ReadsTheRecordsOfEarlierRevisions) {
  const UINT32 Revision1[] = {PD_UPDATE_STATE_SIGNATURE,
                              PD_UPDATE_STATE_REVISION_1,
                              1,
                              0x00030000,
                              0x00030002,
                              LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION};
  static_assert(sizeof(Revision1) == PD_UPDATE_STATE_REVISION_1_SIZE);
  Variables.Put(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, kNvBs,
                std::vector<UINT8>((const UINT8 *)Revision1, (const UINT8 *)(Revision1 + 6)));
  Reset();
  ExpectVersions(0x00030000, 0x00030000);
  ExpectLastAttempt(0x00030002, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION);
  EXPECT_EQ(EFI_SECURITY_VIOLATION, Set(0x00030004, PayloadVerdict::BadSignature).Status);
  PD_UPDATE_STATE Written = AppliedState(0x00030000);
  Written.LastAttemptVersion = 0x00030004;
  Written.LastAttemptStatus = LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR;
  EXPECT_EQ(BytesOf(Written), Stored());

  const std::vector<UINT8> NewImage = ImageOf(0x00030005);
  const UINT32 Revision2[] = {PD_UPDATE_STATE_SIGNATURE,
                              PD_UPDATE_STATE_REVISION_2,
                              1,
                              0x00030000,
                              0x00030005,
                              PD_LAST_ATTEMPT_STATUS_INTERRUPTED,
                              1,
                              (UINT32)NewImage.size(),
                              Crc32Of(NewImage)};
  static_assert(sizeof(Revision2) == PD_UPDATE_STATE_REVISION_2_SIZE);
  NewBoard();
  Flash.Run(NewImage, 0x00030005);
  Variables.Put(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, kNvBs,
                std::vector<UINT8>((const UINT8 *)Revision2, (const UINT8 *)(Revision2 + 9)));
  Reset();
  ExpectVersions(0x00030005, 0x00030005);
  ExpectLastAttempt(0x00030005, LAST_ATTEMPT_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(AppliedState(0x00030005)), Stored());
  EXPECT_NE(nullptr, Variables.Find(u"Capsule0000", EFI_CAPSULE_REPORT_GUID))
      << "the capsule of the settled attempt has no result";
}

// --- Two controllers ---------------------------------------------------------------------------

// At a start on a platform of two controllers, each image's pending attempt is settled by its own
// controller, in its own variable, and each gets the capsule result it owes, naming its image;
// an image without an attempt is left as it was.
TEST_F(UpdateStateTest, SettlesEachImagesAttemptByItsOwnController) {
  enum class Attempt { None, Runs, NotRuns };
  struct ImageCase {
    Attempt First;
    Attempt Second;
  };
  const char *const Names[] = {"none", "its image runs", "its image does not run"};
  // The two images' attempts are of different counts and images: neither can pass for the other.
  const UINT32 Counts[] = {0x00010005, 0x00010007};
  const std::vector<UINT8> Images[] = {ImageOf(Counts[0]), ImageOf(Counts[1])};
  const CHAR16 *const VariableNames[] = {PD_UPDATE_STATE_VARIABLE_NAME,
                                         PD_UPDATE_STATE2_VARIABLE_NAME};
  const EFI_GUID *const Types[] = {&PD_FIRMWARE_IMAGE_TYPE_GUID, &PD_FIRMWARE_IMAGE2_TYPE_GUID};
  GiveSecondController();
  for (const Attempt First : {Attempt::None, Attempt::Runs, Attempt::NotRuns}) {
    for (const Attempt Second : {Attempt::None, Attempt::Runs, Attempt::NotRuns}) {
      if (First == Attempt::None && Second == Attempt::None) {
        continue;
      }
      const Attempt Attempts[] = {First, Second};
      SCOPED_TRACE(testing::Message()
                   << "image 1: " << Names[(int)First] << ", image 2: " << Names[(int)Second]);
      Variables.Variables.clear();
      ControllerFlash *Controllers[] = {&Flash, &SecondFlash};
      for (UINTN Target = 0; Target < 2; ++Target) {
        *Controllers[Target] = ControllerFlash();
        Controllers[Target]->Run(ImageOf(0x00010003), 0x00010003);
        const PD_UPDATE_STATE Record =
            Attempts[Target] == Attempt::None
                ? AppliedState(0x00010003)
                : PendingState(0x00010003, Counts[Target], Images[Target]);
        Variables.Put(VariableNames[Target], PD_UPDATE_STATE_VARIABLE_GUID, kNvBs, BytesOf(Record));
        if (Attempts[Target] == Attempt::Runs) {
          Controllers[Target]->Run(Images[Target], Counts[Target]);
        }
      }
      Reset();

      UINTN Results = 0;
      for (UINTN Target = 0; Target < 2; ++Target) {
        SCOPED_TRACE(testing::Message() << "image " << Target + 1);
        const UINT8 ImageIndex = (UINT8)(Target + 1);
        const Attempt Was = Attempts[Target];
        const EFI_FIRMWARE_IMAGE_DESCRIPTOR Now = Descriptor(ImageIndex);
        const UINT32 Version = Was == Attempt::Runs ? Counts[Target] : 0x00010003;
        EXPECT_EQ(Version, Now.Version);
        EXPECT_EQ(Version, Now.LowestSupportedImageVersion);
        PD_UPDATE_STATE Settled = AppliedState(Version);
        if (Was == Attempt::NotRuns) {
          Settled.LastAttemptVersion = Counts[Target];
          Settled.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
        }
        EXPECT_EQ(Settled.LastAttemptVersion, Now.LastAttemptVersion);
        EXPECT_EQ(Settled.LastAttemptStatus, Now.LastAttemptStatus);
        const VariableStore::Variable *Record =
            Variables.Find(VariableNames[Target], PD_UPDATE_STATE_VARIABLE_GUID);
        ASSERT_NE(nullptr, Record);
        EXPECT_EQ(BytesOf(Settled), Record->Data);
        if (Was == Attempt::None) {
          continue;
        }
        // The results follow one another, image 1's first.
        const std::u16string Name = u"Capsule000" + std::u16string(1, u'0' + Results++);
        const VariableStore::Variable *Result =
            Variables.Find((const CHAR16 *)Name.c_str(), EFI_CAPSULE_REPORT_GUID);
        ASSERT_NE(nullptr, Result) << "no capsule result";
        ASSERT_EQ(72u, Result->Data.size());
        EFI_CAPSULE_RESULT_VARIABLE_HEADER Header;
        EFI_CAPSULE_RESULT_VARIABLE_FMP Fmp;
        std::memcpy(&Header, Result->Data.data(), sizeof(Header));
        std::memcpy(&Fmp, Result->Data.data() + sizeof(Header), sizeof(Fmp));
        EXPECT_EQ(Was == Attempt::Runs ? EFI_SUCCESS : EFI_ABORTED, Header.CapsuleStatus);
        EXPECT_EQ(ImageIndex, Fmp.UpdateImageIndex);
        EXPECT_EQ(0, std::memcmp(Types[Target], &Fmp.UpdateImageTypeId, 16));
      }
      const std::u16string Extra = u"Capsule000" + std::u16string(1, u'0' + Results);
      EXPECT_EQ(nullptr, Variables.Find((const CHAR16 *)Extra.c_str(), EFI_CAPSULE_REPORT_GUID))
          << "a result for an image without an attempt";
    }
  }
}

// A platform of one controller leaves the second image's variable as it was, and
// its pending attempt for a start that has the controller.
TEST_F(UpdateStateTest, OneControllerLeavesTheSecondImagesRecordAlone) {
  const PD_UPDATE_STATE Pending = PendingState(0x00010003, 0x00010007, ImageOf(0x00010007));
  Variables.Put(PD_UPDATE_STATE2_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, kNvBs,
                BytesOf(Pending));
  SecondFlash.Run(ImageOf(0x00010007), 0x00010007);
  Reset();
  EXPECT_EQ(1u, ReadDescriptors(*Platform).size());
  const VariableStore::Variable *Record =
      Variables.Find(PD_UPDATE_STATE2_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID);
  ASSERT_NE(nullptr, Record);
  EXPECT_EQ(BytesOf(Pending), Record->Data);
  EXPECT_EQ(nullptr, Variables.Find(u"Capsule0000", EFI_CAPSULE_REPORT_GUID));

  GiveSecondController();
  Boot();
  EXPECT_EQ(0x00010007u, Descriptor(2).Version);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, Descriptor(2).LastAttemptStatus);
  EXPECT_EQ(BytesOf(AppliedState(0x00010007)),
            Variables.Find(PD_UPDATE_STATE2_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID)->Data);
}

} // namespace

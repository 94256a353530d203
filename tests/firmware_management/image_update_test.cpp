// CheckImage and SetImage with the real PD driver behind them: every class of refusal with its
// status, ImageUpdatable, LastAttemptStatus and AbortReason and nothing handed to the flash; an
// applied payload and the one version space it moves; the state across resets; the PD driver's
// failure. The payloads are fake-signed: the test double of AuthenticatePayload returns the
// verdict that each one names.
#include "firmware_management_fixture.h"

#include <functional>

namespace {

constexpr UINT32 kDeviceVersion = 0x00010001; // the PD driver's numbers 1.1
constexpr UINTN kImageSize = 0x20000;
constexpr UINT32 kNotRecorded = 0xFFFFFFFF;

std::vector<UINTN> ProgressCalls;
// What a Progress callback does while SetImage runs, if anything: once, at its first call.
std::function<void()> DuringProgress;

EFI_STATUS EFIAPI RecordProgress(UINTN Completion) {
  ProgressCalls.push_back(Completion);
  if (DuringProgress) {
    const std::function<void()> Once = std::move(DuringProgress);
    DuringProgress = nullptr;
    Once();
  }
  return EFI_SUCCESS;
}

// ResultOwed: the capsule result that the last attempt handed over owes until the next start.
std::vector<UINT8> StateBytes(UINT32 Applied, UINT32 AppliedVersion, UINT32 LastAttemptVersion,
                              UINT32 LastAttemptStatus, UINT32 ResultOwed = PD_RESULT_NONE) {
  const PD_UPDATE_STATE State = {PD_UPDATE_STATE_SIGNATURE,
                                 PD_UPDATE_STATE_REVISION,
                                 Applied,
                                 AppliedVersion,
                                 LastAttemptVersion,
                                 LastAttemptStatus,
                                 0,
                                 0,
                                 0,
                                 0,
                                 ResultOwed,
                                 PD_NO_CAPSULE_RESULT};
  return std::vector<UINT8>((const UINT8 *)&State, (const UINT8 *)&State + sizeof(State));
}

// The payload of a call: its bytes, or NULL with the size of an image.
struct CallPayload {
  std::vector<UINT8> Bytes;
  bool Null = false;
  const VOID *Address() const {
    static const UINT8 Empty = 0;
    return Null ? nullptr : Bytes.empty() ? &Empty : Bytes.data();
  }
  UINTN Size() const { return Null ? kFakeImageOffset + kImageSize : Bytes.size(); }
};

class ImageUpdateTest : public FirmwareManagementTest {
protected:
  void SetUp() override {
    FirmwareManagementTest::SetUp();
    ProgressCalls.clear();
    DuringProgress = nullptr;
    Boot();
  }
  void TearDown() override {
    DuringProgress = nullptr;
    FirmwareManagementTest::TearDown();
  }

  struct Answer {
    EFI_STATUS Status;
    std::string AbortReason;
  };
  Answer Set(const CallPayload &Payload, UINT8 ImageIndex = 1) {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
    CHAR16 *AbortReason = (CHAR16 *)&Payload; // anything but NULL: SetImage must set it
    const EFI_STATUS Status =
        Interface->SetImage(Interface, ImageIndex, Payload.Address(), Payload.Size(), nullptr,
                            RecordProgress, &AbortReason);
    return {Status, TakeAbortReason(AbortReason)};
  }
  Answer Set(UINT64 Count) { return Set(CallPayload{FakeSignedPayload(Count)}); }

  struct Verdict {
    EFI_STATUS Status;
    UINT32 ImageUpdatable;
  };
  Verdict Check(const CallPayload &Payload, UINT8 ImageIndex = 1) {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
    UINT32 ImageUpdatable = 0xAAAAAAAA;
    const EFI_STATUS Status = Interface->CheckImage(Interface, ImageIndex, Payload.Address(),
                                                    Payload.Size(), &ImageUpdatable);
    return {Status, ImageUpdatable};
  }
  Verdict Check(UINT64 Count) { return Check(CallPayload{FakeSignedPayload(Count)}); }

  void ExpectStored(const std::vector<UINT8> &Expected) {
    const VariableStore::Variable *Stored = StoredState();
    ASSERT_NE(nullptr, Stored) << "no state variable";
    EXPECT_EQ(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, Stored->Attributes);
    EXPECT_EQ(Expected, Stored->Data);
  }
};

// --- Refusals ----------------------------------------------------------------------------------

std::vector<UINT8> WithCertificateLength(UINT32 Length) {
  std::vector<UINT8> Payload = FakeSignedPayload(0x20000);
  std::memcpy(Payload.data() + 8, &Length, sizeof(Length));
  return Payload;
}

std::vector<UINT8> Cut(std::vector<UINT8> Payload, UINTN Size) {
  Payload.resize(Size);
  return Payload;
}

struct RefusalCase {
  const char *Name;
  std::function<CallPayload()> Payload;
  UINT8 ImageIndex;
  EFI_STATUS SetImageStatus;
  EFI_STATUS CheckImageStatus;
  UINT32 ImageUpdatable;
  UINT32 LastAttemptStatus; // kNotRecorded: SetImage records nothing
  UINT32 LastAttemptVersion;
  const char *AbortReason;
};

void PrintTo(const RefusalCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

CallPayload Signed(UINT64 Count, PayloadVerdict Verdict = PayloadVerdict::Authentic) {
  return {FakeSignedPayload(Count, Verdict)};
}

const RefusalCase kRefusals[] = {
    {"ImageIndex2", [] { return Signed(0x20000); }, 2, EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER,
     IMAGE_UPDATABLE_INVALID_TYPE, kNotRecorded, 0,
     "TI PD: there is no image 2 on this device, only image 1"},
    {"ImageIndex0", [] { return Signed(0x20000); }, 0, EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER,
     IMAGE_UPDATABLE_INVALID_TYPE, kNotRecorded, 0,
     "TI PD: there is no image 0 on this device, only image 1"},
    {"NullImage",
     [] {
       return CallPayload{{}, true};
     },
     1, EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0, "TI PD: no capsule payload was given"},
    {"EmptyImage", [] { return CallPayload{}; }, 1, EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER,
     IMAGE_UPDATABLE_INVALID, LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0,
     "TI PD: no capsule payload was given"},
    {"HeaderCutAfterItsCount", [] { return CallPayload{Cut(FakeSignedPayload(0x20000), 31)}; }, 1,
     EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0x20000,
     "TI PD: a payload of 31 bytes is too short for its authentication header"},
    {"HeaderCutWithinItsCount", [] { return CallPayload{Cut(FakeSignedPayload(0x20000), 7)}; }, 1,
     EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0,
     "TI PD: a payload of 7 bytes is too short for its authentication header"},
    {"CertificateLengthPastThePayload",
     [] { return CallPayload{WithCertificateLength(0x20000 + 41)}; }, 1, EFI_INVALID_PARAMETER,
     EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0x20000,
     "TI PD: the payload's certificate length does not fit the payload"},
    {"CertificateLengthBelowItsHeader", [] { return CallPayload{WithCertificateLength(8)}; }, 1,
     EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0x20000,
     "TI PD: the payload's certificate length does not fit the payload"},
    {"ImageOneByteShort",
     [] {
       return CallPayload{FakeSignedPayload(0x20000, PayloadVerdict::Authentic, kImageSize - 1)};
     },
     1, EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0x20000,
     "TI PD: the payload of 131,119 bytes holds no image of 131,072 bytes"},
    {"ImageOneByteLong",
     [] {
       return CallPayload{FakeSignedPayload(0x20000, PayloadVerdict::Authentic, kImageSize + 1)};
     },
     1, EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, 0x20000,
     "TI PD: the payload of 131,121 bytes holds no image of 131,072 bytes"},
    {"CertificateRevision1",
     [] {
       std::vector<UINT8> Payload = FakeSignedPayload(0x20000);
       Payload[13] = 0x01; // wRevision 0x0100
       return CallPayload{Payload};
     },
     1, EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x20000,
     "TI PD: the capsule carries no PKCS #7 signature"},
    {"MalformedSignature", [] { return Signed(0x20000, PayloadVerdict::MalformedSignature); }, 1,
     EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x20000,
     "TI PD: the capsule's signature cannot be read"},
    {"UntrustedSigner", [] { return Signed(0x20000, PayloadVerdict::UntrustedSigner); }, 1,
     EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x20000,
     "TI PD: capsule signed by an untrusted certificate"},
    {"DigestMismatch", [] { return Signed(0x20000, PayloadVerdict::DigestMismatch); }, 1,
     EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x20000,
     "TI PD: the image or its count is not what was signed"},
    {"BadSignature", [] { return Signed(0x20000, PayloadVerdict::BadSignature); }, 1,
     EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x20000,
     "TI PD: the capsule's signature does not verify"},
    {"CountBelowTheVersion", [] { return Signed(kDeviceVersion - 1); }, 1, EFI_ABORTED, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID_OLD, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION, kDeviceVersion - 1,
     "TI PD: capsule version 65536 is older than the current version 65537"},
    {"CountZero", [] { return Signed(0); }, 1, EFI_ABORTED, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID_OLD, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION, 0,
     "TI PD: capsule version 0 is older than the current version 65537"},
    {"CountOf2To32", [] { return Signed(0x100000000); }, 1, EFI_ABORTED, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION, 0,
     "TI PD: capsule count 4294967296 is above the largest version, 4294967295"},
    {"CountOfAll64Bits", [] { return Signed(~0ULL); }, 1, EFI_ABORTED, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION, 0,
     "TI PD: capsule count 18446744073709551615 is above the largest version, 4294967295"},
};

class RefusalTest : public ImageUpdateTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, CheckImageAnswersWithoutRecording) {
  const RefusalCase &Case = GetParam();
  const Verdict Checked = Check(Case.Payload(), Case.ImageIndex);
  EXPECT_EQ(Case.CheckImageStatus, Checked.Status);
  EXPECT_EQ(Case.ImageUpdatable, Checked.ImageUpdatable);
  EXPECT_EQ(0u, Variables.SetVariableCalls);
  EXPECT_TRUE(Platform->WriteImages.empty());
}

TEST_P(RefusalTest, SetImageRefusesRecordsAndSaysWhy) {
  const RefusalCase &Case = GetParam();
  const Answer Refused = Set(Case.Payload(), Case.ImageIndex);
  EXPECT_EQ(Case.SetImageStatus, Refused.Status);
  EXPECT_EQ(Case.AbortReason, Refused.AbortReason);
  EXPECT_TRUE(Platform->WriteImages.empty()) << "something reached the flash";
  EXPECT_TRUE(ProgressCalls.empty());

  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(kDeviceVersion, After.LowestSupportedImageVersion);
  if (Case.LastAttemptStatus == kNotRecorded) {
    EXPECT_EQ(nullptr, StoredState());
    EXPECT_EQ(0u, After.LastAttemptVersion);
    EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, After.LastAttemptStatus);
  } else {
    ExpectStored(StateBytes(0, 0, Case.LastAttemptVersion, Case.LastAttemptStatus));
    EXPECT_EQ(Case.LastAttemptVersion, After.LastAttemptVersion);
    EXPECT_EQ(Case.LastAttemptStatus, After.LastAttemptStatus);
  }
}

// Without an AbortReason, or without pool memory for it, the answer is the same. The payload of
// image 1, when there is one, is copied into pool memory first: only the allocation after it
// fails.
TEST_P(RefusalTest, SetImageWithoutAbortReason) {
  const RefusalCase &Case = GetParam();
  const CallPayload Payload = Case.Payload();
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  EXPECT_EQ(Case.SetImageStatus, Interface->SetImage(Interface, Case.ImageIndex, Payload.Address(),
                                                     Payload.Size(), nullptr, nullptr, nullptr));
  const bool Copied = Case.ImageIndex == 1 && Payload.Address() != nullptr && Payload.Size() != 0;
  Platform->AllocatePoolFailsFrom = Platform->AllocatePoolCalls + (Copied ? 2 : 1);
  CHAR16 *AbortReason = (CHAR16 *)&Payload;
  EXPECT_EQ(Case.SetImageStatus,
            Interface->SetImage(Interface, Case.ImageIndex, Payload.Address(), Payload.Size(),
                                nullptr, nullptr, &AbortReason));
  EXPECT_EQ(nullptr, AbortReason);
  EXPECT_TRUE(Platform->WriteImages.empty());
}

INSTANTIATE_TEST_SUITE_P(Classes, RefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase> &Info) {
                           return std::string(Info.param.Name);
                         });

TEST_F(ImageUpdateTest, CheckImageNeedsImageUpdatable) {
  const std::vector<UINT8> Payload = FakeSignedPayload(0x20000);
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  EXPECT_EQ(EFI_INVALID_PARAMETER,
            Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), nullptr));
}

// --- Applied payloads ----------------------------------------------------------------------------

TEST_F(ImageUpdateTest, AppliesTheAuthenticatedImageAndRecordsItsCount) {
  const Verdict Checked = Check(0x00010002);
  EXPECT_EQ(EFI_SUCCESS, Checked.Status);
  EXPECT_EQ(IMAGE_UPDATABLE_VALID, Checked.ImageUpdatable);
  EXPECT_EQ(nullptr, StoredState()) << "CheckImage records nothing";

  FakeAuthentication = {};
  const CallPayload Payload{FakeSignedPayload(0x00010002)};
  const Answer Applied = Set(Payload);
  EXPECT_EQ(EFI_SUCCESS, Applied.Status);
  EXPECT_EQ("<NULL>", Applied.AbortReason);
  EXPECT_EQ((std::vector<UINTN>{1, 100}), ProgressCalls);
  // Authenticated once, a copy of the caller's payload, and the image inside that copy handed on.
  EXPECT_EQ(1u, FakeAuthentication.Count);
  EXPECT_NE(Payload.Address(), FakeAuthentication.Payload);
  EXPECT_EQ(Payload.Size(), FakeAuthentication.PayloadSize);
  EXPECT_TRUE(Payload.Bytes == FakeAuthentication.PayloadBytes);
  ASSERT_EQ(1u, Platform->WriteImages.size());
  const WriteImageCall &Written = Platform->WriteImages[0];
  EXPECT_EQ(0u, Written.Target);
  EXPECT_EQ((const UINT8 *)FakeAuthentication.Payload + kFakeImageOffset, Written.Image);
  EXPECT_EQ(kImageSize, Written.ImageSize);
  EXPECT_TRUE(std::vector<UINT8>(Payload.Bytes.begin() + kFakeImageOffset, Payload.Bytes.end()) ==
              Written.Bytes);
  EXPECT_EQ(0x00010002u, Written.Version) << "the version the flash records with the image";

  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(0x00010002u, After.Version);
  EXPECT_EQ("1.2", Narrow(After.VersionName));
  EXPECT_EQ(0x00010002u, After.LowestSupportedImageVersion);
  EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, After.LastAttemptStatus);
  ExpectStored(
      StateBytes(1, 0x00010002, 0x00010002, LAST_ATTEMPT_STATUS_SUCCESS, PD_RESULT_SUCCEEDED));
}

TEST_F(ImageUpdateTest, AppliesWithoutProgressOrAbortReason) {
  const std::vector<UINT8> Payload = FakeSignedPayload(0x00010002);
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
  EXPECT_EQ(EFI_SUCCESS, Interface->SetImage(Interface, 1, Payload.data(), Payload.size(), nullptr,
                                             nullptr, nullptr));
  EXPECT_EQ(1u, Platform->WriteImages.size());
  EXPECT_EQ(0x00010002u, Descriptor().Version);
}

// One version space: the PD driver's 1.1 first, then each applied count. A count equal to the
// version in effect applies it again; a lower one is a rollback; no count above 32 bits.
TEST_F(ImageUpdateTest, VersionSpaceFromTheDevicesNumbersThroughAppliedCounts) {
  struct Step {
    UINT64 Count;
    EFI_STATUS Status;
    UINT32 VersionAfter;
    const char *VersionNameAfter;
  };
  const Step Steps[] = {
      {kDeviceVersion, EFI_SUCCESS, kDeviceVersion, "1.1"},
      {0x00010005, EFI_SUCCESS, 0x00010005, "1.5"},
      {0x00010005, EFI_SUCCESS, 0x00010005, "1.5"},
      {0x00010004, EFI_ABORTED, 0x00010005, "1.5"},
      {kDeviceVersion, EFI_ABORTED, 0x00010005, "1.5"},
      {0x00020000, EFI_SUCCESS, 0x00020000, "2.0"},
      {0xFFFFFFFF, EFI_SUCCESS, 0xFFFFFFFF, "65535.65535"},
      {0xFFFFFFFF, EFI_SUCCESS, 0xFFFFFFFF, "65535.65535"},
      {0x100000000, EFI_ABORTED, 0xFFFFFFFF, "65535.65535"},
  };
  size_t Writes = 0;
  for (const Step &Next : Steps) {
    SCOPED_TRACE(testing::Message() << "count 0x" << std::hex << Next.Count);
    EXPECT_EQ(Next.Status == EFI_SUCCESS ? IMAGE_UPDATABLE_VALID : 0,
              Check(Next.Count).ImageUpdatable & IMAGE_UPDATABLE_VALID);
    EXPECT_EQ(Next.Status, Set(Next.Count).Status);
    Writes += Next.Status == EFI_SUCCESS ? 1 : 0;
    EXPECT_EQ(Writes, Platform->WriteImages.size());
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
    EXPECT_EQ(Next.VersionAfter, After.Version);
    EXPECT_EQ(Next.VersionAfter, After.LowestSupportedImageVersion);
    EXPECT_EQ(Next.VersionNameAfter, Narrow(After.VersionName));
  }
}

// What is written and recorded is what was checked: a Progress callback that changes the
// caller's payload after the check, its count or its image, changes neither.
TEST_F(ImageUpdateTest, WritesAndRecordsWhatWasCheckedWhateverProgressChanges) {
  CallPayload Payload{FakeSignedPayload(0x00010002)};
  const std::vector<UINT8> Checked = Payload.Bytes;
  DuringProgress = [&Payload] {
    const UINT64 Other = 0x00090000;
    std::memcpy(Payload.Bytes.data(), &Other, sizeof(Other));
    for (UINTN Offset = kFakeImageOffset; Offset < Payload.Bytes.size(); Offset += 4096) {
      Payload.Bytes[Offset] ^= 0xFF;
    }
  };
  EXPECT_EQ(EFI_SUCCESS, Set(Payload).Status);
  ASSERT_EQ(1u, Platform->WriteImages.size());
  EXPECT_TRUE(std::vector<UINT8>(Checked.begin() + kFakeImageOffset, Checked.end()) ==
              Platform->WriteImages[0].Bytes)
      << "the flash received bytes that were not checked";
  EXPECT_EQ(0x00010002u, Descriptor().Version);
  ExpectStored(
      StateBytes(1, 0x00010002, 0x00010002, LAST_ATTEMPT_STATUS_SUCCESS, PD_RESULT_SUCCEEDED));
}

// A SetImage entered while one runs, from its Progress callback, is refused and changes nothing:
// the update that runs writes and records its own payload.
TEST_F(ImageUpdateTest, ASetImageEnteredWhileOneRunsIsRefused) {
  const std::vector<UINT8> Other = FakeSignedPayload(0x00010007);
  EFI_STATUS NestedStatus = EFI_SUCCESS;
  std::string NestedReason;
  unsigned NestedStores = 0;
  DuringProgress = [&] {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = Fmp();
    CHAR16 *AbortReason = nullptr;
    const unsigned Stores = Variables.SetVariableCalls;
    NestedStatus = Interface->SetImage(Interface, 1, Other.data(), Other.size(), nullptr, nullptr,
                                       &AbortReason);
    NestedStores = Variables.SetVariableCalls - Stores;
    NestedReason = TakeAbortReason(AbortReason);
  };
  EXPECT_EQ(EFI_SUCCESS, Set(0x00010002).Status);
  EXPECT_EQ(EFI_ABORTED, NestedStatus);
  EXPECT_EQ("TI PD: an update of this device is already running", NestedReason);
  EXPECT_EQ(0u, NestedStores) << "the refused call wrote the update state";
  ASSERT_EQ(1u, Platform->WriteImages.size());
  EXPECT_EQ(0x00010002u, Platform->WriteImages[0].Version);
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(0x00010002u, After.Version);
  EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
  ExpectStored(
      StateBytes(1, 0x00010002, 0x00010002, LAST_ATTEMPT_STATUS_SUCCESS, PD_RESULT_SUCCEEDED));
  // Once it has returned, the next call is taken.
  EXPECT_EQ(EFI_SUCCESS, Set(0x00010007).Status);
}

// Without pool memory for its copy, a payload is not even checked.
TEST_F(ImageUpdateTest, WithoutMemoryForACopyNothingIsCheckedOrWritten) {
  FakeAuthentication = {};
  Platform->AllocatePoolResult = EFI_OUT_OF_RESOURCES;
  const Answer Refused = Set(0x00010002);
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, Refused.Status);
  EXPECT_EQ("<NULL>", Refused.AbortReason) << "there is no memory for it either";
  EXPECT_EQ(0u, FakeAuthentication.Count);
  EXPECT_TRUE(Platform->WriteImages.empty());
  EXPECT_TRUE(ProgressCalls.empty());
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_INSUFFICIENT_RESOURCES, After.LastAttemptStatus);
  // With memory for the copy but none for the reason's text.
  Platform->AllocatePoolResult = EFI_SUCCESS;
  Platform->AllocatePoolFailsFrom = Platform->AllocatePoolCalls + 1;
  EXPECT_EQ(EFI_OUT_OF_RESOURCES, Set(0x00010002).Status);
}

TEST_F(ImageUpdateTest, ThePdDriversFailureIsADeviceErrorAndNoUpdate) {
  Flash.WriteImageResult = FALSE; // the PD driver answers EFI_ABORTED
  const Answer Failed = Set(0x00010002);
  EXPECT_EQ(EFI_DEVICE_ERROR, Failed.Status);
  EXPECT_EQ("TI PD: the PD driver did not write the image: Aborted", Failed.AbortReason);
  EXPECT_EQ(1u, Platform->WriteImages.size());
  EXPECT_EQ((std::vector<UINTN>{1}), ProgressCalls);
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL, After.LastAttemptStatus);
  ExpectStored(
      StateBytes(0, 0, 0x00010002, LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL, PD_RESULT_FAILED));
}

// The attempt is stored before its image reaches the flash: when it cannot be, as when the
// variable store is full, nothing is written and SetImage says why.
TEST_F(ImageUpdateTest, AnAttemptThatCannotBeStoredReachesNoFlash) {
  const struct {
    EFI_STATUS Failure;
    const char *Reason;
  } Cases[] = {
      {EFI_OUT_OF_RESOURCES,
       "TI PD: the update state cannot be stored (Out of Resources): nothing was written"},
      {EFI_DEVICE_ERROR,
       "TI PD: the update state cannot be stored (Device Error): nothing was written"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Reason);
    Variables.SetVariableFailsFrom = Variables.SetVariableCalls + 1;
    Variables.SetVariableFailure = Case.Failure;
    const Answer Refused = Set(0x00010002);
    EXPECT_EQ(EFI_ABORTED, Refused.Status);
    EXPECT_EQ(Case.Reason, Refused.AbortReason);
    EXPECT_TRUE(Platform->WriteImages.empty()) << "the image reached the flash";
    EXPECT_TRUE(Flash.NextVersionCalls.empty());
    EXPECT_TRUE(ProgressCalls.empty());
    EXPECT_EQ(nullptr, StoredState());
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
    EXPECT_EQ(kDeviceVersion, After.Version);
    EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
    EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL, After.LastAttemptStatus);
    Variables.SetVariableFailsFrom = 0;
    Reset();
    EXPECT_EQ(kDeviceVersion, Descriptor().Version);
  }
}

// --- The state across resets ---------------------------------------------------------------------

TEST_F(ImageUpdateTest, TheAppliedVersionAndTheLastAttemptSurviveAReset) {
  EXPECT_EQ(EFI_SUCCESS, Set(0x00010003).Status);
  EXPECT_EQ(EFI_ABORTED, Set(0x00010002).Status);
  Reset();
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(0x00010003u, After.Version);
  EXPECT_EQ("1.3", Narrow(After.VersionName));
  EXPECT_EQ(0x00010003u, After.LowestSupportedImageVersion);
  EXPECT_EQ(0x00010002u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION, After.LastAttemptStatus);
  EXPECT_EQ(IMAGE_UPDATABLE_INVALID_OLD, Check(0x00010002).ImageUpdatable);
  EXPECT_EQ(IMAGE_UPDATABLE_VALID, Check(0x00010003).ImageUpdatable);
}

TEST_F(ImageUpdateTest, ARefusalBeforeAnyUpdateSurvivesAResetWithTheDevicesVersion) {
  EXPECT_EQ(EFI_SECURITY_VIOLATION, Set(Signed(0x00020000, PayloadVerdict::BadSignature)).Status);
  Reset();
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(0x00020000u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, After.LastAttemptStatus);
}

// A variable that holds no record the driver trusts means "never updated": it is deleted, and the
// next attempt writes the driver's own record with the driver's own attributes. One that cannot
// be read at all is left alone.
TEST_F(ImageUpdateTest, IgnoresAndReplacesAStateVariableItDoesNotTrust) {
  const UINT32 NvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  const std::vector<UINT8> Trusted = StateBytes(1, 0x00030000, 0x00030000, 0);
  struct Garbled {
    const char *What;
    UINT32 Attributes;
    std::function<void(std::vector<UINT8> &)> Change;
  };
  const Garbled Cases[] = {
      {"one byte short", NvBs, [](auto &Bytes) { Bytes.pop_back(); }},
      {"one byte long", NvBs, [](auto &Bytes) { Bytes.push_back(0); }},
      {"empty", NvBs, [](auto &Bytes) { Bytes.clear(); }},
      {"another signature", NvBs, [](auto &Bytes) { Bytes[0] ^= 0x20; }},
      {"a later revision", NvBs, [](auto &Bytes) { Bytes[4] = 4; }},
      {"revision 1 at today's size", NvBs, [](auto &Bytes) { Bytes[4] = 1; }},
      {"revision 2 at today's size", NvBs, [](auto &Bytes) { Bytes[4] = 2; }},
      {"a result owed of no kind", NvBs, [](auto &Bytes) { Bytes[40] = 4; }},
      {"a result owed unsettled without a pending attempt", NvBs,
       [](auto &Bytes) { Bytes[40] = PD_RESULT_UNSETTLED; }},
      {"Applied 2", NvBs, [](auto &Bytes) { Bytes[8] = 2; }},
      {"a version without Applied", NvBs, [](auto &Bytes) { Bytes[8] = 0; }},
      {"runtime access", NvBs | EFI_VARIABLE_RUNTIME_ACCESS, [](auto &) {}},
      {"volatile", EFI_VARIABLE_BOOTSERVICE_ACCESS, [](auto &) {}},
  };
  for (const Garbled &Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::vector<UINT8> Bytes = Trusted;
    Case.Change(Bytes);
    Variables.Variables.clear();
    if (!Bytes.empty()) {
      Variables.Put(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, Case.Attributes,
                    Bytes);
    }
    Reset();
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor();
    EXPECT_EQ(kDeviceVersion, After.Version);
    EXPECT_EQ(0u, After.LastAttemptVersion);
    EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, After.LastAttemptStatus);
    EXPECT_EQ(nullptr, StoredState()) << "the untrusted variable stays";
    EXPECT_EQ(EFI_SECURITY_VIOLATION, Set(Signed(0x00020000, PayloadVerdict::BadSignature)).Status);
    ExpectStored(StateBytes(0, 0, 0x00020000, LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR));
  }

  // The same record, intact, is trusted.
  Variables.Put(PD_UPDATE_STATE_VARIABLE_NAME, PD_UPDATE_STATE_VARIABLE_GUID, NvBs, Trusted);
  Reset();
  EXPECT_EQ(0x00030000u, Descriptor().Version);

  // A read that fails for another reason deletes nothing.
  Variables.GetVariableResult = EFI_DEVICE_ERROR;
  Reset();
  EXPECT_EQ(kDeviceVersion, Descriptor().Version);
  ExpectStored(Trusted);
}

// --- Two controllers ---------------------------------------------------------------------------

// A platform of two controllers: image 1 is controller 0's, image 2 controller 1's. Each image has
// its own version, floor, last attempt and record, and its payload goes to its own controller.
class TwoImageUpdateTest : public ImageUpdateTest {
protected:
  void SetUp() override {
    ImageUpdateTest::SetUp();
    GiveSecondController();
    Boot();
  }

  // What an update of one image must leave alone of the other.
  struct Untouched {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor;
    bool Stored;
    std::vector<UINT8> Record;
    std::vector<UINT8> Running;
    UINT32 RunningVersion;
  };
  Untouched Keep(UINT8 ImageIndex) {
    const VariableStore::Variable *Stored = StoredState(ImageIndex);
    const ControllerFlash &Controller = ImageIndex == 1 ? Flash : SecondFlash;
    return {Descriptor(ImageIndex), Stored != nullptr,
            Stored != nullptr ? Stored->Data : std::vector<UINT8>(), Controller.RunningImage,
            Controller.Running.Version};
  }
  void ExpectUntouched(UINT8 ImageIndex, const Untouched &Before) {
    SCOPED_TRACE(testing::Message() << "image " << unsigned(ImageIndex) << " left alone");
    const Untouched Now = Keep(ImageIndex);
    EXPECT_EQ(0, std::memcmp(&Before.Descriptor, &Now.Descriptor, sizeof(Now.Descriptor)));
    EXPECT_EQ(Before.Stored, Now.Stored);
    EXPECT_EQ(Before.Record, Now.Record);
    EXPECT_TRUE(Before.Running == Now.Running);
    EXPECT_EQ(Before.RunningVersion, Now.RunningVersion);
    const ControllerFlash &Controller = ImageIndex == 1 ? Flash : SecondFlash;
    EXPECT_TRUE(Controller.NextVersionCalls.empty()) << "its controller was given a version";
  }
};

// The payload of an image goes to UpdateImage with Target index - 1; that image alone takes the
// count as its version and floor, records the attempt in its own variable, and keeps it across a
// reset; the other image's version, floor, record and controller are what they were.
TEST_F(TwoImageUpdateTest, AnUpdateOfOneImageLeavesTheOtherAlone) {
  for (const UINT8 ImageIndex : {UINT8(1), UINT8(2)}) {
    SCOPED_TRACE(testing::Message() << "image " << unsigned(ImageIndex));
    Variables.Variables.clear();
    Flash = ControllerFlash();
    SecondFlash = ControllerFlash();
    Reset();
    const UINT8 Other = ImageIndex == 1 ? 2 : 1;
    const Untouched Before = Keep(Other);

    EXPECT_EQ(IMAGE_UPDATABLE_VALID, Check(Signed(0x00010005), ImageIndex).ImageUpdatable);
    const Answer Applied = Set(Signed(0x00010005), ImageIndex);
    EXPECT_EQ(EFI_SUCCESS, Applied.Status);
    EXPECT_EQ("<NULL>", Applied.AbortReason);
    ASSERT_EQ(1u, Platform->WriteImages.size());
    EXPECT_EQ(UINTN(ImageIndex - 1), Platform->WriteImages[0].Target);
    EXPECT_EQ(0x00010005u, Platform->WriteImages[0].Version);
    const ControllerFlash &Written = ImageIndex == 1 ? Flash : SecondFlash;
    EXPECT_EQ(0x00010005u, Written.Running.Version);
    EXPECT_EQ((std::vector<UINT32>{0x00010005, PD_FLASH_VERSION_UNKNOWN}),
              Written.NextVersionCalls);

    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor(ImageIndex);
    EXPECT_EQ(0x00010005u, After.Version);
    EXPECT_EQ(0x00010005u, After.LowestSupportedImageVersion);
    EXPECT_EQ(0x00010005u, After.LastAttemptVersion);
    EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, After.LastAttemptStatus);
    const VariableStore::Variable *Record = StoredState(ImageIndex);
    ASSERT_NE(nullptr, Record);
    EXPECT_EQ(
        StateBytes(1, 0x00010005, 0x00010005, LAST_ATTEMPT_STATUS_SUCCESS, PD_RESULT_SUCCEEDED),
        Record->Data);
    ExpectUntouched(Other, Before);

    // Each floor is its own: the other image still takes what this one now refuses.
    EXPECT_EQ(IMAGE_UPDATABLE_INVALID_OLD, Check(Signed(0x00010004), ImageIndex).ImageUpdatable);
    EXPECT_EQ(IMAGE_UPDATABLE_VALID, Check(Signed(0x00010004), Other).ImageUpdatable);

    Flash.NextVersionCalls.clear();
    SecondFlash.NextVersionCalls.clear();
    Reset();
    EXPECT_EQ(0x00010005u, Descriptor(ImageIndex).Version) << "after a reset";
    EXPECT_EQ(0x00010005u, Descriptor(ImageIndex).LastAttemptVersion) << "after a reset";
    EXPECT_EQ(kDeviceVersion, Descriptor(Other).Version) << "after a reset";
    EXPECT_EQ(0u, Descriptor(Other).LastAttemptVersion) << "after a reset";
  }
}

// A refused payload is recorded on the image it was given for, and nothing reaches either
// controller.
TEST_F(TwoImageUpdateTest, ARefusalIsRecordedOnItsOwnImage) {
  struct Refused {
    const char *Name;
    CallPayload Payload;
    EFI_STATUS Status;
    UINT32 LastAttemptStatus;
    UINT32 LastAttemptVersion;
  };
  const Refused Cases[] = {
      {"a rollback", Signed(0x00010000), EFI_ABORTED, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION,
       0x00010000},
      {"a bad signature", Signed(0x00020000, PayloadVerdict::BadSignature), EFI_SECURITY_VIOLATION,
       LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, 0x00020000},
  };
  for (const UINT8 ImageIndex : {UINT8(1), UINT8(2)}) {
    for (const Refused &Case : Cases) {
      SCOPED_TRACE(testing::Message() << Case.Name << " for image " << unsigned(ImageIndex));
      Variables.Variables.clear();
      Reset();
      const UINT8 Other = ImageIndex == 1 ? 2 : 1;
      const Untouched Before = Keep(Other);
      EXPECT_EQ(Case.Status, Set(Case.Payload, ImageIndex).Status);
      EXPECT_TRUE(Platform->WriteImages.empty());
      const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor(ImageIndex);
      EXPECT_EQ(Case.LastAttemptVersion, After.LastAttemptVersion);
      EXPECT_EQ(Case.LastAttemptStatus, After.LastAttemptStatus);
      EXPECT_EQ(kDeviceVersion, After.Version);
      const VariableStore::Variable *Record = StoredState(ImageIndex);
      ASSERT_NE(nullptr, Record);
      EXPECT_EQ(StateBytes(0, 0, Case.LastAttemptVersion, Case.LastAttemptStatus), Record->Data);
      ExpectUntouched(Other, Before);
    }
  }
}

// An index beyond the two images names none: refused, unrecorded, unread, and the reason names
// both images.
TEST_F(TwoImageUpdateTest, AnIndexOfNoImageIsRefusedUnrecorded) {
  for (const UINT8 ImageIndex : {UINT8(0), UINT8(3), UINT8(255)}) {
    SCOPED_TRACE(testing::Message() << "image " << unsigned(ImageIndex));
    FakeAuthentication = {};
    const Verdict Checked = Check(Signed(0x00010005), ImageIndex);
    EXPECT_EQ(EFI_INVALID_PARAMETER, Checked.Status);
    EXPECT_EQ(IMAGE_UPDATABLE_INVALID_TYPE, Checked.ImageUpdatable);
    const Answer Refused = Set(Signed(0x00010005), ImageIndex);
    EXPECT_EQ(EFI_INVALID_PARAMETER, Refused.Status);
    EXPECT_EQ("TI PD: there is no image " + std::to_string(ImageIndex) +
                  " on this device, only images 1 and 2",
              Refused.AbortReason);
    EXPECT_EQ(0u, FakeAuthentication.Count);
    EXPECT_EQ(0u, Variables.SetVariableCalls);
    EXPECT_TRUE(Platform->WriteImages.empty());
  }
}

// The second controller's driver fails the write and the controller keeps its image: image 2's
// attempt failed, image 1 is untouched.
TEST_F(TwoImageUpdateTest, AFailedWriteOfTheSecondControllerIsImage2sAlone) {
  const Untouched Before = Keep(1);
  SecondFlash.WriteImageResult = FALSE;
  EXPECT_EQ(EFI_DEVICE_ERROR, Set(Signed(0x00010005), 2).Status);
  ASSERT_EQ(1u, Platform->WriteImages.size());
  EXPECT_EQ(1u, Platform->WriteImages[0].Target);
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = Descriptor(2);
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(0x00010005u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL, After.LastAttemptStatus);
  ExpectUntouched(1, Before);
}

} // namespace

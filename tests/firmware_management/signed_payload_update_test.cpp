// CheckImage and SetImage on real payloads: mkeficapsule's capsules of the fixtures' image, signed
// at build time with the capsule test key that the driver trusts or with a foreign key, one made
// without authentication, and signed ones changed afterwards (make-payload-fixtures). Nothing is
// fake: the PD driver and the firmware-management driver with its payload authentication are the
// host build's (signed_payload_update_tests) or the shipped images as the PE loader maps them
// (fmp_image_loader), on the simulated platform. Each payload is an exact-size vector, so that a
// read past its end shows under the sanitizers and valgrind.
#include "firmware_management_under_test.h"
#include "payload_fixtures.h"
#include "published_fmp.h"

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

using namespace payload_fixtures;

namespace {

constexpr UINT32 kDeviceVersion = 0x00010001; // the PD driver's numbers 1.1
constexpr UINTN kImageSize = 0x20000;

UINT8 PdImageToken;
UINT8 FmpImageToken;

Bytes Fixture(const std::string &Name) {
  static std::map<std::string, Bytes> Read;
  auto Found = Read.find(Name);
  if (Found == Read.end()) {
    const Bytes Data = ReadFile(std::string(PD_PAYLOAD_FIXTURES_DIR) + "/" + Name);
    EXPECT_FALSE(Data.empty()) << "fixture " << Name << " missing in " PD_PAYLOAD_FIXTURES_DIR;
    Found = Read.emplace(Name, Data).first;
  }
  return Found->second;
}

// The payload that firmware hands to SetImage for the capsule file Name.
Bytes Payload(const std::string &Name) {
  const Bytes Taken = CapsulePayload(Fixture(Name));
  EXPECT_FALSE(Taken.empty()) << Name << " is not a capsule of one FMP payload";
  return Taken;
}

size_t ImageStart(const Bytes &Signed) {
  return kCountSize + ReadUint32(Signed, kLengthOffset);
}

// A signed payload of the capsule file Name, changed after signing.
Bytes Changed(const std::string &Name, const std::function<void(Bytes &)> &Change) {
  Bytes Copy = Payload(Name);
  Change(Copy);
  return Copy;
}

// Text with "{size}" replaced by Size, its thousands grouped as the driver's AbortReason groups
// them.
std::string WithSize(const std::string &Text, size_t Size) {
  std::string Digits = std::to_string(Size);
  for (size_t Comma = Digits.size(); Comma > 3; Comma -= 3) {
    Digits.insert(Comma - 3, ",");
  }
  const size_t At = Text.find("{size}");
  return At == std::string::npos ? Text : Text.substr(0, At) + Digits + Text.substr(At + 6);
}

std::vector<UINTN> ProgressCalls;

EFI_STATUS EFIAPI RecordProgress(UINTN Completion) {
  ProgressCalls.push_back(Completion);
  return EFI_SUCCESS;
}

// Both drivers on a simulated platform whose variables and flash outlive it, the PD driver first.
class SignedPayloadTest : public testing::Test {
protected:
  void SetUp() override {
    ProgressCalls.clear();
    Platform = std::make_unique<FmpPlatform>(Variables, &Flash);
    Boot();
  }
  void TearDown() override {
    EXPECT_TRUE(Platform->Pool.empty()) << Platform->Pool.size() << " pool allocations not freed";
    EXPECT_EQ(0u, Platform->EventsClosedDuringNotification);
  }

  void Boot() {
    ASSERT_EQ(EFI_SUCCESS, DriverEntryUnderTest()(&PdImageToken, Platform->SystemTable()));
    ASSERT_EQ(EFI_SUCCESS,
              FirmwareManagementEntryUnderTest()(&FmpImageToken, Platform->SystemTable()));
    ASSERT_NE(nullptr, PublishedFmp(*Platform));
  }
  // A new platform over the same variables and flash, as after a reset, booted again.
  void Reset() {
    EXPECT_TRUE(Platform->Pool.empty());
    Platform.reset(); // one platform at a time: the old one goes first
    Platform = std::make_unique<FmpPlatform>(Variables, &Flash);
    Boot();
  }

  struct Verdict {
    EFI_STATUS Status;
    UINT32 ImageUpdatable;
  };
  Verdict Check(const Bytes &Payload) {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(*Platform);
    UINT32 ImageUpdatable = 0xAAAAAAAA;
    const EFI_STATUS Status =
        Interface->CheckImage(Interface, 1, Payload.data(), Payload.size(), &ImageUpdatable);
    return {Status, ImageUpdatable};
  }

  struct Answer {
    EFI_STATUS Status;
    std::string AbortReason;
  };
  Answer Set(const Bytes &Payload,
             EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress = RecordProgress) {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = PublishedFmp(*Platform);
    CHAR16 *AbortReason = (CHAR16 *)&Payload; // anything but NULL: SetImage must set it
    const EFI_STATUS Status = Interface->SetImage(Interface, 1, Payload.data(), Payload.size(),
                                                  nullptr, Progress, &AbortReason);
    return {Status, TakeAbortReason(*Platform, AbortReason)};
  }

  // The flash received the fixtures' image, exactly, once for each applied payload, with the
  // payload's count as its version: from the driver's copy of the payload, never from the
  // caller's buffer.
  void ExpectWritten(const Bytes &Payload, size_t Writes) {
    ASSERT_EQ(Writes, Platform->WriteImages.size());
    const WriteImageCall &Last = Platform->WriteImages.back();
    EXPECT_EQ(0u, Last.Target);
    const UINT8 *Handed = (const UINT8 *)Last.Image;
    EXPECT_TRUE(Handed + Last.ImageSize <= Payload.data() ||
                Handed >= Payload.data() + Payload.size())
        << "the flash was handed the caller's buffer";
    UINT64 Count;
    std::memcpy(&Count, Payload.data(), sizeof(Count));
    EXPECT_EQ(Count, Last.Version);
    ASSERT_EQ(kImageSize, Last.ImageSize);
    EXPECT_TRUE(Fixture("image.bin") == Last.Bytes)
        << "the flash received other bytes than the signed image";
  }

  VariableStore Variables;
  ControllerFlash Flash;
  std::unique_ptr<FmpPlatform> Platform;
};

// --- One payload on a device at its own version 1.1 -------------------------------------------

struct PayloadCase {
  const char *Name;
  std::function<Bytes()> Payload;
  EFI_STATUS CheckImageStatus;
  UINT32 ImageUpdatable;
  EFI_STATUS SetImageStatus; // EFI_SUCCESS: applied
  const char *AbortReason;   // "<NULL>" when applied; "{size}" stands for the payload's size
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
};

void PrintTo(const PayloadCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

const PayloadCase kPayloads[] = {
    {"AuthenticVersion2_0", [] { return Payload("trusted-131072.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_VALID, EFI_SUCCESS, "<NULL>", 0x00020000, LAST_ATTEMPT_STATUS_SUCCESS},
    {"EqualCountAppliesAgain", [] { return Payload("trusted-65537.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_VALID, EFI_SUCCESS, "<NULL>", kDeviceVersion, LAST_ATTEMPT_STATUS_SUCCESS},
    {"FirstImageByteChanged",
     [] { return Changed("trusted-131072.cap", [](Bytes &P) { P[ImageStart(P)] ^= 0x01; }); },
     EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, EFI_SECURITY_VIOLATION,
     "TI PD: the image or its count is not what was signed", 0x00020000,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR},
    {"LastImageByteChanged",
     [] { return Changed("trusted-131072.cap", [](Bytes &P) { P.back() ^= 0x80; }); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, EFI_SECURITY_VIOLATION,
     "TI PD: the image or its count is not what was signed", 0x00020000,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR},
    // The count is signed with the image: 1.1's signature does not make it 2.0.
    {"CountRaisedAfterSigning",
     [] {
       return Changed("trusted-65537.cap", [](Bytes &P) {
         const UINT64 Raised = 0x00020000;
         std::memcpy(P.data(), &Raised, sizeof(Raised));
       });
     },
     EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, EFI_SECURITY_VIOLATION,
     "TI PD: the image or its count is not what was signed", 0x00020000,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR},
    // The last byte of the SignedData is the last of its RSA signature.
    {"SignatureByteChanged",
     [] { return Changed("trusted-131072.cap", [](Bytes &P) { P[ImageStart(P) - 1] ^= 0x01; }); },
     EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, EFI_SECURITY_VIOLATION,
     "TI PD: the capsule's signature does not verify", 0x00020000,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR},
    {"ForeignKey", [] { return Payload("foreign-7.cap"); }, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
     EFI_SECURITY_VIOLATION, "TI PD: capsule signed by an untrusted certificate", 7,
     LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR},
    {"ImageOneByteShort", [] { return Payload("short-image.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, EFI_INVALID_PARAMETER,
     "TI PD: the payload of {size} bytes holds no image of 131,072 bytes", 1,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT},
    {"ImageOneByteLong", [] { return Payload("long-image.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, EFI_INVALID_PARAMETER,
     "TI PD: the payload of {size} bytes holds no image of 131,072 bytes", 1,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT},
    // Without authentication the payload is the image alone: its first bytes are read as the
    // header, and the pattern's give a count above 32 bits (no version recorded) and a
    // certificate length far past the payload.
    {"Unsigned",
     [] {
       const Bytes Unsigned = Payload("unsigned.cap");
       EXPECT_TRUE(Fixture("image.bin") == Unsigned) << "the payload is not the image alone";
       return Unsigned;
     },
     EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, EFI_INVALID_PARAMETER,
     "TI PD: the payload's certificate length does not fit the payload", 0,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT},
    {"CountBelowTheVersion", [] { return Payload("trusted-2.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID_OLD, EFI_ABORTED,
     "TI PD: capsule version 2 is older than the current version 65537", 2,
     LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
    {"CountOf2To32", [] { return Payload("trusted-4294967296.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, EFI_ABORTED,
     "TI PD: capsule count 4294967296 is above the largest version, 4294967295", 0,
     LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
    {"CountOfAll64Bits", [] { return Payload("trusted-18446744073709551615.cap"); }, EFI_SUCCESS,
     IMAGE_UPDATABLE_INVALID, EFI_ABORTED,
     "TI PD: capsule count 18446744073709551615 is above the largest version, 4294967295", 0,
     LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
};

class SignedPayloadCaseTest : public SignedPayloadTest,
                              public testing::WithParamInterface<PayloadCase> {
protected:
  bool Applies() const { return GetParam().SetImageStatus == EFI_SUCCESS; }
  UINT32 VersionAfter() const { return Applies() ? GetParam().LastAttemptVersion : kDeviceVersion; }

  // GetImageInfo's version and last attempt after SetImage, and again after a reset: the state
  // variable kept them.
  void ExpectRecorded() {
    const PayloadCase &Case = GetParam();
    for (const bool AfterReset : {false, true}) {
      SCOPED_TRACE(AfterReset ? "after a reset" : "after SetImage");
      if (AfterReset) {
        Reset();
      }
      const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = ReadDescriptor(*Platform);
      EXPECT_EQ(VersionAfter(), After.Version);
      EXPECT_EQ(VersionAfter(), After.LowestSupportedImageVersion);
      EXPECT_EQ(Case.LastAttemptVersion, After.LastAttemptVersion);
      EXPECT_EQ(Case.LastAttemptStatus, After.LastAttemptStatus);
    }
  }
};

TEST_P(SignedPayloadCaseTest, CheckImageAnswersAndRecordsNothing) {
  const PayloadCase &Case = GetParam();
  const Verdict Checked = Check(Case.Payload());
  EXPECT_EQ(Case.CheckImageStatus, Checked.Status);
  EXPECT_EQ(Case.ImageUpdatable, Checked.ImageUpdatable);
  EXPECT_EQ(0u, Variables.SetVariableCalls);
  EXPECT_TRUE(Platform->WriteImages.empty());
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = ReadDescriptor(*Platform);
  EXPECT_EQ(kDeviceVersion, After.Version);
  EXPECT_EQ(0u, After.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, After.LastAttemptStatus);
}

TEST_P(SignedPayloadCaseTest, SetImageWithProgress) {
  const PayloadCase &Case = GetParam();
  const Bytes Payload = Case.Payload();
  const Answer Answered = Set(Payload);
  EXPECT_EQ(Case.SetImageStatus, Answered.Status);
  EXPECT_EQ(WithSize(Case.AbortReason, Payload.size()), Answered.AbortReason);
  if (Applies()) {
    EXPECT_EQ((std::vector<UINTN>{1, 100}), ProgressCalls);
    ExpectWritten(Payload, 1);
  } else {
    EXPECT_TRUE(ProgressCalls.empty());
    EXPECT_TRUE(Platform->WriteImages.empty()) << "something reached the flash";
  }
  ExpectRecorded();
}

// Firmware may give no Progress: the same answer, the same bytes written, the same record.
TEST_P(SignedPayloadCaseTest, SetImageWithoutProgress) {
  const PayloadCase &Case = GetParam();
  const Bytes Payload = Case.Payload();
  const Answer Answered = Set(Payload, nullptr);
  EXPECT_EQ(Case.SetImageStatus, Answered.Status);
  EXPECT_EQ(WithSize(Case.AbortReason, Payload.size()), Answered.AbortReason);
  EXPECT_TRUE(ProgressCalls.empty());
  if (Applies()) {
    ExpectWritten(Payload, 1);
  } else {
    EXPECT_TRUE(Platform->WriteImages.empty()) << "something reached the flash";
  }
  ExpectRecorded();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignedPayloadCaseTest, testing::ValuesIn(kPayloads),
                         [](const testing::TestParamInfo<PayloadCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// --- One version space over several payloads ---------------------------------------------------

// The device's own 1.1 applied again, 2.0 applied, then 1.1 and 2 refused as rollbacks and 2.0
// applied again; after a reset 2.0 is still in effect and 1.1 still refused.
TEST_F(SignedPayloadTest, OneVersionSpaceAcrossUpdatesAndAReset) {
  struct Step {
    const char *Capsule;
    bool ResetFirst;
    EFI_STATUS Status;
    UINT32 VersionAfter;
    const char *VersionNameAfter;
    UINT32 LastAttemptStatus;
  };
  const Step Steps[] = {
      {"trusted-65537.cap", false, EFI_SUCCESS, kDeviceVersion, "1.1", LAST_ATTEMPT_STATUS_SUCCESS},
      {"trusted-131072.cap", false, EFI_SUCCESS, 0x00020000, "2.0", LAST_ATTEMPT_STATUS_SUCCESS},
      {"trusted-65537.cap", false, EFI_ABORTED, 0x00020000, "2.0",
       LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
      {"trusted-2.cap", false, EFI_ABORTED, 0x00020000, "2.0",
       LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
      {"trusted-131072.cap", false, EFI_SUCCESS, 0x00020000, "2.0", LAST_ATTEMPT_STATUS_SUCCESS},
      {"trusted-65537.cap", true, EFI_ABORTED, 0x00020000, "2.0",
       LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
      {"trusted-131072.cap", false, EFI_SUCCESS, 0x00020000, "2.0", LAST_ATTEMPT_STATUS_SUCCESS},
  };
  size_t Writes = 0;
  for (const Step &Next : Steps) {
    SCOPED_TRACE(testing::Message() << Next.Capsule << (Next.ResetFirst ? " after a reset" : ""));
    if (Next.ResetFirst) {
      Reset();
      Writes = 0; // the new platform's flash has seen nothing yet
    }
    const Bytes Signed = Payload(Next.Capsule);
    const UINT32 Valid = Next.Status == EFI_SUCCESS ? IMAGE_UPDATABLE_VALID : 0;
    EXPECT_EQ(Valid, Check(Signed).ImageUpdatable & IMAGE_UPDATABLE_VALID);
    EXPECT_EQ(Next.Status, Set(Signed).Status);
    if (Next.Status == EFI_SUCCESS) {
      ExpectWritten(Signed, ++Writes);
    }
    EXPECT_EQ(Writes, Platform->WriteImages.size());
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR After = ReadDescriptor(*Platform);
    EXPECT_EQ(Next.VersionAfter, After.Version);
    EXPECT_EQ(Next.VersionAfter, After.LowestSupportedImageVersion);
    EXPECT_EQ(Next.VersionNameAfter, Narrow(After.VersionName));
    UINT64 Count;
    std::memcpy(&Count, Signed.data(), sizeof(Count));
    EXPECT_EQ(Count, After.LastAttemptVersion);
    EXPECT_EQ(Next.LastAttemptStatus, After.LastAttemptStatus);
  }
}

} // namespace

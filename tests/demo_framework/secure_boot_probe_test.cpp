// The framework's judgement of firmware that must refuse a driver image: a fake boot-services
// table answers LoadImage, StartImage, UnloadImage and LocateHandleBuffer the way a firmware
// might, good or bad, and the verdicts must tell which is which. And the reading of the
// SecureBoot variable, which decides whether refusals are checked at all.
#include "tools/demo_framework/secure_boot_probe.h"

#include "pd/update_protocol.h"
#include "pd/version_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An error, but neither of the two statuses that count as a refusal, EFI_SECURITY_VIOLATION and
// EFI_ACCESS_DENIED.
constexpr EFI_STATUS LoadError = EFI_ERROR_BIT | 1;

// How a firmware answers an image it must refuse, and what the framework must conclude.
struct Behaviour {
  const char *What;
  EFI_STATUS LoadStatus;
  // Independent of LoadStatus, because UEFI lets LoadImage return EFI_SECURITY_VIOLATION together
  // with a valid handle that may be started later.
  bool GivesHandle;
  EFI_STATUS StartStatus; // when a handle was given
  bool StartRuns;         // the image runs, installing both interfaces on a new handle
  EFI_STATUS CountStatus; // LocateHandleBuffer's answer when handles exist or it fails
  // The last three fields are expectations: the results of WasRefused and InstalledNoInterface,
  // and whether the probe must unload the image.
  bool Refused;
  bool NoInterface;
  bool Unloaded;
};

// What the fake services share during one case: the behaviour they act out and counts of what the
// probe did. The test resets it before each case, so the counts start from zero.
struct FakeFirmware {
  const Behaviour *Acting;
  UINTN InterfaceHandles;
  int Starts;
  int Unloads;
  int BuffersHandedOut;
  int BuffersFreed;
  EFI_HANDLE Buffer[4];
};
// Global because boot services are plain function pointers that get no context argument.
FakeFirmware Firmware;
int ImageToken; // the address of this is the image handle the fake hands out

EFI_STATUS EFIAPI FakeLoadImage(BOOLEAN, EFI_HANDLE, VOID *, VOID *, UINTN, EFI_HANDLE *Image) {
  if (Firmware.Acting->GivesHandle) {
    *Image = &ImageToken;
  }
  return Firmware.Acting->LoadStatus;
}
EFI_STATUS EFIAPI FakeStartImage(EFI_HANDLE Image, UINTN *, CHAR16 **) {
  EXPECT_EQ(&ImageToken, Image);
  Firmware.Starts++;
  if (Firmware.Acting->StartRuns) {
    // One new handle carries both interfaces, so a search for either protocol finds one handle.
    // The count rises whatever StartStatus says, which is how a start can run the image and still
    // report an error.
    Firmware.InterfaceHandles++;
  }
  return Firmware.Acting->StartStatus;
}
EFI_STATUS EFIAPI FakeUnloadImage(EFI_HANDLE Image) {
  EXPECT_EQ(&ImageToken, Image);
  Firmware.Unloads++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                         const EFI_GUID *Protocol, VOID *, UINTN *Count,
                                         EFI_HANDLE **Buffer) {
  EXPECT_EQ((EFI_LOCATE_SEARCH_TYPE)ByProtocol, SearchType);
  EXPECT_TRUE(std::memcmp(Protocol, &PD_UPDATE_PROTOCOL_GUID, sizeof(EFI_GUID)) == 0 ||
              std::memcmp(Protocol, &PD_VERSION_PROTOCOL_GUID, sizeof(EFI_GUID)) == 0);
  // A configured failure comes before the empty answer: EFI_NOT_FOUND is the ordinary sign of zero
  // handles, while another error means that the number is unknown.
  if (Firmware.Acting->CountStatus != EFI_SUCCESS) {
    return Firmware.Acting->CountStatus;
  }
  if (Firmware.InterfaceHandles == 0) {
    return EFI_NOT_FOUND;
  }
  *Count = Firmware.InterfaceHandles;
  *Buffer = Firmware.Buffer;
  // Counted only when a buffer is really returned, so the test can demand one FreePool call for
  // each.
  Firmware.BuffersHandedOut++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeFreePool(VOID *Buffer) {
  EXPECT_EQ(Firmware.Buffer, Buffer);
  Firmware.BuffersFreed++;
  return EFI_SUCCESS;
}

EFI_BOOT_SERVICES FakeBootServices() {
  EFI_BOOT_SERVICES Services{};
  Services.LoadImage = FakeLoadImage;
  Services.StartImage = FakeStartImage;
  Services.UnloadImage = FakeUnloadImage;
  Services.LocateHandleBuffer = FakeLocateHandleBuffer;
  Services.FreePool = FakeFreePool;
  return Services;
}

// Refusal and absence of interfaces are separate verdicts, and a caller needs both. The start that
// runs the image but reports EFI_SECURITY_VIOLATION counts as refused, yet it left an interface
// behind. An image that started successfully is not unloaded, and handles that cannot be counted
// are not taken as proof that there are none.
TEST(SecureBootProbe, TellsARefusalFromAnImageThatRanOrFailedOtherwise) {
  const Behaviour Cases[] = {
      {"refused at load, handle kept for a later start", EFI_SECURITY_VIOLATION, true,
       EFI_SECURITY_VIOLATION, false, EFI_SUCCESS, true, true, true},
      {"refused at load, no handle", EFI_SECURITY_VIOLATION, false, EFI_SUCCESS, false, EFI_SUCCESS,
       true, true, false},
      {"access denied at load", EFI_ACCESS_DENIED, false, EFI_SUCCESS, false, EFI_SUCCESS, true,
       true, false},
      {"handle given, start denied", EFI_ACCESS_DENIED, true, EFI_ACCESS_DENIED, false, EFI_SUCCESS,
       true, true, true},
      {"loaded and started: no enforcement", EFI_SUCCESS, true, EFI_SUCCESS, true, EFI_SUCCESS,
       false, false, false},
      {"refused at load, but started all the same", EFI_SECURITY_VIOLATION, true, EFI_SUCCESS, true,
       EFI_SUCCESS, false, false, false},
      {"a start that runs the image and reports a failure", EFI_SECURITY_VIOLATION, true,
       EFI_SECURITY_VIOLATION, true, EFI_SUCCESS, true, false, true},
      {"a load error that is no security status", LoadError, false, EFI_SUCCESS, false, EFI_SUCCESS,
       false, true, false},
      {"a start error that is no security status", EFI_SECURITY_VIOLATION, true,
       EFI_INVALID_PARAMETER, false, EFI_SUCCESS, false, true, true},
      {"handles cannot be counted", EFI_SECURITY_VIOLATION, false, EFI_SUCCESS, false,
       EFI_OUT_OF_RESOURCES, true, false, false},
  };
  for (const Behaviour &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Firmware = FakeFirmware{};
    Firmware.Acting = &Case;
    EFI_BOOT_SERVICES Services = FakeBootServices();
    UINT8 Bytes[16] = {};
    RefusedImageLoad Load{};
    TryRefusedImage(&Services, nullptr, LoadedFile{Bytes, sizeof(Bytes)}, &Load);
    EXPECT_EQ(Case.LoadStatus, Load.LoadStatus);
    EXPECT_EQ(Case.GivesHandle, Load.HandleReturned);
    // A returned handle is started whatever the load status was; only that shows whether a refusal
    // at load also holds at start.
    EXPECT_EQ(Case.GivesHandle ? 1 : 0, Firmware.Starts);
    EXPECT_EQ(Case.Refused, WasRefused(Load));
    EXPECT_EQ(Case.NoInterface, InstalledNoInterface(Load));
    EXPECT_EQ(Case.Unloaded ? 1 : 0, Firmware.Unloads);
    EXPECT_EQ(Firmware.BuffersHandedOut, Firmware.BuffersFreed);
    EXPECT_EQ(sizeof(Bytes), Load.FileSize);
  }
}

TEST(SecureBootProbe, AFileThatWasNotReadIsNoRefusal) {
  RefusedImageLoad Load{};
  // A refused load without a handle counts as a refusal in the table above, so here the read
  // status alone turns the verdict.
  Load.ReadStatus = EFI_NOT_FOUND;
  Load.LoadStatus = EFI_SECURITY_VIOLATION;
  EXPECT_FALSE(WasRefused(Load));
}

// What GetVariable answers for SecureBoot, and whether that is enforcement.
struct VariableCase {
  const char *What;
  EFI_STATUS Status;
  UINTN Size;
  UINT8 Value;
  bool Enforced;
};
// The row FakeGetVariable answers from; it has to be set before ReadSecureBootState is called.
const VariableCase *Answer;

EFI_STATUS EFIAPI FakeGetVariable(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes,
                                  UINTN *Size, VOID *Data) {
  EXPECT_EQ(std::u16string(u"SecureBoot"), std::u16string(Name));
  const EFI_GUID Global = {
      0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  EXPECT_EQ(0, std::memcmp(&Global, Vendor, sizeof(Global)));
  // The reader must offer room for at least two bytes, or the two-byte row could not be delivered
  // as data.
  EXPECT_GE(*Size, Answer->Size);
  // On an error neither Size nor Data is touched. The row without a variable still expects a size
  // of 0, so the reader has to report that itself.
  if (!EfiIsError(Answer->Status)) {
    *Attributes = 6; // boot-service and run-time access
    std::memset(Data, Answer->Value, Answer->Size);
    *Size = Answer->Size;
  }
  return Answer->Status;
}

// Both size and value count: the two-byte row has 1 in each byte and is still not enforcement, and
// neither is a single byte of 2.
TEST(SecureBootProbe, EnforcedOnlyWhenTheVariableIsTheOneByteOne) {
  const VariableCase Cases[] = {
      {"user mode", EFI_SUCCESS, 1, 1, true},
      {"setup mode", EFI_SUCCESS, 1, 0, false},
      {"no such variable", EFI_NOT_FOUND, 0, 0, false},
      {"two bytes", EFI_SUCCESS, 2, 1, false},
      {"a value other than 1", EFI_SUCCESS, 1, 2, false},
  };
  for (const VariableCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    Answer = &Case;
    EFI_RUNTIME_SERVICES Services{};
    Services.GetVariable = FakeGetVariable;
    const SecureBootState State = ReadSecureBootState(&Services);
    EXPECT_EQ(Case.Status, State.VariableStatus);
    EXPECT_EQ(Case.Size, State.Size);
    EXPECT_EQ(Case.Enforced, State.Enforced);
  }
}

} // namespace

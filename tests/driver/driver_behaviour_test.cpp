// The driver's behaviour as the platform and the update framework see it: DriverEntry against a
// simulated platform, then all nine operations called through the interface records that it
// installed, with the UEFI calling convention. The same suite runs against the host build and
// against the shipped image mapped by the PE loader.
#include "byte_checks.h"
#include "driver_under_test.h"
#include "fake_platform.h"
#include "tests/support/guid_from_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace {

// 128 KiB, the one size that UpdateImage accepts; the sizes one byte below and above it are
// refused.
constexpr UINTN kImageSize = 0x20000;
constexpr EFI_STATUS kWarning = 1; // a status without the error bit

// The GUIDs are spelled out here instead of being taken from the driver's headers, so a GUID
// changed there makes these tests fail.
const EFI_GUID kUpdateGuid = GuidFromText("A75BEEC0-D4FE-42C3-A05E-BAD4BEF95307");
const EFI_GUID kVersionGuid = GuidFromText("C6705112-0536-4FB1-BC83-A183C7BE6AA1");
const EFI_GUID kFlashGuid = GuidFromText("8EA278A7-90B8-455F-BE18-23172EAC6068");

// The names have to match, letter for letter, those that FakePlatform records in Calls, since
// whole lists are compared.
typedef std::vector<std::string> CallList;
const std::string Install = "InstallProtocolInterface";
const std::string Uninstall = "UninstallProtocolInterface";
const std::string Locate = "LocateProtocol";
const std::string WriteImage = "WriteImage";

// Only the address matters: it gives a handle value that is not null and equals no other object's
// address.
UINT8 ImageHandleToken;
EFI_HANDLE const kImageHandle = &ImageHandleToken;

// --- DriverEntry -------------------------------------------------------------------------------

class DriverEntryTest : public testing::Test {
protected:
  EFI_STATUS Start() { return DriverEntryUnderTest()(kImageHandle, Platform.SystemTable()); }
  FakePlatform Platform;
};

TEST_F(DriverEntryTest, InstallsUpdateThenVersionInterfaceOnTheImageHandle) {
  ASSERT_EQ(EFI_SUCCESS, Start());
  EXPECT_EQ((CallList{Install, Install}), Platform.Calls);
  ASSERT_EQ(2u, Platform.Installs.size());
  const InstallCall &Update = Platform.Installs[0];
  const InstallCall &Version = Platform.Installs[1];
  EXPECT_TRUE(SameGuid(kUpdateGuid, Update.Protocol));
  EXPECT_TRUE(SameGuid(kVersionGuid, Version.Protocol));
  // One variable holding the image handle serves both installations.
  EXPECT_NE(nullptr, Update.HandleAddress);
  EXPECT_EQ(Update.HandleAddress, Version.HandleAddress);
  // The handle must already be set at the call, because InstallProtocolInterface creates a new
  // handle when it is given a null one, and the interfaces would then not sit on the image.
  EXPECT_EQ(kImageHandle, Update.HandleValue);
  EXPECT_EQ(kImageHandle, Version.HandleValue);
  // Zero is EFI_NATIVE_INTERFACE, the only interface type that UEFI defines.
  EXPECT_EQ(0u, Update.InterfaceType);
  EXPECT_EQ(0u, Version.InterfaceType);
  EXPECT_NE(nullptr, Update.Interface);
  EXPECT_NE(nullptr, Version.Interface);
}

TEST_F(DriverEntryTest, PublishedInstancesHoldTheirOperations) {
  ASSERT_EQ(EFI_SUCCESS, Start());
  const auto *Update = (const PD_UPDATE_PROTOCOL *)Platform.Installed(kUpdateGuid);
  const auto *Version = (const PD_VERSION_PROTOCOL *)Platform.Installed(kVersionGuid);
  ASSERT_NE(nullptr, Update);
  ASSERT_NE(nullptr, Version);

  // Reads the record as eight raw pointers, which checks the binary layout a caller relies on,
  // whatever the members are called.
  const VOID *Slots[8];
  std::memcpy(Slots, Update, sizeof(Slots));
  for (int Slot = 0; Slot < 8; ++Slot) {
    EXPECT_NE(nullptr, Slots[Slot]) << "slot " << Slot;
    // Each slot is compared with the earlier ones among the first five. The five operations are
    // therefore distinct from each other and from the spare slots, while slots 5 to 7 are expected
    // to share one routine.
    for (int Other = 0; Other < Slot && Other < 5; ++Other) {
      EXPECT_NE(Slots[Other], Slots[Slot]) << "slots " << Other << " and " << Slot;
    }
  }
  EXPECT_EQ(Slots[5], Slots[6]);
  EXPECT_EQ(Slots[5], Slots[7]);

  EXPECT_NE(nullptr, (const VOID *)Version->GetVersionInfo);
  // The function pointer takes the first 8 bytes of the record, and the 16 bytes after it must be
  // zero.
  std::vector<UINT8> AfterPointer((const UINT8 *)Version + 8, (const UINT8 *)Version + 24);
  EXPECT_TRUE(SameBytes(AfterPointer, std::vector<UINT8>(16, 0)));
}

// The entry point reports whether the driver is in service: a failed first installation ends it
// at once, and a failed second one withdraws the first before the failure is returned.
struct InstallationCase {
  EFI_STATUS First;
  EFI_STATUS Second;
  EFI_STATUS Returned;
  CallList Calls;
  bool UpdatePublished;
  bool VersionPublished;
};

// The entry point goes on after a warning and returns the status of the last installation it made:
// a warning from the first is replaced by the second's success, and a warning from the second is
// returned as it is. In both cases the two interfaces stay published.
TEST_F(DriverEntryTest, ReportsAndCleansUpFailedInstallations) {
  const InstallationCase Cases[] = {
      {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, {Install, Install}, true, true},
      {EFI_OUT_OF_RESOURCES, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, {Install}, false, false},
      {EFI_INVALID_PARAMETER, EFI_SUCCESS, EFI_INVALID_PARAMETER, {Install}, false, false},
      {EFI_SUCCESS,
       EFI_OUT_OF_RESOURCES,
       EFI_OUT_OF_RESOURCES,
       {Install, Install, Uninstall},
       false,
       false},
      {EFI_SUCCESS,
       EFI_INVALID_PARAMETER,
       EFI_INVALID_PARAMETER,
       {Install, Install, Uninstall},
       false,
       false},
      // A warning is no failure: the interface was installed.
      {kWarning, EFI_SUCCESS, EFI_SUCCESS, {Install, Install}, true, true},
      {EFI_SUCCESS, kWarning, kWarning, {Install, Install}, true, true},
  };
  for (const InstallationCase &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "first 0x" << Case.First << ", second 0x" << Case.Second);
    // Each case gets its own platform, so interfaces and calls from one case do not show up in the
    // next.
    FakePlatform Fresh;
    Fresh.InstallResults = {Case.First, Case.Second};
    EXPECT_EQ(Case.Returned, DriverEntryUnderTest()(kImageHandle, Fresh.SystemTable()));
    EXPECT_EQ(Case.Calls, Fresh.Calls);
    EXPECT_EQ(Case.UpdatePublished, Fresh.Installed(kUpdateGuid) != nullptr);
    EXPECT_EQ(Case.VersionPublished, Fresh.Installed(kVersionGuid) != nullptr);
    // Uninstalling has to name the same handle, GUID and interface pointer that were installed,
    // because UEFI finds the entry to remove by all three.
    if (!Fresh.Uninstalls.empty()) {
      const UninstallCall &Withdrawn = Fresh.Uninstalls[0];
      EXPECT_EQ(kImageHandle, Withdrawn.Handle);
      EXPECT_TRUE(SameGuid(kUpdateGuid, Withdrawn.Protocol));
      EXPECT_EQ(Fresh.Installs[0].Interface, Withdrawn.Interface);
    }
  }
}

// --- The operations, through the installed records ---------------------------------------------

class PublishedInterfaces : public testing::Test {
protected:
  // Starts the driver and fetches both interfaces from the platform, as a caller would. A failed
  // assertion here makes GoogleTest skip the test body, so the tests can use both pointers without
  // checking them.
  void SetUp() override {
    ASSERT_EQ(EFI_SUCCESS, DriverEntryUnderTest()(kImageHandle, Platform.SystemTable()));
    Update = (PD_UPDATE_PROTOCOL *)Platform.Installed(kUpdateGuid);
    Version = (PD_VERSION_PROTOCOL *)Platform.Installed(kVersionGuid);
    ASSERT_NE(nullptr, Update);
    ASSERT_NE(nullptr, Version);
    // Drops the two installation calls, so an empty list later means that the operation itself
    // called no platform service.
    Platform.Calls.clear();
  }

  FakePlatform Platform;
  PD_UPDATE_PROTOCOL *Update = nullptr;
  PD_VERSION_PROTOCOL *Version = nullptr;
};

// The two flags lie side by side between fill bytes, so a store wider than one byte would spoil a
// neighbour. The result has to be 1 and 0 whatever the bytes held before.
TEST_F(PublishedInterfaces, GetFlagsWritesOneByteThroughEachPointer) {
  const UINT8 Before[][2] = {{0xCC, 0xCC}, {0x00, 0x01}, {0xFF, 0xFF}};
  for (const auto &Flags : Before) {
    UINT8 Bytes[4] = {0xCC, Flags[0], Flags[1], 0xCC};
    EXPECT_EQ(EFI_SUCCESS, Update->GetFlags(Update, &Bytes[1], &Bytes[2]));
    EXPECT_TRUE(SameBytes({Bytes, Bytes + 4}, {0xCC, 0x01, 0x00, 0xCC}));
  }
  EXPECT_TRUE(Platform.Calls.empty());
}

TEST_F(PublishedInterfaces, SetContextReadsTheValueAndLeavesItAlone) {
  GuardedRecord Context(8);
  // The little-endian bytes of 0x0123456789ABCDEF. All eight differ, so a partial or swapped store
  // would be seen.
  const std::vector<UINT8> Value = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  std::memcpy(Context.Bytes(), Value.data(), 8);
  EXPECT_EQ(EFI_SUCCESS, Update->SetContext(Update, Context.As<UINT64>()));
  EXPECT_TRUE(SameBytes(Context.Record(), Value));
  EXPECT_TRUE(SameBytes(Context.Guard(), std::vector<UINT8>(kGuard, kFill)));
  EXPECT_TRUE(Platform.Calls.empty());
}

// The record byte by byte: 64 bytes of name, 160 bytes of description from offset 64, then 32-bit
// values at 224 and 228. Everything not put here must be zero, including the tails of both texts
// and the last four bytes.
std::vector<UINT8> FilledDeviceInfo() {
  std::vector<UINT8> Expected(236, 0);
  Put(Expected, 0, WideBytes("FileName"));
  Put(Expected, 64, WideBytes("FW Name : FileName"));
  // Little-endian 0x1000; the value below it is 0x20.
  Put(Expected, 224, {0x00, 0x10, 0x00, 0x00});
  Put(Expected, 228, {0x20, 0x00, 0x00, 0x00});
  return Expected;
}

TEST_F(PublishedInterfaces, GetDeviceInfoFillsTheWholeRecord) {
  // A byte the driver leaves out keeps the pattern. With a single pattern of zeros, a missing zero
  // fill would go unnoticed, hence three different ones.
  for (UINT8 Pattern : {kFill, (UINT8)0x00, (UINT8)0xFF}) {
    SCOPED_TRACE(testing::Message() << "record filled with " << (unsigned)Pattern);
    GuardedRecord Info(236);
    std::memset(Info.Bytes(), Pattern, 236);
    EXPECT_EQ(EFI_SUCCESS, Update->GetDeviceInfo(Update, Info.As<PD_DEVICE_INFO>()));
    EXPECT_TRUE(SameBytes(Info.Record(), FilledDeviceInfo()));
    EXPECT_TRUE(SameBytes(Info.Guard(), std::vector<UINT8>(kGuard, kFill)));
  }
  EXPECT_TRUE(Platform.Calls.empty());
}

const std::string kSkipBefore = "TI PD : ";
const std::string kSkipAfter = ", skip update due to FW version is the same";

TEST_F(PublishedInterfaces, CheckVersionAfterGetDeviceInfoRewritesOnlyTheDescription) {
  GuardedRecord Info(236);
  ASSERT_EQ(EFI_SUCCESS, Update->GetDeviceInfo(Update, Info.As<PD_DEVICE_INFO>()));
  EXPECT_EQ(EFI_SUCCESS, Update->CheckVersion(Update, Info.As<PD_DEVICE_INFO>()));

  std::vector<UINT8> Expected = FilledDeviceInfo();
  const std::string Message = kSkipBefore + "FileName" + kSkipAfter;
  // 8 characters before the name, 8 of the name and 43 after it. The earlier description has only
  // 18, so the new message covers it completely and the rest of the field is already zero.
  ASSERT_EQ(59u, Message.size());
  Put(Expected, 64, WideBytes(Message));
  EXPECT_TRUE(SameBytes(Info.Record(), Expected));
  EXPECT_TRUE(SameBytes(Info.Guard(), std::vector<UINT8>(kGuard, kFill)));
  EXPECT_TRUE(Platform.Calls.empty());
}

// The message takes 51 characters around the name; Description holds 79 and a NUL. Whatever the
// record held beyond the NUL, and outside Description, stays.
TEST_F(PublishedInterfaces, CheckVersionWritesTheSkipMessageWithTheRecordsName) {
  ASSERT_EQ(51u, kSkipBefore.size() + kSkipAfter.size());
  // The lengths surround the point where the message stops fitting: 28 gives 51 + 28 = 79 and just
  // fits, 29 loses one character and 31 loses three.
  for (UINTN NameLength : {0, 1, 8, 27, 28, 29, 30, 31}) {
    SCOPED_TRACE(testing::Message() << "name of " << NameLength << " characters");
    std::string Name;
    for (UINTN Index = 0; Index < NameLength; ++Index) {
      Name.push_back((char)('A' + Index % 26));
    }
    GuardedRecord Info(236);
    std::vector<UINT8> Before = Info.Record();
    Put(Before, 0, WideBytes(Name));
    // Ends the name. For 31 characters the NUL takes bytes 62 and 63, the last character of the
    // name field.
    Put(Before, 2 * NameLength, {0, 0});
    std::memcpy(Info.Bytes(), Before.data(), Before.size());

    EXPECT_EQ(EFI_SUCCESS, Update->CheckVersion(Update, Info.As<PD_DEVICE_INFO>()));

    const std::string Message = (kSkipBefore + Name + kSkipAfter).substr(0, 79);
    std::vector<UINT8> Expected = Before;
    Put(Expected, 64, WideBytes(Message));
    // A message of 79 characters puts its NUL at 64 + 158 = 222, the last two bytes of the
    // description, so the value at 224 stays untouched.
    Put(Expected, 64 + 2 * Message.size(), {0, 0});
    EXPECT_TRUE(SameBytes(Info.Record(), Expected));
    EXPECT_TRUE(SameBytes(Info.Guard(), std::vector<UINT8>(kGuard, kFill)));
  }
  EXPECT_TRUE(Platform.Calls.empty());
}

// A device-information record whose last byte is the last one before a page that cannot be
// accessed: a read or store past the record faults at once.
class RecordBeforeAnInaccessiblePage {
public:
  RecordBeforeAnInaccessiblePage() {
    Page = (UINTN)sysconf(_SC_PAGESIZE);
    // Two pages in one mapping, so the page that is then closed lies directly behind the one
    // holding the record.
    Mapping = mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, Mapping);
    EXPECT_EQ(0, mprotect((UINT8 *)Mapping + Page, Page, PROT_NONE));
  }
  ~RecordBeforeAnInaccessiblePage() { munmap(Mapping, 2 * Page); }
  // Places the record so that it ends exactly on the page boundary; it starts Page -
  // sizeof(PD_DEVICE_INFO) bytes into the mapping.
  UINT8 *Bytes() { return (UINT8 *)Mapping + Page - sizeof(PD_DEVICE_INFO); }
  std::vector<UINT8> Record() {
    return std::vector<UINT8>(Bytes(), Bytes() + sizeof(PD_DEVICE_INFO));
  }

private:
  UINTN Page;
  VOID *Mapping;
};

// A Name of 32 characters without a NUL, and no NUL character anywhere after it in the record:
// the name is Name's 32 characters and nothing more. The message, cut after its 79th character,
// shows that nothing of Description was read as part of the name (Description already begins
// with "TI PD : " when the name is read), and the page after the record shows that nothing past
// it was.
TEST_F(PublishedInterfaces, CheckVersionReadsTheNameFromNameAloneWhenItHasNoNul) {
  std::string Name;
  for (UINTN Index = 0; Index < 32; ++Index) {
    Name.push_back((char)('a' + Index % 26));
  }
  RecordBeforeAnInaccessiblePage Info;
  // Filled with 0x5A, every character after the name reads 0x5A5A, so a search for a NUL would
  // find none inside the record.
  std::vector<UINT8> Before(sizeof(PD_DEVICE_INFO), 0x5A);
  Put(Before, 0, WideBytes(Name));
  std::memcpy(Info.Bytes(), Before.data(), Before.size());

  EXPECT_EQ(EFI_SUCCESS, Update->CheckVersion(Update, (PD_DEVICE_INFO *)Info.Bytes()));

  // The full text would be 8 + 32 + 43 = 83 characters. Cutting it to 79 drops the final "same",
  // which the assertion below spells out.
  const std::string Message = (kSkipBefore + Name + kSkipAfter).substr(0, 79);
  ASSERT_EQ(kSkipBefore + Name + ", skip update due to FW version is the ", Message);
  std::vector<UINT8> Expected = Before;
  Put(Expected, 64, WideBytes(Message));
  Put(Expected, 64 + 2 * Message.size(), {0, 0});
  EXPECT_TRUE(SameBytes(Info.Record(), Expected));
  EXPECT_TRUE(Platform.Calls.empty());
}

// An image that cannot be read: the driver passes it on by address and reads none of its bytes.
class UnreadableImage {
public:
  UnreadableImage() {
    // The range is reserved without any access rights. A single read by the driver ends the test
    // program with a fault instead of a failed expectation.
    Address = mmap(nullptr, kImageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, Address);
  }
  ~UnreadableImage() { munmap(Address, kImageSize); }
  VOID *Address;
};

TEST_F(PublishedInterfaces, UpdateImageRejectsAMissingImageOrAnotherSize) {
  UnreadableImage Image;
  // The size plus 2^32 has the right low 32 bits, so a comparison made in 32 bits would wrongly
  // accept it.
  const struct {
    VOID *Image;
    UINTN Size;
  } Cases[] = {
      {nullptr, kImageSize},
      {Image.Address, kImageSize - 1},
      {Image.Address, kImageSize + 1},
      {Image.Address, kImageSize + (1ULL << 32)},
      {Image.Address, 0},
      {Image.Address, ~0ULL},
      {nullptr, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << "image " << Case.Image << ", size 0x" << std::hex << Case.Size);
    EXPECT_EQ(EFI_ABORTED, Update->UpdateImage(Update, Case.Image, Case.Size, 0));
  }
  // Nothing reached the platform.
  EXPECT_TRUE(Platform.Calls.empty());
}

// Here any status other than EFI_SUCCESS stops the update, even the values 1 and 4, which lack the
// error bit. That is stricter than DriverEntry, which goes on after a warning.
TEST_F(PublishedInterfaces, UpdateImageStopsWhenTheFlashServiceIsNotFound) {
  UnreadableImage Image;
  const EFI_STATUS Statuses[] = {EFI_NOT_FOUND, EFI_INVALID_PARAMETER, EFI_ABORTED, kWarning, 4};
  for (EFI_STATUS Status : Statuses) {
    SCOPED_TRACE(testing::Message() << "LocateProtocol returns 0x" << std::hex << Status);
    Platform.Calls.clear();
    Platform.LocateResult = Status; // the flash service is stored all the same
    EXPECT_EQ(EFI_ABORTED, Update->UpdateImage(Update, Image.Address, kImageSize, 7));
    // Only the lookup was recorded: the stored interface is not used when the status does not
    // vouch for it.
    EXPECT_EQ((CallList{Locate}), Platform.Calls);
  }
  // A success that leaves no interface behind is no flash service either.
  Platform.Calls.clear();
  Platform.LocateResult = EFI_SUCCESS;
  Platform.LocateStores = nullptr;
  EXPECT_EQ(EFI_ABORTED, Update->UpdateImage(Update, Image.Address, kImageSize, 7));
  EXPECT_EQ((CallList{Locate}), Platform.Calls);
}

TEST_F(PublishedInterfaces, UpdateImageHandsTheImageToTheFlashService) {
  UnreadableImage Image;
  // The values use the full 64 bits, so a target cut to 32 bits on its way to WriteImage would
  // differ.
  const UINTN Targets[] = {0, 1, 0x123456789ABCDEF0ULL, ~0ULL};
  // Any non-zero byte means written. The values 2 and 0x80 would fail a driver that compares with
  // TRUE or tests only the lowest bit.
  const struct {
    BOOLEAN Written;
    EFI_STATUS Returned;
  } Results[] = {{1, EFI_SUCCESS},
                 {2, EFI_SUCCESS},
                 {0x80, EFI_SUCCESS},
                 {0xFF, EFI_SUCCESS},
                 {0, EFI_ABORTED}};
  for (UINTN Target : Targets) {
    for (const auto &Result : Results) {
      SCOPED_TRACE(testing::Message() << std::hex << "target 0x" << Target
                                      << ", WriteImage returns 0x" << (unsigned)Result.Written);
      // The same platform serves all twenty combinations, so its records are emptied before each
      // call.
      Platform.Calls.clear();
      Platform.Locates.clear();
      Platform.WriteImages.clear();
      Platform.WriteImageResult = Result.Written;
      EXPECT_EQ(Result.Returned, Update->UpdateImage(Update, Image.Address, kImageSize, Target));
      // The lookup is expected on each call, so the driver has to locate the flash service afresh
      // and may not keep the pointer from an earlier update.
      EXPECT_EQ((CallList{Locate, WriteImage}), Platform.Calls);
      ASSERT_EQ(1u, Platform.Locates.size());
      EXPECT_TRUE(SameGuid(kFlashGuid, Platform.Locates[0].Protocol));
      EXPECT_EQ(nullptr, Platform.Locates[0].Registration);
      EXPECT_NE(nullptr, Platform.Locates[0].InterfaceAddress);
      ASSERT_EQ(1u, Platform.WriteImages.size());
      EXPECT_EQ(Target, Platform.WriteImages[0].Target);
      EXPECT_EQ(Image.Address, Platform.WriteImages[0].Image);
      EXPECT_EQ(kImageSize, Platform.WriteImages[0].ImageSize);
    }
  }
}

// A BOOLEAN comes back in the low byte of the result register; the rest of it means nothing.
#if defined(__x86_64__)
__attribute__((naked)) EFIAPI BOOLEAN FalseWithUpperBitsSet(UINTN, VOID *, UINTN) {
  // The low byte is 0 while the other seven are 0x5A, so testing the whole register would read
  // true. A naked function has no generated prologue or return, which is why the assembly returns
  // by itself.
  __asm__("movabsq $0x5A5A5A5A5A5A5A00, %rax\n\tret");
}
__attribute__((naked)) EFIAPI BOOLEAN TrueWithUpperBitsClear(UINTN, VOID *, UINTN) {
  // Writing eax clears the upper half of rax, so the whole register holds 1.
  __asm__("movl $1, %eax\n\tret");
}
#elif defined(__aarch64__)
__attribute__((naked)) EFIAPI BOOLEAN FalseWithUpperBitsSet(UINTN, VOID *, UINTN) {
  // Builds the same value 16 bits at a time: mov sets the lowest part to 0x5A00 and each movk
  // fills one higher part without changing the others.
  __asm__("mov x0, #0x5A00\n\tmovk x0, #0x5A5A, lsl #16\n\tmovk x0, #0x5A5A, lsl #32\n\t"
          "movk x0, #0x5A5A, lsl #48\n\tret");
}
__attribute__((naked)) EFIAPI BOOLEAN TrueWithUpperBitsClear(UINTN, VOID *, UINTN) {
  __asm__("mov w0, #1\n\tret");
}
#else
#error "no result register known for this host"
#endif

// Replaces the fake's own WriteImage with the two routines above, so these calls are judged by the
// returned status alone.
TEST_F(PublishedInterfaces, UpdateImageReadsOnlyTheByteThatWriteImageReturns) {
  UnreadableImage Image;
  Platform.Flash()->WriteImage = FalseWithUpperBitsSet;
  EXPECT_EQ(EFI_ABORTED, Update->UpdateImage(Update, Image.Address, kImageSize, 0));
  Platform.Flash()->WriteImage = TrueWithUpperBitsClear;
  EXPECT_EQ(EFI_SUCCESS, Update->UpdateImage(Update, Image.Address, kImageSize, 0));
}

// The three spare slots succeed whatever a caller passes, and touch nothing.
typedef EFI_STATUS(EFIAPI *ANY_FOUR_ARGUMENTS)(VOID *, VOID *, VOID *, VOID *);

// The slot as a framework with a longer parameter list would call it.
ANY_FOUR_ARGUMENTS WithFourArguments(PD_UPDATE_NO_OP Slot) {
  ANY_FOUR_ARGUMENTS Routine;
  // Copies the pointer's bits to give it the longer function type. The extra arguments travel in
  // registers in the calling conventions used here, so a routine that ignores them is not
  // disturbed.
  std::memcpy(&Routine, &Slot, sizeof(Routine));
  return Routine;
}

TEST_F(PublishedInterfaces, SpareSlotsSucceedAndWriteNothing) {
  const PD_UPDATE_NO_OP Spare[] = {Update->NoOp5, Update->NoOp6, Update->NoOp7};
  for (PD_UPDATE_NO_OP Slot : Spare) {
    GuardedRecord First(64), Second(64);
    EXPECT_EQ(EFI_SUCCESS, Slot(Update));
    // The last argument is an address that would fault if it were used, and the two records would
    // show a store through the others.
    EXPECT_EQ(EFI_SUCCESS,
              WithFourArguments(Slot)(Update, First.Bytes(), Second.Bytes(), (VOID *)~0ULL));
    EXPECT_EQ(EFI_SUCCESS, WithFourArguments(Slot)(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(SameBytes(First.Record(), std::vector<UINT8>(64, kFill)));
    EXPECT_TRUE(SameBytes(Second.Record(), std::vector<UINT8>(64, kFill)));
  }
  EXPECT_TRUE(Platform.Calls.empty());
}

TEST_F(PublishedInterfaces, GetVersionInfoPointsToTheDriversTexts) {
  GuardedRecord First(24);
  EXPECT_EQ(EFI_SUCCESS, Version->GetVersionInfo(Version, First.As<PD_VERSION_INFO>()));
  const std::vector<UINT8> Record = First.Record();
  // Bytes 4 to 7 lie before the first pointer and must keep the fill: the driver writes the fields
  // one by one and leaves the padding alone.
  EXPECT_TRUE(SameBytes({Record.begin(), Record.begin() + 8},
                        {0x01, 0x00, 0x01, 0x00, kFill, kFill, kFill, kFill}));
  EXPECT_TRUE(SameBytes(First.Guard(), std::vector<UINT8>(kGuard, kFill)));

  const PD_VERSION_INFO *Info = First.As<PD_VERSION_INFO>();
  ASSERT_NE(nullptr, Info->Name);
  ASSERT_NE(nullptr, Info->VersionText);
  // 18 bytes are eight characters and the NUL at two bytes each. The explicit length of 9 takes
  // the literal's terminator into the expected text as well.
  EXPECT_TRUE(SameBytes({(const UINT8 *)Info->Name, (const UINT8 *)Info->Name + 18},
                        WideBytes(std::string("FileName", 9))));
  EXPECT_TRUE(SameBytes({(const UINT8 *)Info->VersionText, (const UINT8 *)Info->VersionText + 4},
                        WideBytes(std::string("0", 2))));

  // A second call hands out the same texts at the same addresses.
  GuardedRecord Second(24);
  EXPECT_EQ(EFI_SUCCESS, Version->GetVersionInfo(Version, Second.As<PD_VERSION_INFO>()));
  // Equal addresses show that the texts belong to the driver and are not allocated per call, so a
  // caller has nothing to free.
  EXPECT_EQ(Info->Name, Second.As<PD_VERSION_INFO>()->Name);
  EXPECT_EQ(Info->VersionText, Second.As<PD_VERSION_INFO>()->VersionText);
  EXPECT_EQ("FileName", NarrowText(Info->Name));
  EXPECT_EQ("0", NarrowText(Info->VersionText));
  EXPECT_TRUE(Platform.Calls.empty());
}

// No operation reads the interface pointer it is called with.
TEST_F(PublishedInterfaces, OperationsNeverReadThis) {
  BOOLEAN Flags[2];
  UINT64 Context = 5;
  GuardedRecord DeviceInfo(236), VersionInfo(24);
  UnreadableImage Image;
  EXPECT_EQ(EFI_SUCCESS, Update->GetFlags(nullptr, &Flags[0], &Flags[1]));
  EXPECT_EQ(EFI_SUCCESS, Update->SetContext(nullptr, &Context));
  EXPECT_EQ(EFI_SUCCESS, Update->GetDeviceInfo(nullptr, DeviceInfo.As<PD_DEVICE_INFO>()));
  // Uses the record that GetDeviceInfo has just filled, so the name it copies is a proper
  // terminated text.
  EXPECT_EQ(EFI_SUCCESS, Update->CheckVersion(nullptr, DeviceInfo.As<PD_DEVICE_INFO>()));
  EXPECT_EQ(EFI_SUCCESS, Update->UpdateImage(nullptr, Image.Address, kImageSize, 0));
  EXPECT_EQ(EFI_SUCCESS, Update->NoOp5(nullptr));
  EXPECT_EQ(EFI_SUCCESS, Update->NoOp6(nullptr));
  EXPECT_EQ(EFI_SUCCESS, Update->NoOp7(nullptr));
  EXPECT_EQ(EFI_SUCCESS, Version->GetVersionInfo(nullptr, VersionInfo.As<PD_VERSION_INFO>()));
}

} // namespace

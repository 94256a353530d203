#include "tools/demo_framework/driver_checks.h"

#include "pd_controller_flash/flash_crc32.h"
#include "tools/demo_framework/check_tally.h"
#include "tools/demo_framework/recording_flash.h"
#include "tools/demo_framework/secure_boot_report.h"
#include "tools/demo_framework/wide_text.h"

namespace {

// What the driver must answer, written out here independently of the driver's own constants.
constexpr UINTN ImageSize = 0x20000;
constexpr CHAR16 FirmwareName[] = u"FileName";
constexpr CHAR16 DescriptionPrefix[] = u"FW Name : ";
constexpr CHAR16 SkipMessagePrefix[] = u"TI PD : ";
constexpr CHAR16 SkipMessageSuffix[] = u", skip update due to FW version is the same";
constexpr UINTN DescriptionChars = 80;
// EfiBootServicesCode: where firmware puts the code of a boot-service driver image.
constexpr EFI_MEMORY_TYPE BootServicesCode = 3;

// The caller's records with guard bytes after them, which the driver must not touch.
struct GuardedDeviceInfo {
  PD_DEVICE_INFO Info;
  UINT8 Guard[4];
};
static_assert(sizeof(GuardedDeviceInfo) == 240);
static_assert(__builtin_offsetof(GuardedDeviceInfo, Guard) == 236);

struct GuardedVersionInfo {
  PD_VERSION_INFO Info;
  UINT8 Guard[8];
};
static_assert(sizeof(GuardedVersionInfo) == 32);
static_assert(__builtin_offsetof(GuardedVersionInfo, Guard) == 24);

constexpr UINT8 GuardByte = 0xCC;

void FillBytes(VOID *To, UINT8 Value, UINTN Size) {
  __builtin_memset(To, Value, Size);
}

bool ChecksLoading(CheckTally &Tally, const FrameworkRun &Run) {
  const LoadedDriver &Driver = Run.Driver;
  if (!Check(Tally, Driver.LoadStatus == EFI_SUCCESS, u"LoadImage of the driver from memory: %r",
             Driver.LoadStatus)) {
    return false;
  }
  Check(Tally, Driver.ImageCodeType == BootServicesCode,
        u"firmware loaded it as a boot-service driver: code memory type %u", Driver.ImageCodeType);
  if (!Check(Tally, Driver.StartStatus == EFI_SUCCESS, u"StartImage, DriverEntry returned %r",
             Driver.StartStatus)) {
    return false;
  }
  VOID *UpdateOnHandle = InterfaceOnDriverHandle(Run.BootServices, Driver, PD_UPDATE_PROTOCOL_GUID);
  VOID *VersionOnHandle =
      InterfaceOnDriverHandle(Run.BootServices, Driver, PD_VERSION_PROTOCOL_GUID);
  const bool UpdateFound =
      Check(Tally,
            Driver.UpdateLocateStatus == EFI_SUCCESS && Driver.Update != nullptr &&
                UpdateOnHandle == Driver.Update,
            u"PD_UPDATE_PROTOCOL located by GUID (%r) and installed on the driver's image handle",
            Driver.UpdateLocateStatus);
  const bool VersionFound =
      Check(Tally,
            Driver.VersionLocateStatus == EFI_SUCCESS && Driver.Version != nullptr &&
                VersionOnHandle == Driver.Version,
            u"PD_VERSION_PROTOCOL located by GUID (%r) and installed on the driver's image handle",
            Driver.VersionLocateStatus);
  return UpdateFound && VersionFound;
}

void CheckInterfaceInstances(CheckTally &Tally, const LoadedDriver &Driver) {
  const PD_UPDATE_PROTOCOL *Update = Driver.Update;
  const VOID *Operations[] = {(const VOID *)Update->GetFlags,
                              (const VOID *)Update->SetContext,
                              (const VOID *)Update->GetDeviceInfo,
                              (const VOID *)Update->CheckVersion,
                              (const VOID *)Update->UpdateImage,
                              (const VOID *)Update->NoOp5,
                              (const VOID *)Update->NoOp6,
                              (const VOID *)Update->NoOp7,
                              (const VOID *)Driver.Version->GetVersionInfo};
  UINTN Inside = 0;
  for (const VOID *Operation : Operations) {
    Inside += InsideDriverImage(Driver, Operation) ? 1 : 0;
  }
  Check(Tally,
        InsideDriverImage(Driver, Update) && InsideDriverImage(Driver, Driver.Version) &&
            Inside == sizeof(Operations) / sizeof(Operations[0]),
        u"both instances and %lu of their 9 operations lie inside the driver image", Inside);
  Check(Tally, Update->NoOp5 == Update->NoOp6 && Update->NoOp6 == Update->NoOp7,
        u"PD_UPDATE_PROTOCOL slots 5, 6 and 7 hold one routine");
  Check(Tally, Driver.Version->Reserved1 == 0 && Driver.Version->Reserved2 == 0,
        u"PD_VERSION_PROTOCOL: the 16 bytes after GetVersionInfo hold 0");
}

void CheckFlagsAndContext(CheckTally &Tally, PD_UPDATE_PROTOCOL *Update) {
  UINT8 Bytes[4] = {GuardByte, GuardByte, GuardByte, GuardByte};
  const EFI_STATUS Status = Update->GetFlags(Update, &Bytes[1], &Bytes[2]);
  const UINT8 Expected[4] = {GuardByte, 1, 0, GuardByte};
  Check(Tally, Status == EFI_SUCCESS, u"GetFlags: %r", Status);
  CheckBytes(Tally, Bytes, Expected, sizeof(Bytes),
             u"GetFlags: FirstFlag 1, SecondFlag 0, the bytes around them kept");

  const UINT64 Contexts[] = {0x0123456789ABCDEFULL, 0, 0xFFFFFFFFFFFFFFFFULL};
  for (const UINT64 Value : Contexts) {
    UINT64 Context = Value;
    const EFI_STATUS ContextStatus = Update->SetContext(Update, &Context);
    Check(Tally, ContextStatus == EFI_SUCCESS && Context == Value,
          u"SetContext(%016lX): %r, the caller's value left as it was", Value, ContextStatus);
  }
}

// GetDeviceInfo on a record of guard bytes, then CheckVersion on the record it filled.
void CheckDeviceInfo(CheckTally &Tally, PD_UPDATE_PROTOCOL *Update) {
  GuardedDeviceInfo Actual;
  FillBytes(&Actual, GuardByte, sizeof(Actual));
  EFI_STATUS Status = Update->GetDeviceInfo(Update, &Actual.Info);

  GuardedDeviceInfo Expected;
  FillBytes(&Expected, GuardByte, sizeof(Expected));
  FillBytes(&Expected.Info, 0, sizeof(Expected.Info));
  WideAppend(Expected.Info.Name, 0, 32, FirmwareName);
  UINTN At = WideAppend(Expected.Info.Description, 0, DescriptionChars, DescriptionPrefix);
  WideAppend(Expected.Info.Description, At, DescriptionChars, FirmwareName);
  Expected.Info.BlockSize = 4096;
  Expected.Info.BlockCount = 32;
  Check(Tally, Status == EFI_SUCCESS, u"GetDeviceInfo: %r", Status);
  CheckBytes(Tally, &Actual, &Expected, sizeof(Actual),
             u"GetDeviceInfo: Name \"%s\", Description \"%s\", BlockSize %u, BlockCount %u, "
             u"Flag 0, zeros elsewhere, the guard bytes after the record kept",
             Expected.Info.Name, Expected.Info.Description, Expected.Info.BlockSize,
             Expected.Info.BlockCount);

  Status = Update->CheckVersion(Update, &Actual.Info);
  At = WideAppend(Expected.Info.Description, 0, DescriptionChars, SkipMessagePrefix);
  At = WideAppend(Expected.Info.Description, At, DescriptionChars, FirmwareName);
  At = WideAppend(Expected.Info.Description, At, DescriptionChars, SkipMessageSuffix);
  Expected.Info.Description[At] = 0;
  Check(Tally, Status == EFI_SUCCESS, u"CheckVersion: %r", Status);
  CheckBytes(Tally, &Actual, &Expected, sizeof(Actual),
             u"CheckVersion: Description \"%s\" (%lu characters), the rest of the record kept",
             Expected.Info.Description, At);
}

// CheckVersion on records whose Name has 0 to 31 characters and a NUL, or 32 characters and none,
// and whose other bytes are guards: the name is at most Name's 32 characters, the message is cut
// after 79 characters, and nothing after its NUL changes.
void CheckSkipMessageLengths(CheckTally &Tally, PD_UPDATE_PROTOCOL *Update) {
  constexpr UINTN NameChars = sizeof(PD_DEVICE_INFO::Name) / sizeof(CHAR16);
  for (UINTN NameLength = 0; NameLength <= NameChars; NameLength++) {
    GuardedDeviceInfo Actual;
    FillBytes(&Actual, GuardByte, sizeof(Actual));
    CHAR16 Name[NameChars + 1];
    for (UINTN Index = 0; Index < NameLength; Index++) {
      Name[Index] = (CHAR16)(u'A' + Index % 26);
      Actual.Info.Name[Index] = Name[Index];
    }
    Name[NameLength] = 0;
    if (NameLength < NameChars) {
      Actual.Info.Name[NameLength] = 0;
    }
    GuardedDeviceInfo Expected = Actual;

    CHAR16 Message[128];
    UINTN Length = WideAppend(Message, 0, 127, SkipMessagePrefix);
    Length = WideAppend(Message, Length, 127, Name);
    Length = WideAppend(Message, Length, 127, SkipMessageSuffix);
    Message[Length] = 0;
    const UINTN Kept = Length < DescriptionChars - 1 ? Length : DescriptionChars - 1;
    for (UINTN Index = 0; Index < Kept; Index++) {
      Expected.Info.Description[Index] = Message[Index];
    }
    Expected.Info.Description[Kept] = 0;

    const EFI_STATUS Status = Update->CheckVersion(Update, &Actual.Info);
    Check(Tally, Status == EFI_SUCCESS, u"CheckVersion with a %lu-character Name: %r", NameLength,
          Status);
    CheckBytes(Tally, &Actual, &Expected, sizeof(Actual),
               u"CheckVersion with a %lu-character Name: %lu of the message's %lu characters, "
               u"its NUL, nothing else changed",
               NameLength, Kept, Length);
  }
}

void CheckVersionInfo(CheckTally &Tally, const LoadedDriver &Driver) {
  PD_VERSION_PROTOCOL *Version = Driver.Version;
  const PD_VERSION_INFO *Reported[2] = {};
  GuardedVersionInfo Actual[2];
  for (UINTN Call = 0; Call < 2; Call++) {
    FillBytes(&Actual[Call], GuardByte, sizeof(Actual[Call]));
    const EFI_STATUS Status = Version->GetVersionInfo(Version, &Actual[Call].Info);
    Check(Tally, Status == EFI_SUCCESS, u"GetVersionInfo, call %lu: %r", Call + 1, Status);
    const UINT8 ExpectedHead[8] = {1, 0, 1, 0, GuardByte, GuardByte, GuardByte, GuardByte};
    const UINT8 ExpectedGuard[8] = {GuardByte, GuardByte, GuardByte, GuardByte,
                                    GuardByte, GuardByte, GuardByte, GuardByte};
    CheckBytes(Tally, &Actual[Call], ExpectedHead, sizeof(ExpectedHead),
               u"GetVersionInfo, call %lu: numbers 1 and 1, bytes 4 to 7 not written", Call + 1);
    CheckBytes(Tally, Actual[Call].Guard, ExpectedGuard, sizeof(ExpectedGuard),
               u"GetVersionInfo, call %lu: the guard bytes after the record kept", Call + 1);
    Reported[Call] = &Actual[Call].Info;
  }
  const CHAR16 *Name = Reported[0]->Name;
  const CHAR16 *VersionText = Reported[0]->VersionText;
  const bool NameInside = InsideDriverImage(Driver, Name);
  const bool TextInside = InsideDriverImage(Driver, VersionText);
  Check(Tally, NameInside && WideEquals(Name, FirmwareName),
        u"GetVersionInfo: Name points into the driver, at \"%s\"", NameInside ? Name : u"?");
  Check(Tally, TextInside && WideEquals(VersionText, u"0"),
        u"GetVersionInfo: VersionText points into the driver, at \"%s\"",
        TextInside ? VersionText : u"?");
  Check(Tally, Reported[1]->Name == Name && Reported[1]->VersionText == VersionText,
        u"GetVersionInfo: a second call hands out the same two addresses");
}

void CheckSpareSlots(CheckTally &Tally, PD_UPDATE_PROTOCOL *Update) {
  const PD_UPDATE_NO_OP Slots[] = {Update->NoOp5, Update->NoOp6, Update->NoOp7};
  for (UINTN Index = 0; Index < 3; Index++) {
    const EFI_STATUS Status = Slots[Index](Update);
    Check(Tally, Status == EFI_SUCCESS, u"slot %lu (NoOp): %r", Index + 5, Status);
  }
}

// Sizes and images that the driver must refuse before it looks for the flash service.
void CheckRefusedUpdates(CheckTally &Tally, PD_UPDATE_PROTOCOL *Update, VOID *Image) {
  const struct {
    VOID *Image;
    UINTN Size;
    const CHAR16 *What;
  } Cases[] = {
      {nullptr, ImageSize, u"no image"},
      {Image, ImageSize - 1, u"one byte short"},
      {Image, ImageSize + 1, u"one byte over"},
      {Image, ImageSize + 0x100000000ULL, u"2^32 bytes over"},
      {Image, 0, u"empty"},
      {Image, 4096, u"one block"},
  };
  for (const auto &Case : Cases) {
    ClearFlashRecord();
    const EFI_STATUS Status = Update->UpdateImage(Update, Case.Image, Case.Size, 0);
    Check(Tally, Status == EFI_ABORTED && LastFlashWrite().Calls == 0,
          u"UpdateImage, %s (%,lu bytes): %r, flash writes %lu", Case.What, Case.Size, Status,
          LastFlashWrite().Calls);
  }
}

void CheckAcceptedUpdates(CheckTally &Tally, const FrameworkRun &Run) {
  PD_UPDATE_PROTOCOL *Update = Run.Driver.Update;
  VOID *Image = Run.Firmware.Data;
  const UINT32 FileCrc = Run.Settings.FirmwareCrc32;

  const UINTN Targets[] = {0, 1, 0xFFFFFFFFFFFFFFFFULL};
  for (const UINTN Target : Targets) {
    ClearFlashRecord();
    const EFI_STATUS Status = Update->UpdateImage(Update, Image, ImageSize, Target);
    const FlashWriteRecord &Write = LastFlashWrite();
    Check(Tally,
          Status == EFI_SUCCESS && Write.Calls == 1 && Write.Target == Target &&
              Write.Image == Image && Write.ImageSize == ImageSize && Write.Crc32 == FileCrc,
          u"UpdateImage to target %lX: %r; WriteImage called %lu time(s) with target %lX, "
          u"%s image, %,lu bytes, CRC-32 %08X (file %08X)",
          Target, Status, Write.Calls, Write.Target, Write.Image == Image ? u"the" : u"ANOTHER",
          Write.ImageSize, Write.Crc32, FileCrc);
  }

  // Any nonzero BOOLEAN from WriteImage is success.
  const struct {
    BOOLEAN Answer;
    EFI_STATUS Expected;
  } Answers[] = {
      {FALSE, EFI_ABORTED}, {TRUE, EFI_SUCCESS}, {0x80, EFI_SUCCESS}, {0xFF, EFI_SUCCESS}};
  for (const auto &Answer : Answers) {
    ClearFlashRecord();
    SetFlashAnswer(Answer.Answer);
    const EFI_STATUS Status = Update->UpdateImage(Update, Image, ImageSize, 0);
    Check(Tally, Status == Answer.Expected && LastFlashWrite().Calls == 1,
          u"UpdateImage when WriteImage answers %02X: %r, expected %r", Answer.Answer, Status,
          Answer.Expected);
  }
  SetFlashAnswer(TRUE);

  // Without a flash service the update fails without writing; published again, it works again.
  const EFI_STATUS Withdrawn = WithdrawRecordingFlash(Run.BootServices);
  ClearFlashRecord();
  EFI_STATUS Status = Update->UpdateImage(Update, Image, ImageSize, 0);
  Check(Tally, Withdrawn == EFI_SUCCESS && Status == EFI_ABORTED && LastFlashWrite().Calls == 0,
        u"UpdateImage with the flash service withdrawn (%r): %r, flash writes %lu", Withdrawn,
        Status, LastFlashWrite().Calls);
  const EFI_STATUS Published = PublishRecordingFlash(Run.BootServices);
  ClearFlashRecord();
  Status = Update->UpdateImage(Update, Image, ImageSize, 0);
  Check(Tally, Published == EFI_SUCCESS && Status == EFI_SUCCESS && LastFlashWrite().Calls == 1,
        u"UpdateImage with the flash service published again (%r): %r", Published, Status);
}

// The engine's status names, rendered by the code that runs in this firmware.
void CheckStatusNames(CheckTally &Tally) {
  CHAR16 Text[48];
  WidePrint(Text, sizeof(Text), u"%r|%r|%r", EFI_SUCCESS, EFI_ABORTED, EFI_ERROR_BIT | 34);
  Check(Tally, WideEquals(Text, u"Success|Aborted|00000022"),
        u"the engine's %%r names statuses in this firmware: \"%s\"", Text);
}

} // namespace

bool CheckDriver(const FrameworkRun &Run) {
  CheckTally Tally{};
  Check(Tally,
        Run.Settings.FirmwareCrcKnown && Run.Firmware.Size == ImageSize &&
            PdFlashCrc32Update(PD_FLASH_CRC32_START, Run.Firmware.Data, Run.Firmware.Size) ==
                Run.Settings.FirmwareCrc32,
        u"firmware file read from the boot volume: %,lu bytes, CRC-32 as on the host",
        Run.Firmware.Size);
  CheckStatusNames(Tally);
  ReportSecureBoot(Run, &Tally);
  if (ChecksLoading(Tally, Run)) {
    PD_UPDATE_PROTOCOL *Update = Run.Driver.Update;
    CheckInterfaceInstances(Tally, Run.Driver);
    CheckFlagsAndContext(Tally, Update);
    CheckDeviceInfo(Tally, Update);
    CheckSkipMessageLengths(Tally, Update);
    CheckVersionInfo(Tally, Run.Driver);
    CheckSpareSlots(Tally, Update);
    if (Run.Firmware.Size >= ImageSize) {
      CheckRefusedUpdates(Tally, Update, Run.Firmware.Data);
      CheckAcceptedUpdates(Tally, Run);
    }
  }
  Report(u"Check: %lu passed, %lu failed\n", Tally.Passed, Tally.Failed);
  return Tally.Failed == 0 && Tally.Passed != 0;
}

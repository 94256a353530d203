// Fuzz target of the two operations that write text into the caller's device-information record.
// Each input (laid out as driver_input.h describes) is a record with random contents and a Name
// terminated within its 32 characters or without a NUL, placed so that it ends at a page that
// faults and has canary bytes before it. The record goes through CheckVersion twice, then
// GetDeviceInfo, then CheckVersion again:
// - CheckVersion returns EFI_SUCCESS, writes the skip message with the record's Name (at most its
//   32 characters), cut after 79 characters, and its NUL into Description, and changes no other
//   byte: neither the rest of Description, nor Name, BlockSize, BlockCount, Flag and the padding,
//   nor anything around the record;
// - GetDeviceInfo returns EFI_SUCCESS and leaves exactly the record it describes, whatever the
//   record held.
#include "driver/published_interfaces.h"
#include "fuzz/driver_input.h"
#include "fuzz/guarded_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace driver_input;

namespace {

constexpr UINT8 kCanary = 0xA5;
constexpr size_t kDescriptionOffset = __builtin_offsetof(PD_DEVICE_INFO, Description);
constexpr size_t kDescriptionCharacters = sizeof(PD_DEVICE_INFO::Description) / sizeof(CHAR16);

[[noreturn]] void Fail(const char *What, const PD_DEVICE_INFO &Before) {
  std::fprintf(stderr, "driver contract broken: %s\nName before the call:", What);
  for (CHAR16 Character : Before.Name) {
    std::fprintf(stderr, " %04X", (unsigned)Character);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// The record that CheckVersion leaves: Before with the skip message at the start of Description.
PD_DEVICE_INFO AfterCheckVersion(const PD_DEVICE_INFO &Before) {
  std::u16string Name;
  for (size_t Index = 0; Index < kNameChars && Before.Name[Index] != 0; ++Index) {
    Name.push_back(Before.Name[Index]);
  }
  std::u16string Message = u"TI PD : " + Name + u", skip update due to FW version is the same";
  Message.resize(std::min(Message.size(), kDescriptionCharacters - 1));
  PD_DEVICE_INFO After = Before;
  std::memcpy(After.Description, Message.c_str(), (Message.size() + 1) * sizeof(CHAR16));
  return After;
}

// The record that GetDeviceInfo leaves, whatever the record held.
PD_DEVICE_INFO AfterGetDeviceInfo() {
  PD_DEVICE_INFO After;
  std::memset(&After, 0, sizeof(After));
  const std::u16string Name = u"FileName";
  const std::u16string Description = u"FW Name : FileName";
  std::memcpy(After.Name, Name.data(), Name.size() * sizeof(CHAR16));
  std::memcpy(After.Description, Description.data(), Description.size() * sizeof(CHAR16));
  After.BlockSize = 4096;
  After.BlockCount = 32;
  return After;
}

void Check(EFI_STATUS Status, const PD_DEVICE_INFO *Record, const PD_DEVICE_INFO &Expected,
           const PD_DEVICE_INFO &Before, const GuardedOutput &Output, const char *Operation) {
  std::string What = Operation;
  if (Status != EFI_SUCCESS) {
    Fail((What + " did not return EFI_SUCCESS").c_str(), Before);
  }
  if (!Output.UntouchedFrom(sizeof(PD_DEVICE_INFO))) {
    Fail((What + " stored outside the record").c_str(), Before);
  }
  const UINT8 *Actual = (const UINT8 *)Record;
  const UINT8 *Wanted = (const UINT8 *)&Expected;
  for (size_t Offset = 0; Offset < sizeof(PD_DEVICE_INFO); ++Offset) {
    if (Actual[Offset] != Wanted[Offset]) {
      const bool InDescription =
          Offset >= kDescriptionOffset && Offset < kDescriptionOffset + 2 * kDescriptionCharacters;
      Fail((What +
            (InDescription ? " left another Description" : " changed a byte outside Description"))
               .c_str(),
           Before);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  static GuardedOutput Output(sizeof(PD_DEVICE_INFO));
  const DriverInput Input = DecodeDriverInput(Data, Size);
  PD_UPDATE_PROTOCOL *This = (PD_UPDATE_PROTOCOL *)&UpdateProtocolInstance;

  PD_DEVICE_INFO *Record = (PD_DEVICE_INFO *)Output.Place(sizeof(PD_DEVICE_INFO), 0, kCanary);
  std::memcpy(Record, &Input.Record, sizeof(PD_DEVICE_INFO));

  const PD_DEVICE_INFO Checked = AfterCheckVersion(Input.Record);
  Check(This->CheckVersion(This, Record), Record, Checked, Input.Record, Output, "CheckVersion");
  Check(This->CheckVersion(This, Record), Record, Checked, Input.Record, Output,
        "a second CheckVersion");
  const PD_DEVICE_INFO Described = AfterGetDeviceInfo();
  Check(This->GetDeviceInfo(This, Record), Record, Described, Input.Record, Output,
        "GetDeviceInfo");
  Check(This->CheckVersion(This, Record), Record, AfterCheckVersion(Described), Input.Record,
        Output, "CheckVersion after GetDeviceInfo");
  return 0;
}

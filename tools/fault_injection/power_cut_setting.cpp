#include "tools/fault_injection/power_cut_setting.h"

#include "pd/controller_i2c_device.h"

namespace {

bool StartsWith(const CHAR8 *Text, UINTN Size, const CHAR8 *Prefix, UINTN *Length) {
  UINTN Index = 0;
  for (; Prefix[Index] != '\0'; Index++) {
    if (Index == Size || Text[Index] != Prefix[Index]) {
      return false;
    }
  }
  *Length = Index;
  return true;
}

// A number from 1 to 99999: no sign, no leading zero, nothing after it.
bool ParseCount(const CHAR8 *Text, UINTN Size, UINT32 *Count) {
  if (Size == 0 || Size > 5 || Text[0] == '0') {
    return false;
  }
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Text[Index] < '0' || Text[Index] > '9') {
      return false;
    }
    Value = Value * 10 + (UINT32)(Text[Index] - '0');
  }
  *Count = Value;
  return true;
}

bool ParseCutAt(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  UINTN Length = 0;
  if (StartsWith(Text, Size, "none", &Length) && Length == Size) {
    return true;
  }
  if (StartsWith(Text, Size, "block-", &Length)) {
    return ParseCount(Text + Length, Size - Length, &Setting->CutAtBlock);
  }
  return ParseCount(Text, Size, &Setting->CutAt);
}

// N:NAME
bool ParseFaultAt(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  UINTN Colon = 0;
  while (Colon < Size && Text[Colon] != ':') {
    Colon++;
  }
  UINT32 Point = 0;
  FlashFault Fault = FlashFault::PowerCut;
  if (Colon == Size || !ParseCount(Text, Colon, &Point) ||
      !FlashFaultNamed(Text + Colon + 1, Size - Colon - 1, &Fault)) {
    return false;
  }
  if (Fault == FlashFault::PowerCut) {
    Setting->CutAt = Point;
  } else {
    Setting->FaultAt = Point;
    Setting->Fault = Fault;
  }
  return true;
}

// controller=N, N a controller of the platform's.
bool ParseController(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  UINTN Start = 0;
  if (!StartsWith(Text, Size, "controller=", &Start) || Size - Start != 1 || Text[Start] < '0' ||
      (UINT32)(Text[Start] - '0') >= PD_CONTROLLER_COUNT) {
    return false;
  }
  Setting->Controller = (UINT32)(Text[Start] - '0');
  return true;
}

// The length of a line without its LF or CR LF, and where the next one starts.
UINTN LineLength(const CHAR8 *Text, UINTN Size, UINTN *Next) {
  UINTN Length = 0;
  while (Length < Size && Text[Length] != '\n') {
    Length++;
  }
  *Next = Length < Size ? Length + 1 : Length;
  if (Length < Size && Length != 0 && Text[Length - 1] == '\r') {
    Length--;
  }
  return Length;
}

} // namespace

bool ParsePowerCutSetting(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  const PowerCutSetting Nothing{POWER_CUT_NOWHERE, POWER_CUT_NOWHERE, POWER_CUT_NOWHERE,
                                FlashFault::PowerCut, 0};
  *Setting = Nothing;
  UINTN Next = 0;
  const UINTN Length = LineLength(Text, Size, &Next);
  UINTN Start = 0;
  bool Understood = false;
  if (StartsWith(Text, Length, "cut-at=", &Start)) {
    Understood = ParseCutAt(Text + Start, Length - Start, Setting);
  } else if (StartsWith(Text, Length, "fault-at=", &Start)) {
    Understood = ParseFaultAt(Text + Start, Length - Start, Setting);
  }
  if (Understood && Next < Size) {
    UINTN After = 0;
    const UINTN Second = LineLength(Text + Next, Size - Next, &After);
    Understood = ParseController(Text + Next, Second, Setting) && Next + After == Size;
  }
  if (!Understood) {
    *Setting = Nothing;
  }
  return Understood;
}

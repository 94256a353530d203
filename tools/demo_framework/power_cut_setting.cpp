/*
 * Turns the text of the power-cut setting into a point number, a block number or neither. Both
 * start at nowhere, and a number is stored only once it has parsed whole, so refused text leaves
 * no cut chosen.
 */
#include "tools/demo_framework/power_cut_setting.h"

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
  // Five digits at most keep the value within 99999, far from overflowing a UINT32.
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

} // namespace

bool ParsePowerCutSetting(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  *Setting = PowerCutSetting{POWER_CUT_NOWHERE, POWER_CUT_NOWHERE};
  if (Size != 0 && Text[Size - 1] == '\n') {
    Size--;
    if (Size != 0 && Text[Size - 1] == '\r') {
      Size--;
    }
  }
  UINTN Start = 0;
  if (!StartsWith(Text, Size, "cut-at=", &Start)) {
    return false;
  }
  UINTN Length = 0;
  if (StartsWith(Text + Start, Size - Start, "none", &Length) && Start + Length == Size) {
    return true;
  }
  // "cut-at=block-12" sets CutAtBlock to 12 and leaves CutAt at nowhere; "cut-at=12" does the
  // reverse.
  if (StartsWith(Text + Start, Size - Start, "block-", &Length)) {
    return ParseCount(Text + Start + Length, Size - Start - Length, &Setting->CutAtBlock);
  }
  return ParseCount(Text + Start, Size - Start, &Setting->CutAt);
}

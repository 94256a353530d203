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

} // namespace

bool ParsePowerCutSetting(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting) {
  *Setting = PowerCutSetting{POWER_CUT_NOWHERE};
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
  // A point number: 1 to 99999, no sign, no leading zero.
  if (Start == Size || Size - Start > 5 || Text[Start] == '0') {
    return false;
  }
  UINT32 Point = 0;
  for (UINTN Index = Start; Index < Size; Index++) {
    if (Text[Index] < '0' || Text[Index] > '9') {
      return false;
    }
    Point = Point * 10 + (UINT32)(Text[Index] - '0');
  }
  Setting->CutAt = Point;
  return true;
}

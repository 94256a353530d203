// Power cuts on the simulated platform, numbered as the platform's power-cut test setting numbers
// them on firmware (tools/demo_framework/power_cut_points.h): every flash block write that the
// flash service reports (header erases, region blocks, header writes), every variable write
// through the runtime services (counted once it has returned), and the moment between the flash's
// return from an image and the next variable write. Each point's text is the one that the
// platform prints for it, so that a host table and a firmware table read alike.
//
// A cut at point N: the writes up to point N persist, none after it does. The code runs on,
// unaware: a flash write or a variable write after the cut answers success and changes nothing,
// and whatever the code does with what it reads back changes nothing either. What the variable
// store and the flash hold when the boot ends is what a machine whose power failed at point N
// keeps; the next boot starts from that alone.
#pragma once

#include "print/print.h"
#include "tools/demo_framework/power_cut_setting.h"
#include "uefi/runtime_services.h"

#include <string>
#include <vector>

class PowerCutPoints {
public:
  // A boot starts: no point has passed, and the power is cut at point CutAt (from 1), or, with
  // POWER_CUT_NOWHERE, nowhere.
  void PowerOn(UINT32 CutAt);
  // One more point has passed: its text is Format with Values, as the platform prints it.
  template <typename... Arguments>
  void Pass(const CHAR16 *Format, Arguments... Values) {
    CHAR16 Text[160];
    WidePrint(Text, sizeof(Text), Format, Values...);
    PassText(Text);
  }
  // Whether a write now reaches the store or the flash.
  bool PowerIsOn() const { return !PowerGone; }

  // The flash has returned from an image: the next variable write is the record of it.
  void NoteFlashHandOff() { HandedOff = true; }
  // Whether the flash returned since the last variable write; the note is taken.
  bool TakeFlashHandOff() {
    const bool Noted = HandedOff;
    HandedOff = false;
    return Noted;
  }

  // The points of this boot in the order in which they passed: Passed[0] is point 1.
  std::vector<std::string> Passed;

private:
  void PassText(const CHAR16 *Text);

  UINT32 CutAt = POWER_CUT_NOWHERE;
  bool PowerGone = false;
  bool HandedOff = false;
};

// Wraps Runtime's SetVariable, as the platform's flash driver wraps it when the setting is there:
// each variable write becomes a point, and after the cut, a write that persists nothing. The
// wrapping holds until Runtime is wrapped again (one platform at a time).
void NumberVariableWrites(EFI_RUNTIME_SERVICES *Runtime, PowerCutPoints &Points);

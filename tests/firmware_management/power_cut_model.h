// Power cuts and flash faults on the simulated platform, numbered and decided as the platform's
// fault injection numbers and decides them on firmware (tools/fault_injection: the same table and
// the same plan): every write of the PD flash, every variable write through the runtime services
// (counted once it has returned), and the moment between the flash's return from an image and the
// next variable write. Each point's text is the one that the platform prints for it, so that a
// host table and a firmware table read alike.
//
// A cut at point N: the writes up to point N persist, none after it does. The code runs on,
// unaware: a flash write or a variable write after the cut answers success and changes nothing,
// and whatever the code does with what it reads back changes nothing either. What the variable
// store and the flash hold when the boot ends is what a machine whose power failed at point N
// keeps; the next boot starts from that alone. A flash fault at point N happens once, as the plan
// says, and the machine runs on.
#pragma once

#include "print/print.h"
#include "tools/fault_injection/fault_plan.h"
#include "uefi/runtime_services.h"

#include <string>
#include <vector>

class PowerCutPoints {
public:
  // A boot starts: no point has passed, and Setting says where the power is cut or the flash
  // misbehaves (nowhere by default).
  void PowerOn(const PowerCutSetting &Setting = {POWER_CUT_NOWHERE, POWER_CUT_NOWHERE,
                                                 POWER_CUT_NOWHERE, FlashFault::PowerCut});
  // One more point has passed: its text as the platform prints it.
  void Pass(const UpdatePoint &Point, const CHAR16 *VariableName = UPDATE_POINT_VARIABLE,
            EFI_STATUS Status = EFI_SUCCESS, bool Deleted = false);
  // Whether a write now reaches the store or the flash.
  bool PowerIsOn() const { return !PowerGone; }
  // The power fails now, between two points (on the bus, while a command runs).
  void CutPower() { PowerGone = true; }

  // The flash has returned from an image: the next variable write is the record of it.
  void NoteFlashHandOff() { HandedOff = true; }
  // Whether the flash returned since the last variable write; the note is taken.
  bool TakeFlashHandOff() {
    const bool Noted = HandedOff;
    HandedOff = false;
    return Noted;
  }

  // The plan's decisions for the flash's writes and reads.
  FaultPlan Plan{};
  // Whether the fault of the setting came to pass.
  bool FaultFired = false;

  // The points of this boot in the order in which they passed: Passed[0] is point 1.
  std::vector<std::string> Passed;

private:
  bool PowerGone = false;
  bool HandedOff = false;
};

// Wraps Runtime's SetVariable, as the platform's fault injection wraps it: each variable write
// becomes a point, and after the cut, a write that persists nothing. The wrapping holds until
// Runtime is wrapped again (one platform at a time).
void NumberVariableWrites(EFI_RUNTIME_SERVICES *Runtime, PowerCutPoints &Points);

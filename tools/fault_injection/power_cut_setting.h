// The platform's fault-injection setting: a file on the boot volume, \pd\power-cut.txt, that the
// fault injection (PdFaultInjection.efi) reads when it loads. One line:
//   cut-at=N      number every point of the boot at which a power cut or a flash fault can fall
//                 (each write of the PD flash, each variable write through the runtime services,
//                 the moment between the flash's hand-off and the next variable write), print
//                 each as it passes, and reset the machine at the N-th (1 is the first)
//   cut-at=block-N  the same, and reset the machine right after the N-th block of a region (1 to
//                 the region's block count) is written, whatever its number: a cut in the middle
//                 of the flash write for a run that cannot know the numbers (an update that an
//                 operating system's tool staged)
//   cut-at=none   number and print them, cut nowhere (a run that lists the points, or one that
//                 the host cuts itself, at random)
//   fault-at=N:NAME  number them, and let the fault NAME (FlashFaultName: power-cut, write-lost,
//                 write-torn, write-fails, write-fails-written, flush-fails, read-fails,
//                 read-corrupt) happen at point N; fault-at=N:power-cut is cut-at=N
// A second line may choose the PD controller whose flash disk is wrapped:
//   controller=N  the flash of PD controller N (0 or 1; without the line, controller 0): its
//                 writes are the points of the flash and take its faults, and only its flash
//                 service's return is the point "the flash has returned"
// Without the file, nothing is numbered and nothing is cut.
#pragma once

#include "tools/fault_injection/update_fault_table.h"

#define POWER_CUT_SETTING_PATH u"\\pd\\power-cut.txt"
#define POWER_CUT_NOWHERE 0U

struct PowerCutSetting {
  UINT32 CutAt;          // the point to cut at, from 1; POWER_CUT_NOWHERE: none
  UINT32 CutAtBlock;     // the region block after which to cut, from 1; POWER_CUT_NOWHERE: none
  UINT32 FaultAt;        // the point of a flash fault, from 1; POWER_CUT_NOWHERE: none
  FlashFault Fault;      // the fault at FaultAt (never PowerCut: that is CutAt)
  UINT32 Controller = 0; // the PD controller whose flash disk is wrapped
};

// False for anything but one such line (with LF or CR LF after it, or nothing), or one such line
// and a controller line after it; the setting is then one that numbers nothing and cuts nowhere,
// on controller 0.
bool ParsePowerCutSetting(const CHAR8 *Text, UINTN Size, PowerCutSetting *Setting);

// What the fault injection's parts share on firmware: the plan (fault_plan.h), the pointers it
// replaced (pointer_patches.h), whether it is still active (until ExitBootServices), and the
// passage of a point: its line ("Power-cut point N: TEXT") and, at the chosen one, the power cut
// (a cold reset, which ends QEMU, run with -no-reboot, as a power cut would).
#pragma once

#include "tools/fault_injection/fault_plan.h"
#include "tools/fault_injection/pointer_patches.h"
#include "uefi/block_io.h"
#include "uefi/system_table.h"

struct InjectionState {
  FaultPlan Plan;
  PointerPatches Patches;
  EFI_SYSTEM_TABLE *SystemTable;
  // The firmware's own Stall, as the injection found it: a test image of the bus that starts later
  // replaces the table's with one that passes modelled time only, and a flash write must take
  // real time, the window of a random power cut.
  EFI_STALL FirmwareStall;
  UINTN Controller; // the PD controller (the flash service's Target) whose flash is wrapped
  bool Active;      // false from ExitBootServices on: every wrapper passes straight on
  bool HandedOff;   // the flash service returned from the controller's image; no variable
                    // written since
};

InjectionState &Injection();

// The next point passes with Text: its line, and the power cut when it is the chosen one.
void PassInjectionPoint(const CHAR16 *Text, UINT32 RegionBlock);

// The setting's fault fires now: its line.
void ReportFaultInjected();

// The runtime services table's CRC-32 made right again after a change of its pointers.
void SealRuntimeServices();

// Each variable write through the runtime services becomes a point (and the flash's return before
// it one more); the table's CRC-32 is sealed again.
bool WrapVariableWrites();

// Each WriteBlocks of the flash's Block IO instance becomes a point and may misbehave, as may a
// FlushBlocks or ReadBlocks; each write takes the time a flash needs to program a block.
bool WrapFlashDisk(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 SectorsPerBlock);

// Once the flash service installs PD_FLASH_PROTOCOL, its WriteImage notes the hand-off.
EFI_STATUS WatchFlashService();

// From ExitBootServices on (an event of that group): every replaced pointer back, the runtime
// table sealed again, and the wrappers pass straight on.
EFI_STATUS RestoreAtExitBootServices();

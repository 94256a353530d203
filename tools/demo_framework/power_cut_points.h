// The points of a boot at which the power-cut test setting (power_cut_setting.h) can end the
// machine, numbered in the order in which they pass: the flash driver's steps, and every variable
// write through the runtime services table, which the flash driver wraps when the setting is there
// (it is loaded before the firmware-management driver, which keeps its state in a variable). Each
// point is printed as it passes ("Power-cut point N: what"); at the chosen one the machine is
// reset cold, which ends QEMU (-no-reboot) as a power cut would.
#pragma once

#include "tools/demo_framework/console.h"
#include "tools/demo_framework/power_cut_setting.h"
#include "uefi/system_table.h"

// Starts numbering with Setting: wraps SystemTable's SetVariable (the table's CRC-32 made right
// again) so that each variable write is a point, and so is the moment before the first one after
// the flash was handed an image.
void StartPowerCutPoints(EFI_SYSTEM_TABLE *SystemTable, const PowerCutSetting &Setting);

// Whether points are being numbered (the setting was there).
bool PowerCutPointsActive();

// The flash was handed an image and returned: the next variable write is the record of it.
void NoteFlashHandOff();

// Block Block (from 1) of Blocks of the region has been programmed: a point, and the reset if it
// is the chosen point or the chosen block.
void PassRegionBlockPoint(UINT32 Region, UINT32 Block, UINT32 Blocks);

// One point has passed: its line, and the reset if it is the chosen one.
void PassPowerCutPointSlots(const CHAR16 *Format, const UINT64 *Slots);

template <typename... Arguments>
void PassPowerCutPoint(const CHAR16 *Format, Arguments... Values) {
  const auto Slots = PackArguments(Values...);
  PassPowerCutPointSlots(Format, Slots.Slot);
}

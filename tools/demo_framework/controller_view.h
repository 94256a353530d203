// What a PD controller runs, as the platform's flash service reports it (ReadRunningImage for the
// controller's Target): the region, and the version, size, CRC-32 and sequence of its image; and
// its MODE register, read over the controller's I2C device where the platform has one. The
// in-memory flash of the framework (Revision 0) tells nothing of it.
#pragma once

#include "pd/controller_i2c_device.h"
#include "pd/flash_protocol.h"
#include "uefi/system_table.h"

struct ControllerView {
  EFI_STATUS Status; // EFI_UNSUPPORTED: the flash service tells nothing of what runs
  PD_FLASH_RUNNING_IMAGE Running;
  EFI_STATUS ModeStatus; // EFI_NOT_FOUND: the platform has no I2C device for the controller
  UINT32 Mode;           // MODE's four characters, "APP " when the application runs
};

ControllerView ReadControllerView(EFI_BOOT_SERVICES *BootServices, UINTN Target);

// One line, after Label: "MODE APP , region 1: version 0x00010003, 131,072 bytes, CRC-32 ...,
// sequence 2 (boot flags 0x...)".
void ReportControllerView(const CHAR16 *Label, const ControllerView &View);

// Whether two views name the same image in the same place (nothing was written between them).
bool SameRunningImage(const ControllerView &Before, const ControllerView &After);

// Both controllers' views, by Target.
struct ControllerViews {
  ControllerView Target[PD_CONTROLLER_COUNT];
};
ControllerViews ReadControllerViews(EFI_BOOT_SERVICES *BootServices);
// One line per controller, each after its label.
void ReportControllerViews(const CHAR16 *const (&Labels)[PD_CONTROLLER_COUNT],
                           const ControllerViews &Views);

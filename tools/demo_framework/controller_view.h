// What the PD controller runs, as the platform's flash service reports it (ReadRunningImage): the
// region, and the version, size, CRC-32 and sequence of its image. The in-memory flash of the
// framework (Revision 0) tells nothing of it.
#pragma once

#include "pd/flash_protocol.h"
#include "uefi/system_table.h"

struct ControllerView {
  EFI_STATUS Status; // EFI_UNSUPPORTED: the flash service tells nothing of what runs
  PD_FLASH_RUNNING_IMAGE Running;
};

ControllerView ReadControllerView(EFI_BOOT_SERVICES *BootServices);

// One line, after Label: "region 1: version 0x00010003, 131,072 bytes, CRC-32 ..., sequence 2".
void ReportControllerView(const CHAR16 *Label, const ControllerView &View);

// Whether two views name the same image in the same place (nothing was written between them).
bool SameRunningImage(const ControllerView &Before, const ControllerView &After);

// What an operating system reads from this firmware about updating it: every ESRT entry and the
// UEFI variables that an update tool looks at (OsIndicationsSupported, the boot entries, Secure
// Boot's state, the capsule results), as lines that the host turns into the view Linux gives
// (the ESRT in sysfs, the variables in efivarfs):
//   OS view: ESRT entry 0: fw_class GUID fw_type N fw_version N lowest_supported_fw_version N
//            capsule_flags 0xN last_attempt_version N last_attempt_status N    (one line)
//   OS view: variable NAME GUID attributes 0x0000000N data HEX
//   OS view: end
// Numbers are decimal but for capsule_flags and attributes; the data is the value's bytes in
// hexadecimal, empty for an empty value. "OS view: end" closes a complete report.
#pragma once

#include "tools/demo_framework/boot_volume.h"

// Reports the PD firmware as the drivers that the platform loaded before this application
// describe it, what the PD controller runs (as the platform's flash driver, PdSimulatedFlash.efi,
// reports it) and the OS view. False when the firmware lists no ESRT entry for the PD
// firmware: then the platform did not load the drivers.
bool ReportOsView(const EFI_SYSTEM_TABLE *SystemTable);

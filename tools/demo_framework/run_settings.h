// The run settings that the host's runner leaves on the boot volume next to the driver, as lines
// of "key=value":
//   mode=demo | mode=check       report for a person, or compare every result and count
//   firmware-crc32=1a2b3c4d      CRC-32 of the firmware file, computed on the host
//   qemu-exit=yes | qemu-exit=no end the machine when done (tools/demo_framework/qemu_exit.h)
// Lines end with LF or CR LF; a missing key keeps its default (demo, no known CRC-32, no QEMU
// exit: on a real platform the x86-64 port may belong to a device, and without a semihosting
// host the AArch64 call is an undefined instruction, so the machine is ended only on request).
#pragma once

#include "uefi/base_types.h"

enum class RunMode : UINT8 { Demo, Check };

struct RunSettings {
  RunMode Mode;
  BOOLEAN FirmwareCrcKnown;
  UINT32 FirmwareCrc32;
  BOOLEAN QemuExit;
};

// Fills Settings from Size bytes of Text. Returns false, with Settings at the defaults, for an
// unknown key or a malformed value: a runner and a framework that disagree should fail loudly.
bool ParseRunSettings(const CHAR8 *Text, UINTN Size, RunSettings *Settings);

// The run settings that the host's runner leaves on the boot volume next to the driver, as lines
// of "key=value":
//   mode=demo | mode=check       report for a person, or compare every result and count
//   firmware-crc32=1a2b3c4d      CRC-32 of the firmware file, computed on the host
//   qemu-exit=yes | qemu-exit=no end the machine when done (tools/demo_framework/qemu_exit.h)
//   refused-images=yes | no      the volume holds an unsigned and a tampered copy of the driver
//                                that firmware enforcing Secure Boot must refuse to load
//   secure-boot=required | optional   whether a firmware that does not enforce Secure Boot
//                                fails the run (it is reported either way)
//   driver-revoked=yes | no      the signed driver's digest is in the firmware's dbx: the driver
//                                itself must be refused, and nothing of it is checked
//   capsule=NAME OUTCOME         deliver \pd\capsules\NAME through the firmware's UpdateCapsule,
//                                after loading the firmware-management driver; one line per
//                                capsule, in order. OUTCOME: applied, refused-auth,
//                                refused-version, refused-format (refused by the driver, with
//                                that last-attempt status), refused-by-firmware (refused before
//                                the driver saw it), taken-back (written, but the new image did
//                                not work: the platform's flash service took it back, the old
//                                image runs, ERROR_UNSUCCESSFUL, neither version nor floor rose),
//                                or any (a user's capsule: either answer)
//   starting-version=0001000a    the version that the firmware-management driver must report
//                                before the first capsule (eight hexadecimal digits)
//   flash=simulated | platform   the flash service: the framework's own, in memory, or the
//                                platform's flash service (\pd\PdFlashService.efi, loaded
//                                first, after the I2C bus \pd\PdControllerBus.efi) over the
//                                two PD controllers, each with its flash on a raw disk of its own
// Lines end with LF or CR LF; a missing key keeps its default (demo, no known CRC-32, no QEMU
// exit: on a real platform the x86-64 port may belong to a device, and without a semihosting
// host the AArch64 call is an undefined instruction, so the machine is ended only on request; no
// refused images; Secure Boot optional; driver not revoked; the simulated flash).
#pragma once

#include "uefi/base_types.h"

enum class RunMode : UINT8 { Demo, Check };

enum class CapsuleOutcome : UINT8 {
  Applied,
  RefusedAuthentication,
  RefusedVersion,
  RefusedFormat,
  RefusedByFirmware,
  TakenBack,
  Any,
};

// A capsule's file name: letters, digits, '.', '-' and '_', at most this many.
#define CAPSULE_NAME_LENGTH 32
#define RUN_SETTINGS_CAPSULES 12

struct CapsuleDelivery {
  CHAR8 Name[CAPSULE_NAME_LENGTH + 1]; // NUL-terminated
  CapsuleOutcome Outcome;
};

struct RunSettings {
  RunMode Mode;
  BOOLEAN FirmwareCrcKnown;
  UINT32 FirmwareCrc32;
  BOOLEAN QemuExit;
  BOOLEAN RefusedImages;
  BOOLEAN SecureBootRequired;
  BOOLEAN DriverRevoked;
  BOOLEAN PlatformFlash;
  BOOLEAN StartingVersionKnown;
  UINT32 StartingVersion;
  UINTN CapsuleCount;
  CapsuleDelivery Capsules[RUN_SETTINGS_CAPSULES];
};

// Fills Settings from Size bytes of Text. Returns false, with Settings at the defaults, for an
// unknown key or a malformed value: a runner and a framework that disagree should fail loudly.
bool ParseRunSettings(const CHAR8 *Text, UINTN Size, RunSettings *Settings);

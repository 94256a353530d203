// The controller's registers and commands that the flash service uses, each with its time: what a
// command is expected to take (the wait before the first poll) and its bound (the time-out).
//
// The flash's times are a typical SPI NOR flash's, from its data sheet: a 4 KiB sector erases in
// 45 ms typically and 400 ms at most; a 256-byte page programs in 0.7 ms typically and 3 ms at
// most; a fast read on one data line at 50 MHz takes 164 us a KiB. A command's bound is the
// flash's worst case for it plus PD_COMMAND_MARGIN_MICROSECONDS for the controller's own work
// (ours). A controller programs a FLwd's 64 bytes as they arrive (a quarter of a page's time, the
// expected wait), or a whole sector once its last bytes arrive (16 pages: FLwd's bound).
#pragma once

#include "pd/flash_protocol.h"
#include "pd_controller_flash/flash_layout.h"
#include "pd_flash_service/host_interface_client.h"

inline constexpr UINT32 PD_FLASH_SECTOR_ERASE_TYPICAL_MICROSECONDS = 45000;
inline constexpr UINT32 PD_FLASH_SECTOR_ERASE_MAX_MICROSECONDS = 400000;
inline constexpr UINT32 PD_FLASH_PAGE_PROGRAM_TYPICAL_MICROSECONDS = 700;
inline constexpr UINT32 PD_FLASH_PAGE_PROGRAM_MAX_MICROSECONDS = 3000;
inline constexpr UINT32 PD_FLASH_PAGE_BYTES = 256;
// Reading the flash (FLvy reads a whole region, the boot reads one or two): 164 us a KiB
// typically; at most 0.5 ms a KiB (ours: a slower read clock, and the controller's CRC-32 over
// the bytes).
inline constexpr UINT32 PD_FLASH_READ_TYPICAL_MICROSECONDS_PER_KIB = 164;
inline constexpr UINT32 PD_FLASH_READ_MAX_MICROSECONDS_PER_KIB = 500;
// The controller's own time to take a command, at most (ours).
inline constexpr UINT32 PD_COMMAND_MARGIN_MICROSECONDS = 10000;
// From GAID to the application's answer: the boot reads both headers and a region, checks them
// and starts the application (ours: 2 s, which covers a boot of both regions at the slowest
// read and the start of the application with room).
inline constexpr UINT32 PD_BOOT_TIMEOUT_MICROSECONDS = 2000000;
// The boot's time, typically: the wait before MODE's first poll after GAID. The boot reads a
// region, and its own work takes 10 ms (ours).
inline constexpr UINT32 PD_BOOT_TYPICAL_MICROSECONDS =
    PD_FLASH_REGION_SIZE / 1024 * PD_FLASH_READ_TYPICAL_MICROSECONDS_PER_KIB + 10000;
// MODE's polls while the controller boots, apart (ours).
inline constexpr UINT32 PD_BOOT_POLL_MICROSECONDS = 1000;

// The header block's address of Region.
constexpr UINT32 PdFlashHeaderAddress(UINT32 Region) {
  return Region == 0 ? PD_FLASH_LOW_HEADER_ADDRESS : PD_FLASH_HIGH_HEADER_ADDRESS;
}

EFI_STATUS PdReadMode(PdHostInterface &Host, UINT32 *Mode);
EFI_STATUS PdReadVersion(PdHostInterface &Host, UINT32 *Version);
// The boot flags: the first word of BOOT_STATUS.
EFI_STATUS PdReadBootFlags(PdHostInterface &Host, UINT32 *Flags);

// FLrr: the flash address of Region.
EFI_STATUS PdFlashRegionAddress(PdHostInterface &Host, UINT32 Region, UINT32 *Address);
// FLrd, as many times as the record takes: the header record at Address.
EFI_STATUS PdFlashReadRecord(PdHostInterface &Host, UINT32 Address, PD_FLASH_REGION_HEADER *Record);
// FLem: Sectors 4 KiB sectors from Address. EFI_DEVICE_ERROR when the controller reports a
// failure.
EFI_STATUS PdFlashErase(PdHostInterface &Host, UINT32 Address, UINT32 Sectors);
// FLad, then FLwd for Size bytes at Bytes, the last 64 padded with erased bytes. The return
// codes of FLwd are not read: a verify (FLvy) of what the bytes describe follows every write.
EFI_STATUS PdFlashWriteBytes(PdHostInterface &Host, UINT32 Address, const VOID *Bytes, UINT32 Size);
// FLvy {HeaderAddress}: whether the header there is intact and its region matches it; ImageSize,
// the bytes the header is expected to describe, sets the wait before the first poll.
// EFI_SUCCESS with *Valid false when the controller reports the region not valid.
EFI_STATUS PdFlashVerify(PdHostInterface &Host, UINT32 HeaderAddress, UINT32 ImageSize,
                         bool *Valid);

// GAID: the controller resets and boots by its rule. Nothing is awaited: the controller may not
// answer while it boots.
EFI_STATUS PdResetController(PdHostInterface &Host);

enum class PdBootOutcome : UINT8 {
  Answered,     // MODE "APP ", VERSION as expected
  WrongVersion, // MODE "APP ", another VERSION
  NoApplication // no "APP " within PD_BOOT_TIMEOUT_MICROSECONDS
};
// Polls MODE (a controller that does not answer has not booted yet) until it reads "APP ", then
// reads VERSION; Version PD_FLASH_VERSION_UNKNOWN takes any.
PdBootOutcome PdAwaitApplication(PdHostInterface &Host, UINT32 Version);

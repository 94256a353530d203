// The host interface of a TPS6598x-family USB PD controller, as its host reaches it over I2C:
// registers, the command handshake, the flash commands and their data, the boot flags. Written
// down once here for the platform's flash service, which ships, and for the model of the
// controller, which is test equipment.
//
// Public sources:
//  [tipd]    Linux's TPS6598x driver (drivers/usb/typec/tipd): register numbers and lengths, the
//            length byte of a register transfer, the CMD1/DATA1 handshake, "!CMD", MODE texts,
//            the return codes 1 (timed out) and 3 (rejected).
//  [flash]   TI's application material on updating the flash over I2C (TPS65987/88, and SLVAFL1
//            for TPS25751/TPS26750): the FL* commands and their data sizes, GAID, the boot flags
//            and their bits, the update flow.
//  [sheet]   TPS65981/82 data sheets: the low header at 0x0 and the high header at 0x1000.
//  [note]    TI's application note SDAA301 (host interface protocol of its PD controllers): a
//            write's length byte may exceed the bytes written, a read may stop early.
// What no public document fixes is ours, and marked "ours" below: the other return codes, what
// FLvy checks, the answer of FLrr to an unknown region, the header's bytes
// (pd_controller_flash/flash_layout.h) and every time the model keeps.
#pragma once

#include "uefi/base_types.h"

// Registers [tipd]: the number, and the bytes the register holds.
inline constexpr UINT8 PD_REG_VID = 0x00;
inline constexpr UINT8 PD_REG_MODE = 0x03;
inline constexpr UINT8 PD_REG_CMD1 = 0x08;
inline constexpr UINT8 PD_REG_DATA1 = 0x09;
inline constexpr UINT8 PD_REG_VERSION = 0x0F;
inline constexpr UINT8 PD_REG_SYSTEM_CONF = 0x28;
inline constexpr UINT8 PD_REG_BOOT_STATUS = 0x2D;
inline constexpr UINT32 PD_REG_VID_BYTES = 4;         // ours
inline constexpr UINT32 PD_REG_SYSTEM_CONF_BYTES = 8; // ours
inline constexpr UINT32 PD_REG_MODE_BYTES = 4;
inline constexpr UINT32 PD_REG_CMD1_BYTES = 4;
inline constexpr UINT32 PD_REG_VERSION_BYTES = 4;
inline constexpr UINT32 PD_REG_BOOT_STATUS_BYTES = 12; // [flash]
inline constexpr UINT32 PD_REG_DATA1_BYTES = 64;

// A register transfer [tipd]. A write is one I2C write of {register, length, data}; a read is a
// write of {register} and, after a repeated start, a read of {length, data}, where length is the
// register's size; the host may stop reading early. At most 64 data bytes. A write may carry fewer
// bytes than its length byte says: the register's last bytes keep their value [note].
inline constexpr UINT32 PD_REG_TRANSFER_MAX_DATA = 64;

// Four characters as the little-endian word that CMD1 and MODE hold: "FLrr" is 'F' in byte 0.
constexpr UINT32 PdFourCc(const char (&Text)[5]) {
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

// MODE [tipd].
inline constexpr UINT32 PD_MODE_APP = PdFourCc("APP "); // the application runs
inline constexpr UINT32 PD_MODE_BOOT = PdFourCc("BOOT");
inline constexpr UINT32 PD_MODE_PTCH = PdFourCc("PTCH");

// The command handshake [tipd]: CMD1 reads 0 (or "!CMD") when idle and anything else while busy.
// Write the input to DATA1, then the command to CMD1; poll CMD1 until it reads 0. "!CMD": the
// command was not recognised. DATA1 byte 0 is then the command's return code.
inline constexpr UINT32 PD_CMD1_IDLE = 0;
inline constexpr UINT32 PD_CMD1_UNKNOWN = PdFourCc("!CMD"); // 0x444D4321

// Return codes in DATA1 byte 0.
inline constexpr UINT8 PD_RESULT_SUCCESS = 0;
inline constexpr UINT8 PD_RESULT_TIMED_OUT = 1;     // [tipd]
inline constexpr UINT8 PD_RESULT_REJECTED = 3;      // [tipd]: bad input, or a command out of turn
inline constexpr UINT8 PD_RESULT_FLASH_ERROR = 4;   // ours: the flash failed to erase or program
inline constexpr UINT8 PD_RESULT_VERIFY_FAILED = 5; // ours: FLvy found the region not valid

// The flash commands [flash], with the bytes of their input and output in DATA1. Every word is
// little-endian.
inline constexpr UINT32 PD_CMD_FLASH_REGION = PdFourCc("FLrr"); // {u8 region} -> {u32 address}
inline constexpr UINT32 PD_CMD_FLASH_READ = PdFourCc("FLrd");   // {u32 address} -> 16 bytes
inline constexpr UINT32 PD_CMD_FLASH_ERASE = PdFourCc("FLem");  // {u32 address, u8 sectors} -> {rc}
inline constexpr UINT32 PD_CMD_FLASH_ADDRESS = PdFourCc("FLad"); // {u32 address} -> {rc}
inline constexpr UINT32 PD_CMD_FLASH_WRITE = PdFourCc("FLwd");   // 64 bytes -> {rc}
inline constexpr UINT32 PD_CMD_FLASH_VERIFY = PdFourCc("FLvy");  // {u32 address} -> {rc}
inline constexpr UINT32 PD_CMD_RESET = PdFourCc("GAID"); // no data: the controller boots anew
inline constexpr UINT32 PD_FLASH_REGION_INPUT_BYTES = 1;
inline constexpr UINT32 PD_FLASH_REGION_OUTPUT_BYTES = 4;
inline constexpr UINT32 PD_FLASH_READ_INPUT_BYTES = 4;
inline constexpr UINT32 PD_FLASH_READ_OUTPUT_BYTES = 16;
inline constexpr UINT32 PD_FLASH_ERASE_INPUT_BYTES = 5;
inline constexpr UINT32 PD_FLASH_ADDRESS_INPUT_BYTES = 4;
inline constexpr UINT32 PD_FLASH_WRITE_INPUT_BYTES = 64; // the address advances by 64
inline constexpr UINT32 PD_FLASH_VERIFY_INPUT_BYTES = 4;
inline constexpr UINT32 PD_FLASH_RESULT_OUTPUT_BYTES = 1;
// FLem erases 4 KiB sectors [flash].
inline constexpr UINT32 PD_FLASH_SECTOR_BYTES = 0x1000;
// FLrr's answer to a region other than 0 and 1 (ours).
inline constexpr UINT32 PD_FLASH_REGION_UNKNOWN = 0xFFFFFFFFU;
// FLvy {address of a header block} (ours): success when the header there is intact and describes
// the region at its pointer, and that region's bytes match the header's image size and CRC-32:
// the region is valid by the boot rule (pd_controller_flash/boot_rule.h).

// The header blocks [sheet]: the low header (region 0) and the high header (region 1).
inline constexpr UINT32 PD_FLASH_LOW_HEADER_ADDRESS = 0x0000;
inline constexpr UINT32 PD_FLASH_HIGH_HEADER_ADDRESS = 0x1000;

// Boot flags, the first 32 bits of BOOT_STATUS [flash]: what the last boot found.
inline constexpr UINT32 PD_BOOT_PATCH_HEADER_ERROR = 1U << 0;
inline constexpr UINT32 PD_BOOT_DEAD_BATTERY = 1U << 2;
inline constexpr UINT32 PD_BOOT_SPI_FLASH_PRESENT = 1U << 3;
inline constexpr UINT32 PD_BOOT_REGION0_ATTEMPTED = 1U << 4;
inline constexpr UINT32 PD_BOOT_REGION1_ATTEMPTED = 1U << 5;
inline constexpr UINT32 PD_BOOT_REGION0_INVALID = 1U << 6;
inline constexpr UINT32 PD_BOOT_REGION1_INVALID = 1U << 7;
inline constexpr UINT32 PD_BOOT_REGION0_FLASH_ERROR = 1U << 8;
inline constexpr UINT32 PD_BOOT_REGION1_FLASH_ERROR = 1U << 9;
inline constexpr UINT32 PD_BOOT_REGION0_CRC_FAIL = 1U << 12;
inline constexpr UINT32 PD_BOOT_REGION1_CRC_FAIL = 1U << 13;

// The region that the last boot started: the first region attempted and not found invalid;
// PD_BOOT_NO_REGION when none was (a blank flash, or both invalid).
inline constexpr UINT32 PD_BOOT_NO_REGION = 0xFFFFFFFFU;
constexpr UINT32 PdBootFlagsRegion(UINT32 Flags) {
  if ((Flags & PD_BOOT_REGION0_ATTEMPTED) != 0 && (Flags & PD_BOOT_REGION0_INVALID) == 0) {
    return 0;
  }
  if ((Flags & PD_BOOT_REGION1_ATTEMPTED) != 0 && (Flags & PD_BOOT_REGION1_INVALID) == 0) {
    return 1;
  }
  return PD_BOOT_NO_REGION;
}

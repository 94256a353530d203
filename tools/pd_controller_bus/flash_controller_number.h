// Which PD controller a flash belongs to: the platform has two, each with its flash on a raw disk
// of its own, and the disks look alike. The host's flash tool (pd-flash create --controller N)
// writes this record into the identification block right after the identification record; the
// platform's test image of the I2C bus reads it to put each controller's model over its own disk.
// Test equipment: what ships never reads it.
#pragma once

#include "pd_controller_flash/flash_layout.h"

// "PD-CTRLN" as a little-endian word.
#define PD_FLASH_CONTROLLER_RECORD_MAGIC 0x4E4C5254432D4450ULL

typedef struct PD_FLASH_CONTROLLER_RECORD {
  UINT64 Magic;      // PD_FLASH_CONTROLLER_RECORD_MAGIC
  UINT32 Controller; // 0 or 1: the controller whose flash this is
  UINT32 Crc32;      // CRC-32 of the members before it
} PD_FLASH_CONTROLLER_RECORD;
LAYOUT_ASSERT(sizeof(PD_FLASH_CONTROLLER_RECORD) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_CONTROLLER_RECORD, Controller) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_CONTROLLER_RECORD, Crc32) == 12);

// Where the record lies in the identification block: right after the identification record.
#define PD_FLASH_CONTROLLER_RECORD_OFFSET ((UINT32)sizeof(PD_FLASH_IDENTIFICATION))

// Writes the record for Controller into the identification block at Block (a whole block that
// BuildPdFlashIdentification filled).
void WritePdFlashControllerRecord(VOID *Block, UINT32 Controller);

// The controller named by the identification block at Block; false when the block holds no intact
// record.
bool ReadPdFlashControllerRecord(const VOID *Block, UINT32 *Controller);

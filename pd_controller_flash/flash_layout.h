// The PD controller's external flash, as the controller's boot ROM reads it: two 4 KiB header
// blocks at its start (the low header at 0x0000 describes region 0, the high header at 0x1000
// region 1), the two application regions, and an identification block at the end by which the
// platform tells this device from every other disk. The flash is read and written in 4,096-byte
// blocks, the PD driver's block size. Blocks are numbered from the start of the device.
//
//   offset     blocks   what
//   0x00000    0        low header: region 0
//   0x01000    1        high header: region 1
//   0x02000    2..33    region 0 (131,072 bytes)
//   0x22000    34..65   region 1 (131,072 bytes)
//   0x42000    66       identification block (written when the flash is made, never updated)
//   0x43000             end: 274,432 bytes
#pragma once

#include "uefi/base_types.h"

#define PD_FLASH_BLOCK_SIZE 0x1000U
#define PD_FLASH_HEADER_BLOCKS 2U
#define PD_FLASH_REGION_COUNT 2U
// Each region holds one whole application image of the PD firmware.
#define PD_FLASH_REGION_SIZE 0x20000U
#define PD_FLASH_REGION_BLOCKS (PD_FLASH_REGION_SIZE / PD_FLASH_BLOCK_SIZE)
#define PD_FLASH_IDENTIFICATION_BLOCK                                                              \
  (PD_FLASH_HEADER_BLOCKS + PD_FLASH_REGION_COUNT * PD_FLASH_REGION_BLOCKS)
#define PD_FLASH_BLOCK_COUNT (PD_FLASH_IDENTIFICATION_BLOCK + 1U)
#define PD_FLASH_DEVICE_SIZE (PD_FLASH_BLOCK_COUNT * PD_FLASH_BLOCK_SIZE)

// An erased flash reads all ones; a header block that is all ones describes nothing.
#define PD_FLASH_ERASED_BYTE 0xFFU

// "PDAH" in little-endian byte order: a header that describes an application region.
#define PD_FLASH_HEADER_MAGIC 0x48414450U
#define PD_FLASH_LAYOUT_REVISION 1U

// The record at the start of a header block; the rest of the block stays erased.
typedef struct PD_FLASH_REGION_HEADER {
  UINT32 Magic;             // PD_FLASH_HEADER_MAGIC
  UINT16 LayoutRevision;    // PD_FLASH_LAYOUT_REVISION
  UINT16 HeaderSize;        // sizeof(PD_FLASH_REGION_HEADER)
  UINT32 RegionPointer;     // byte offset of the header's region in the flash
  UINT32 ApplicationOffset; // byte offset of the application image in its region
  UINT32 ImageSize;         // bytes of the application image
  UINT32 ImageCrc32;        // CRC-32 (IEEE 802.3) of those bytes
  UINT32 Sequence;          // one more than the header of the image it replaced
  UINT32 Version;           // the image's version, or 0 (not known) when written without one
  UINT32 Reserved;          // 0
  UINT32 HeaderCrc32;       // CRC-32 of the bytes before this member
} PD_FLASH_REGION_HEADER;
LAYOUT_ASSERT(sizeof(PD_FLASH_REGION_HEADER) == 40);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, Magic) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, LayoutRevision) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderSize) == 6);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, RegionPointer) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, ApplicationOffset) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, ImageSize) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, ImageCrc32) == 20);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, Sequence) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, Version) == 28);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, Reserved) == 32);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32) == 36);

// "PD-FLASH" in byte order: the identification block's first eight bytes.
#define PD_FLASH_IDENTIFICATION_MAGIC 0x4853414C462D4450ULL

// The record at the start of the identification block; the rest of the block stays erased.
typedef struct PD_FLASH_IDENTIFICATION {
  UINT64 Magic;          // PD_FLASH_IDENTIFICATION_MAGIC
  UINT32 LayoutRevision; // PD_FLASH_LAYOUT_REVISION
  UINT32 BlockSize;      // PD_FLASH_BLOCK_SIZE
  UINT32 BlockCount;     // PD_FLASH_BLOCK_COUNT
  UINT32 Crc32;          // CRC-32 of the bytes before this member
} PD_FLASH_IDENTIFICATION;
LAYOUT_ASSERT(sizeof(PD_FLASH_IDENTIFICATION) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_IDENTIFICATION, Magic) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_IDENTIFICATION, LayoutRevision) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_IDENTIFICATION, BlockSize) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_IDENTIFICATION, BlockCount) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_IDENTIFICATION, Crc32) == 20);

// The block of a region's header, and of the region's first block.
constexpr UINT32 PdFlashHeaderBlock(UINT32 Region) {
  return Region;
}
constexpr UINT32 PdFlashRegionFirstBlock(UINT32 Region) {
  return PD_FLASH_HEADER_BLOCKS + Region * PD_FLASH_REGION_BLOCKS;
}
constexpr UINT32 PdFlashRegionPointer(UINT32 Region) {
  return PdFlashRegionFirstBlock(Region) * PD_FLASH_BLOCK_SIZE;
}

// The byte layout of one input of the PD flash fuzz target: a whole flash, written compactly. The
// fuzz target decodes it; the seed generator, and any host program with a flash in memory, encode
// it. Every byte that the controller's code reads can take any value:
//   byte 0          sealing: bit 0 replaces header 0's ImageCrc32 with the CRC-32 of the bytes
//                   that its offset and size name from the start of region 0, whether they stay in
//                   the region or run past it (cut at the flash's end); bit 1 replaces header 0's
//                   HeaderCrc32 with the CRC-32 of its first 36 bytes (after bit 0's change); bits
//                   2 and 3 do the same for header 1; the other bits mean nothing
//   bytes 1-40      header block 0's first 40 bytes: the low header's record
//   bytes 41-80     header block 1's first 40 bytes: the high header's record
//   bytes 81-83     N, the count of region 0's bytes that follow (24 bits, little-endian; a
//                   larger count than 131,072 stands for 131,072)
//   next N bytes    region 0 from its start
//   the rest        region 1 from its start (at most 131,072 bytes)
// Whatever the input leaves out is erased (0xFF): the rest of each header block, of each region,
// and an input that ends early. The identification block is always intact. Encoding a flash keeps
// both header records and each region up to its last byte that is not erased; it drops what the
// controller never reads: the header blocks after their records and the identification block.
#pragma once

#include "pd_controller_flash/flash_layout.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pd_flash_input {

inline constexpr size_t kSealingBytes = 1;
inline constexpr size_t kRecordBytes = sizeof(PD_FLASH_REGION_HEADER);
inline constexpr size_t kCountBytes = 3;
inline constexpr size_t kRegionsStart = kSealingBytes + 2 * kRecordBytes + kCountBytes;
inline constexpr size_t kHeaderCrcOffset = __builtin_offsetof(PD_FLASH_REGION_HEADER, HeaderCrc32);

// Sealing bits of region Region.
inline constexpr UINT8 SealImageCrc32(UINT32 Region) {
  return (UINT8)(1U << (2 * Region));
}
inline constexpr UINT8 SealHeaderCrc32(UINT32 Region) {
  return (UINT8)(2U << (2 * Region));
}
inline constexpr UINT8 kSealEverything = 0x0F;

// One bit of CRC-32 (reflected polynomial 0xEDB88320), without a branch.
inline constexpr UINT32 Crc32Bit(UINT32 Register) {
  return (Register >> 1) ^ (0xEDB88320U & (0U - (Register & 1U)));
}

// CRC-32 (all-ones start and final mask) one bit at a time: a second computation, apart from the
// table-driven one of the flash code. Straight code, so that the fuzzer's comparison tracing
// spends no time on it.
inline UINT32 BitwiseCrc32(const UINT8 *Data, size_t Size) {
  UINT32 Register = 0xFFFFFFFFU;
  for (size_t Index = 0; Index < Size; ++Index) {
    Register = Crc32Bit(Crc32Bit(Crc32Bit(Crc32Bit(Register ^ Data[Index]))));
    Register = Crc32Bit(Crc32Bit(Crc32Bit(Crc32Bit(Register))));
  }
  return Register ^ 0xFFFFFFFFU;
}

inline UINT32 Load32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}

inline void Store32(UINT8 *Bytes, UINT32 Value) {
  for (int Index = 0; Index < 4; ++Index) {
    Bytes[Index] = (UINT8)(Value >> (8 * Index));
  }
}

// Byte offsets of the header blocks and regions in the flash, as the layout's table gives them.
inline constexpr size_t kHeaderOffset[PD_FLASH_REGION_COUNT] = {0x00000, 0x01000};
inline constexpr size_t kRegionOffset[PD_FLASH_REGION_COUNT] = {0x02000, 0x22000};
inline constexpr size_t kIdentificationOffset = 0x42000;
static_assert(kRegionOffset[1] + PD_FLASH_REGION_SIZE == kIdentificationOffset);
static_assert(kIdentificationOffset + PD_FLASH_BLOCK_SIZE == PD_FLASH_DEVICE_SIZE);

// The identification block's record: "PD-FLASH", the layout revision, block size and count, and
// the CRC-32 of those 20 bytes.
inline void PutIdentification(UINT8 *Block) {
  std::memcpy(Block, "PD-FLASH", 8);
  Store32(Block + 8, PD_FLASH_LAYOUT_REVISION);
  Store32(Block + 12, PD_FLASH_BLOCK_SIZE);
  Store32(Block + 16, PD_FLASH_BLOCK_COUNT);
  Store32(Block + 20, BitwiseCrc32(Block, 20));
}

// Fills Flash with the whole flash (PD_FLASH_DEVICE_SIZE bytes) that Data describes.
inline void DecodePdFlashFuzzInput(const UINT8 *Data, size_t Size, std::vector<UINT8> &Flash) {
  Flash.assign(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE);
  size_t Position = 0;
  // Copies up to Limit of the input's next bytes to Target; returns how many it copied.
  auto Take = [&](UINT8 *Target, size_t Limit) {
    const size_t Taken = Size - Position < Limit ? Size - Position : Limit;
    std::memcpy(Target, Data + Position, Taken);
    Position += Taken;
    return Taken;
  };
  UINT8 Sealing = 0;
  Take(&Sealing, kSealingBytes);
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    Take(Flash.data() + kHeaderOffset[Region], kRecordBytes);
  }
  UINT8 Count[4] = {0, 0, 0, 0};
  Take(Count, kCountBytes);
  const size_t Region0Bytes =
      Load32(Count) < PD_FLASH_REGION_SIZE ? Load32(Count) : PD_FLASH_REGION_SIZE;
  Take(Flash.data() + kRegionOffset[0], Region0Bytes);
  Take(Flash.data() + kRegionOffset[1], PD_FLASH_REGION_SIZE);
  PutIdentification(Flash.data() + kIdentificationOffset);

  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    UINT8 *Record = Flash.data() + kHeaderOffset[Region];
    if ((Sealing & SealImageCrc32(Region)) != 0) {
      const size_t Offset =
          Load32(Record + __builtin_offsetof(PD_FLASH_REGION_HEADER, ApplicationOffset));
      const size_t ImageSize =
          Load32(Record + __builtin_offsetof(PD_FLASH_REGION_HEADER, ImageSize));
      const size_t Start = kRegionOffset[Region] + Offset < Flash.size()
                               ? kRegionOffset[Region] + Offset
                               : Flash.size();
      const size_t End = ImageSize < Flash.size() - Start ? Start + ImageSize : Flash.size();
      Store32(Record + __builtin_offsetof(PD_FLASH_REGION_HEADER, ImageCrc32),
              BitwiseCrc32(Flash.data() + Start, End - Start));
    }
    if ((Sealing & SealHeaderCrc32(Region)) != 0) {
      Store32(Record + kHeaderCrcOffset, BitwiseCrc32(Record, kHeaderCrcOffset));
    }
  }
}

// The input that describes WholeFlash (PD_FLASH_DEVICE_SIZE bytes), with the given sealing bits:
// 0 keeps the CRC-32s that the flash holds.
inline std::vector<UINT8> EncodePdFlashFuzzInput(const std::vector<UINT8> &WholeFlash,
                                                 UINT8 Sealing = 0) {
  if (WholeFlash.size() != PD_FLASH_DEVICE_SIZE) {
    std::fprintf(stderr, "EncodePdFlashFuzzInput: %zu bytes, not a whole flash\n",
                 WholeFlash.size());
    std::abort();
  }
  // Each region's bytes up to its last one that is not erased.
  size_t Used[PD_FLASH_REGION_COUNT];
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    const UINT8 *Start = WholeFlash.data() + kRegionOffset[Region];
    Used[Region] = PD_FLASH_REGION_SIZE;
    while (Used[Region] > 0 && Start[Used[Region] - 1] == PD_FLASH_ERASED_BYTE) {
      --Used[Region];
    }
  }
  std::vector<UINT8> Input;
  Input.push_back(Sealing);
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    const UINT8 *Record = WholeFlash.data() + kHeaderOffset[Region];
    Input.insert(Input.end(), Record, Record + kRecordBytes);
  }
  for (size_t Index = 0; Index < kCountBytes; ++Index) {
    Input.push_back((UINT8)(Used[0] >> (8 * Index)));
  }
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    const UINT8 *Start = WholeFlash.data() + kRegionOffset[Region];
    Input.insert(Input.end(), Start, Start + Used[Region]);
  }
  // Both regions erased: the count, 0, need not be written either.
  if (Used[0] == 0 && Used[1] == 0) {
    Input.resize(kRegionsStart - kCountBytes);
  }
  return Input;
}

} // namespace pd_flash_input

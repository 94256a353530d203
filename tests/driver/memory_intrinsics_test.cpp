// The firmware images' memory routines (driver/memory_intrinsics.cpp), compiled for the host under
// other names so that they do not replace the C library's. Every size up to five words at every
// alignment, both directions of overlap for memmove, and the sign of memcmp's result, each
// against what the routine must leave, with guard bytes around the bytes it may write.
#define memcpy FirmwareMemcpy
#define memset FirmwareMemset
#define memmove FirmwareMemmove
#define memcmp FirmwareMemcmp
#include "driver/memory_intrinsics.cpp"
#undef memcpy
#undef memset
#undef memmove
#undef memcmp

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINTN kMaxSize = 40;
constexpr UINTN kBufferSize = 3 * kMaxSize;
constexpr UINT8 kGuard = 0xA5;

std::vector<UINT8> Pattern(UINTN Size, UINT8 Seed) {
  std::vector<UINT8> Bytes(Size);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = (UINT8)(Seed + 7 * Index + 1);
  }
  return Bytes;
}

TEST(MemoryIntrinsics, MemcpyCopiesExactlyTheBytesAtEveryAlignment) {
  const std::vector<UINT8> Source = Pattern(kBufferSize, 3);
  for (UINTN Size = 0; Size <= kMaxSize; Size++) {
    for (UINTN Offset = 0; Offset < 8; Offset++) {
      std::vector<UINT8> Buffer(kBufferSize, kGuard);
      EXPECT_EQ(&Buffer[8 + Offset], FirmwareMemcpy(&Buffer[8 + Offset], &Source[Offset], Size));
      std::vector<UINT8> Want(kBufferSize, kGuard);
      std::copy(Source.begin() + Offset, Source.begin() + Offset + Size, Want.begin() + 8 + Offset);
      EXPECT_EQ(Want, Buffer) << "size " << Size << ", offset " << Offset;
    }
  }
}

TEST(MemoryIntrinsics, MemsetFillsExactlyTheBytesAtEveryAlignment) {
  for (UINTN Size = 0; Size <= kMaxSize; Size++) {
    for (UINTN Offset = 0; Offset < 8; Offset++) {
      std::vector<UINT8> Buffer(kBufferSize, kGuard);
      // Only the low byte of the value counts.
      EXPECT_EQ(&Buffer[Offset], FirmwareMemset(&Buffer[Offset], 0x1C3, Size));
      std::vector<UINT8> Want(kBufferSize, kGuard);
      std::fill(Want.begin() + Offset, Want.begin() + Offset + Size, 0xC3);
      EXPECT_EQ(Want, Buffer) << "size " << Size << ", offset " << Offset;
    }
  }
}

// Destination at Shift bytes from the source inside one buffer: negative shifts overlap with the
// destination below the source, positive ones above it, and shifts of Size or more do not overlap.
TEST(MemoryIntrinsics, MemmoveCopiesOverlappingRangesInBothDirections) {
  constexpr long kSourceAt = (long)kMaxSize;
  for (UINTN Size = 0; Size <= kMaxSize; Size++) {
    for (long Shift = -(long)kMaxSize; Shift <= (long)kMaxSize; Shift++) {
      std::vector<UINT8> Buffer = Pattern(kBufferSize, 11);
      std::vector<UINT8> Want = Buffer;
      const std::vector<UINT8> Moved(Buffer.begin() + kSourceAt,
                                     Buffer.begin() + kSourceAt + (long)Size);
      std::copy(Moved.begin(), Moved.end(), Want.begin() + kSourceAt + Shift);
      EXPECT_EQ(&Buffer[kSourceAt + Shift],
                FirmwareMemmove(&Buffer[kSourceAt + Shift], &Buffer[kSourceAt], Size));
      EXPECT_EQ(Want, Buffer) << "size " << Size << ", destination at " << Shift;
    }
  }
}

TEST(MemoryIntrinsics, MemcmpGivesTheSignOfTheFirstDifferenceAsUnsignedBytes) {
  for (UINTN Size = 1; Size <= kMaxSize; Size++) {
    const std::vector<UINT8> Left = Pattern(Size, 5);
    EXPECT_EQ(0, FirmwareMemcmp(Left.data(), Pattern(Size, 5).data(), Size)) << "size " << Size;
    for (UINTN At = 0; At < Size; At++) {
      std::vector<UINT8> Right = Left;
      // 0x80 against 0x7F: unsigned, the left byte is the greater one; a later difference in
      // the other direction does not count.
      std::vector<UINT8> Greater = Left;
      Greater[At] = 0x80;
      Right[At] = 0x7F;
      if (At + 1 < Size) {
        Greater[At + 1] = 0x00;
        Right[At + 1] = 0xFF;
      }
      EXPECT_GT(FirmwareMemcmp(Greater.data(), Right.data(), Size), 0)
          << "size " << Size << ", at " << At;
      EXPECT_LT(FirmwareMemcmp(Right.data(), Greater.data(), Size), 0)
          << "size " << Size << ", at " << At;
      // Bytes past Size are not compared.
      EXPECT_EQ(0, FirmwareMemcmp(Greater.data(), Right.data(), At)) << "size " << At;
    }
  }
}

} // namespace

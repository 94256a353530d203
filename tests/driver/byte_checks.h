// Guarded record buffers and byte-exact comparison for the driver's tests.
#pragma once

#include "uefi/base_types.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline constexpr UINT8 kFill = 0xCC;
inline constexpr UINTN kGuard = 16;

// A record of Size bytes, 8-byte aligned, filled with kFill and followed by kGuard guard bytes.
struct GuardedRecord {
  explicit GuardedRecord(UINTN RecordSize) : Size(RecordSize), Storage((Size + kGuard + 7) / 8) {
    std::memset(Storage.data(), kFill, Size + kGuard);
  }
  template <typename Record>
  Record *As() {
    return reinterpret_cast<Record *>(Storage.data());
  }
  UINT8 *Bytes() { return reinterpret_cast<UINT8 *>(Storage.data()); }
  std::vector<UINT8> Record() { return std::vector<UINT8>(Bytes(), Bytes() + Size); }
  std::vector<UINT8> Guard() { return std::vector<UINT8>(Bytes() + Size, Bytes() + Size + kGuard); }

  UINTN Size;
  std::vector<UINT64> Storage;
};

// The bytes of a UCS-2 text written in 1-byte characters, without a terminator.
inline std::vector<UINT8> WideBytes(const std::string &Text) {
  std::vector<UINT8> Bytes;
  for (unsigned char Character : Text) {
    Bytes.push_back(Character);
    Bytes.push_back(0);
  }
  return Bytes;
}

// Copies Bytes into Target from Offset on.
inline void Put(std::vector<UINT8> &Target, UINTN Offset, const std::vector<UINT8> &Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), Target.begin() + (std::ptrdiff_t)Offset);
}

// Equal byte strings, or the first offset where they differ.
inline testing::AssertionResult SameBytes(const std::vector<UINT8> &Actual,
                                          const std::vector<UINT8> &Expected) {
  if (Actual.size() != Expected.size()) {
    return testing::AssertionFailure()
           << "size " << Actual.size() << ", expected " << Expected.size();
  }
  for (UINTN Offset = 0; Offset < Actual.size(); ++Offset) {
    if (Actual[Offset] != Expected[Offset]) {
      return testing::AssertionFailure()
             << "byte " << Offset << " is 0x" << std::hex << (unsigned)Actual[Offset]
             << ", expected 0x" << (unsigned)Expected[Offset];
    }
  }
  return testing::AssertionSuccess();
}

// The UCS-2 text at Text, up to its NUL, narrowed to 1-byte characters (anything above 0xFF as
// '?'), and at most Limit characters.
inline std::string NarrowText(const CHAR16 *Text, UINTN Limit = 256) {
  std::string Result;
  for (UINTN Index = 0; Index < Limit && Text[Index] != 0; ++Index) {
    Result.push_back(Text[Index] <= 0xFF ? (char)Text[Index] : '?');
  }
  return Result;
}

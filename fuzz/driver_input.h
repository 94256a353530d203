// The byte layout of one driver fuzzing input, read by the fuzz target and written by the seed
// corpus generator:
//   byte 0       the length of the record's Name, modulo 33: below 32 the character there is
//                set to NUL; 32 is a Name without a NUL, every NUL character in it replaced by
//                kNulStandIn, which the driver must bound to Name's 32 characters itself
//   bytes 1-236  the record's bytes before the call; missing bytes read as 0
#pragma once

#include "pd/device_info.h"

#include <cstring>
#include <vector>

namespace driver_input {

inline constexpr UINTN kNameChars = sizeof(PD_DEVICE_INFO::Name) / sizeof(CHAR16);
inline constexpr CHAR16 kNulStandIn = 0x2400; // the picture of a NUL, a character like any other

struct DriverInput {
  UINTN NameLength = 0;
  PD_DEVICE_INFO Record{};
};

inline DriverInput DecodeDriverInput(const UINT8 *Data, size_t Size) {
  DriverInput Input;
  if (Size == 0) {
    return Input;
  }
  Input.NameLength = Data[0] % (kNameChars + 1);
  const size_t RecordBytes = Size - 1 < sizeof(PD_DEVICE_INFO) ? Size - 1 : sizeof(PD_DEVICE_INFO);
  std::memcpy(&Input.Record, Data + 1, RecordBytes);
  if (Input.NameLength < kNameChars) {
    Input.Record.Name[Input.NameLength] = 0;
  } else {
    for (CHAR16 &Character : Input.Record.Name) {
      Character = Character == 0 ? kNulStandIn : Character;
    }
  }
  return Input;
}

inline std::vector<UINT8> EncodeDriverInput(const DriverInput &Input) {
  std::vector<UINT8> Bytes(1 + sizeof(PD_DEVICE_INFO));
  Bytes[0] = (UINT8)Input.NameLength;
  std::memcpy(Bytes.data() + 1, &Input.Record, sizeof(PD_DEVICE_INFO));
  return Bytes;
}

} // namespace driver_input

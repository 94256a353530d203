// The byte layout of one driver fuzzing input, read by the fuzz target and written by the seed
// corpus generator:
//   byte 0       the length of the record's Name, modulo 32: the character there is set to NUL,
//                as callers must terminate Name within its 32 characters
//   bytes 1-236  the record's bytes before the call; missing bytes read as 0
#pragma once

#include "pd/device_info.h"

#include <cstring>
#include <vector>

namespace driver_input {

struct DriverInput {
  UINTN NameLength = 0;
  PD_DEVICE_INFO Record{};
};

inline DriverInput DecodeDriverInput(const UINT8 *Data, size_t Size) {
  DriverInput Input;
  if (Size == 0) {
    return Input;
  }
  Input.NameLength = Data[0] % 32;
  const size_t RecordBytes = Size - 1 < sizeof(PD_DEVICE_INFO) ? Size - 1 : sizeof(PD_DEVICE_INFO);
  std::memcpy(&Input.Record, Data + 1, RecordBytes);
  Input.Record.Name[Input.NameLength] = 0;
  return Input;
}

inline std::vector<UINT8> EncodeDriverInput(const DriverInput &Input) {
  std::vector<UINT8> Bytes(1 + sizeof(PD_DEVICE_INFO));
  Bytes[0] = (UINT8)Input.NameLength;
  std::memcpy(Bytes.data() + 1, &Input.Record, sizeof(PD_DEVICE_INFO));
  return Bytes;
}

} // namespace driver_input

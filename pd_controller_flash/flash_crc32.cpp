#include "pd_controller_flash/flash_crc32.h"

namespace {

// The remainder of each byte value, worked out by the compiler: constant data, no constructor.
struct Crc32Table {
  UINT32 Entries[256];
};

constexpr Crc32Table MakeCrc32Table() {
  Crc32Table Table{};
  for (UINT32 Value = 0; Value < 256; Value++) {
    UINT32 Register = Value;
    for (int Bit = 0; Bit < 8; Bit++) {
      Register = (Register >> 1) ^ (0xEDB88320U & (0U - (Register & 1U)));
    }
    Table.Entries[Value] = Register;
  }
  return Table;
}

constexpr Crc32Table Remainders = MakeCrc32Table();

} // namespace

UINT32 PdFlashCrc32Update(UINT32 Crc, const VOID *Data, UINTN Size) {
  const UINT8 *Byte = (const UINT8 *)Data;
  UINT32 Register = Crc ^ 0xFFFFFFFFU;
  for (UINTN Index = 0; Index < Size; Index++) {
    Register = (Register >> 8) ^ Remainders.Entries[(Register ^ Byte[Index]) & 0xFFU];
  }
  return Register ^ 0xFFFFFFFFU;
}

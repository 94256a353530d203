#include "print/status_name_table.h"

// All names in one block, each with its terminator; an offset table built at compile time finds
// them. Sixteen-bit offsets need no relocation in the image, unlike a table of pointers.
static constexpr CHAR8 StatusNameTable[] = "Success\0"
                                           "Warning Unknown Glyph\0"
                                           "Warning Delete Failure\0"
                                           "Warning Write Failure\0"
                                           "Warning Buffer Too Small\0"
                                           "Warning Stale Data\0"
                                           "Load Error\0"
                                           "Invalid Parameter\0"
                                           "Unsupported\0"
                                           "Bad Buffer Size\0"
                                           "Buffer Too Small\0"
                                           "Not Ready\0"
                                           "Device Error\0"
                                           "Write Protected\0"
                                           "Out of Resources\0"
                                           "Volume Corrupt\0"
                                           "Volume Full\0"
                                           "No Media\0"
                                           "Media changed\0"
                                           "Not Found\0"
                                           "Access Denied\0"
                                           "No Response\0"
                                           "No mapping\0"
                                           "Time out\0"
                                           "Not started\0"
                                           "Already started\0"
                                           "Aborted\0"
                                           "ICMP Error\0"
                                           "TFTP Error\0"
                                           "Protocol Error\0"
                                           "Incompatible Version\0"
                                           "Security Violation\0"
                                           "CRC Error\0"
                                           "End of Media\0"
                                           "Reserved (29)\0"
                                           "Reserved (30)\0"
                                           "End of File\0"
                                           "Invalid Language\0"
                                           "Compromised Data";

struct StatusNameOffsets {
  UINT16 Offset[STATUS_NAME_COUNT];
};

static constexpr StatusNameOffsets FindStatusNames() {
  StatusNameOffsets Names{};
  UINTN Entry = 1;
  for (UINTN Index = 0; Index + 1 < sizeof(StatusNameTable); ++Index) {
    if (StatusNameTable[Index] == 0) {
      Names.Offset[Entry++] = (UINT16)(Index + 1);
    }
  }
  return Names;
}

static constexpr StatusNameOffsets Names = FindStatusNames();
static_assert(Names.Offset[STATUS_NAME_COUNT - 1] != 0, "a status name is missing");

const CHAR8 *StatusName(UINTN Entry) {
  return StatusNameTable + Names.Offset[Entry];
}

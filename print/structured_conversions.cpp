#include "print/structured_conversions.h"

#include "print/print.h"
#include "print/status_name_table.h"

// Records are read byte by byte, little-endian, so that no alignment of the caller's record is
// assumed.
static UINT32 ReadLittleEndian(const UINT8 *Bytes, UINTN Size) {
  UINT32 Value = 0;
  for (UINTN Index = Size; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

void ConvertGuid(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const UINT8 *Guid = (const UINT8 *)(UINTN)Slot;
  if (Guid == nullptr) {
    State.ArgumentText = "<null guid>";
    return;
  }
  // Zero fill to each group's width gives the 36-character registry form. The eleven fields go
  // into their slots in a loop rather than as eleven arguments of FormatPrint, which would keep
  // them all in registers at once and make this frame, on the deepest path of the engine, larger.
  UINT64 Fields[11];
  Fields[0] = ReadLittleEndian(Guid, 4);
  Fields[1] = ReadLittleEndian(Guid + 4, 2);
  Fields[2] = ReadLittleEndian(Guid + 6, 2);
  for (UINTN Index = 0; Index < 8; ++Index) {
    Fields[3 + Index] = Guid[8 + Index];
  }
  FormatEngine(ValueText, VALUE_TEXT_SIZE, 0, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
               Fields);
  State.ArgumentText = ValueText;
}

void ConvertTime(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const UINT8 *Time = (const UINT8 *)(UINTN)Slot;
  if (Time == nullptr) {
    State.ArgumentText = "<null time>";
    return;
  }
  // Year, Month, Day, Hour and Minute: the first six bytes. The values are not validated.
  FormatPrint(ValueText, VALUE_TEXT_SIZE, 0, "%02d/%02d/%04d  %02d:%02d", (UINT32)Time[2],
              (UINT32)Time[3], ReadLittleEndian(Time, 2), (UINT32)Time[4], (UINT32)Time[5]);
  State.ArgumentText = ValueText;
}

void ConvertStatus(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText) {
  const EFI_STATUS Status = Slot;
  if (EfiIsError(Status)) {
    const UINT64 Code = Status & ~EFI_ERROR_BIT;
    if (Code - 1 <= 32) { // 1 to 33; 0 wraps to the largest value
      State.ArgumentText = StatusName(Code + 5);
      return;
    }
  } else if (Status <= 5) {
    State.ArgumentText = StatusName(Status);
    return;
  }
  // No name: the low 32 bits as eight hexadecimal digits.
  FormatPrint(ValueText, VALUE_TEXT_SIZE, 0, "%08X", Status);
  State.ArgumentText = ValueText;
}
